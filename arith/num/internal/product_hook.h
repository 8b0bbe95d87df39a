// Test hook of the products of transformed floating numbers.
//
// A test installs a hook to see every wrap-around or window product that
// qob_cdi_GFP::set_inverse_fsqr and set_inverse_fmul form: it runs after the
// product with the words written and the window's length, may change those
// words (a corrupted product) and returns the status that the operation then
// reports (non-zero: a failed product). Null (the default) leaves products
// alone.
#pragma once
#include "support/types.h"

namespace num {

using product_hook = int (*)(u64* words, u64 length);
void set_product_hook(product_hook hook);

} // namespace num
