// The row drivers with the choice of where a shared row may split.
#pragma once
#include "vst_kernels/prime_set.h"

namespace vst {

enum class rows_kind { forward, square, multiply };

// The row drivers of vst/threaded.h (other: the product's second rows). A
// row shared by several threads splits when it is longer than ck and, unless
// split_in_tables, longer than the set's tables: the public drivers keep a
// transform's order independent of the thread count; a caller that finishes
// the transform it starts (the disk object's chunk tasks) may split any row
// longer than ck.
void rows_mt(rows_kind kind, const qm_VST::PrimeSet* set, u64 B, u32 L, void* data,
             const void* other, void* S, u32 ck, u64 rows, void* D, u64 threads,
             bool split_in_tables);

} // namespace vst
