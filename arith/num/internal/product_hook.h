// Test hook of the products of transformed numbers.
//
// A test installs a hook to see every wrap-around or window product that
// qob_cdi_GFP::set_inverse_fsqr and set_inverse_fmul form, and every whole
// product of qob_cdi_EFPh::set_inverse_fsqr, set_inverse_fmul and
// set_inverse_fmul_ext: it runs after the product with the words written and
// their count, may change those words (a corrupted product) and returns the
// status that the operation then reports (non-zero: a failed product, which
// the exact numbers re-attempt). Null (the default) leaves products alone.
// The hook may be called from several threads at once.
#pragma once
#include "support/types.h"

namespace num {

using product_hook = int (*)(u64* words, u64 length);
void set_product_hook(product_hook hook);
// The hook's status for a product just formed; 0 when no hook is set.
int run_product_hook(u64* words, u64 length);

} // namespace num
