// Failure paths of the number objects: products and short allocations.
#include "arith_num/internal/mul_status.h"

#include "arith_num/num_EFPh.h"
#include "support/console.h"
#include "support/fatal.h"

// Counts the failed products that were reported and then re-attempted; nothing here resets it.
u64 qm_mul_recovered_errors = 0;

void qm_mul_size_limit_fail() {
    qm_fatal("Multiplication Size Limit Exceeded.");
}

void qm_mul_failure_reattempt_or_fail(u32 attempt) {
    // qm_mul_checked counts attempts from 1, so failures at attempts 1 and 2 are reported and
    // re-attempted, and the third is fatal: a product runs at most three times.
    if (attempt >= 3)
        qm_fatal("A multiplication has failed after multiple re-attempts.\n"
                 "This is most likely caused by memory corruption.\n"
                 "Please check your hardware for instability (especially your memory).\n\n"
                 "If this error consistently reappears in this same location on different\n"
                 "hardware with the same settings, please report it as a bug.");
    qm_color_red(true);
    qm_print("Multiplication Failure:");
    qm_print("\n");
    qm_print("Re-attempting with same parameters...");
    qm_print("\n");
    qm_color_default();
    qm_mul_recovered_errors++;
}

// Prints both word counts on one line, separated by two blanks, then stops through the parameter
// failure; the header declares it noreturn.
void qm_GFP_short_allocation(u64 allocated, u64 needed) {
    qm_print_u64(allocated);
    qm_print("  ");
    qm_print_u64(needed);
    qm_print("\n");
    qm_invalid_parameters_fail();
}
