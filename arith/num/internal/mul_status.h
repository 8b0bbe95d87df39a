// Failure paths of the number objects: the status test that follows every
// product, and the stop of a number whose allocation is too short.
//
// The front-ends and multiplier operations return 0; engine failures arrive
// as exceptions. A non-zero status would mean a failed product:
// qm_MUL_size_limit (arith/mul_params.h) is the size limit, anything else is
// re-attempted with the same parameters, at most three attempts in all.
#pragma once
#include "arith/mul_params.h"
#include "support/types.h"

[[noreturn]] void qm_mul_size_limit_fail();
void qm_mul_failure_reattempt_or_fail(u32 attempt);

// Prints the allocated and the needed word counts, then the parameter stop.
[[noreturn]] void qm_GFP_short_allocation(u64 allocated, u64 needed);

// Runs product() (returning its status) with the re-attempts.
template <class F> void qm_mul_checked(F&& product) {
    for (u32 attempt = 1;; ++attempt) {
        int status = product();
        if (status == 0) return;
        if (status == qm_MUL_size_limit) qm_mul_size_limit_fail();
        qm_mul_failure_reattempt_or_fail(attempt);
    }
}
