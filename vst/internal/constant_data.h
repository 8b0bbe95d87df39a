// The VST's generated constant data (src/constant_data.cpp, written by
// tools/gen_tables.py): the parameter rows and the prime-set descriptors.
#pragma once
#include "vst/prime_tables.h"

namespace vst {
// Row i: p, k, m, s (note the order), by ascending capacity.
extern const i8 param_rows[169][4];
// In set order p4m1, p4m3, p4m5, p4m7, p8m1, p8m3, p8m5, p8m7.
extern const descriptor descriptors[8];
} // namespace vst
