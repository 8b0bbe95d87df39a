// What both VST parameter objects share: the table scale of a run, the
// in-cache level of their plans, the capacity stop of an operation and the
// redundancy check of a product.
#pragma once
#include "vst/params.h"

namespace vst {

// The scale of every run's VST table block.
inline constexpr i32 run_scale = 76;

// The in-cache level: 4, or the largest value from 5 up to `most` for which
// 2^level elements of block_bytes fit 1.5 MiB (4 when not even 5 fits or
// most is 4 or less).
u32 in_cache_level(u64 block_bytes, u32 most);

// The fatal stop of an operand or window beyond the capacity: "VST: Out of
// Range" with "Value = " the bits and "Limit = " the capacity.
[[noreturn]] void out_of_range(u64 bits, u64 capacity);

// The product's check value against 2^(b(m) + s + k), b(m) the bit length of
// m (the least power of two above the transform length): at or above it,
// "VST Redundancy Check Failed:  " on a new line, the value, " / ", the bound
// and two line ends in bright red, then qm_exception code 1.
void check_product(u64 check, const qmb_VST_tp& params);

} // namespace vst
