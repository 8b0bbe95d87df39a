// The allocation bounds of the number objects, checked at the entries of
// their operations in debug builds: a number's words lie inside the
// allocation it was given (a zero number may point anywhere).
#pragma once
#include "arith_num/num_BIh.h"
#include "arith_num/num_EFPh.h"
#include "arith_num/num_GFP.h"
#include "support/contract.h"

inline bool qm_num_in_allocation(const qob_cdi_BIh& x) {
    return x.L <= x.AL;
}

template <class N> bool qm_num_in_allocation(const N& x) {
    return x.L == 0 || (x.words >= x.base && static_cast<u64>(x.words - x.base) + x.L <= x.AL);
}
