// Seam reconciliation of the radix conversion.
//
// After both blocks of a split are converted, the digit at the seam exists
// twice: s, the upper block's next digit, and E, the lower block's top digit
// (the word just below the upper block). E comes from the more precise
// product and is kept; s tells whether the upper block, converted from a
// shorter window, came out one unit too small or too large:
//
//   s = E                  nothing to do
//   s = R - 1 and E = 0    add 1 to the upper block (carry; dropped past its top)
//   s = 0 and E = R - 1    subtract 1 (borrow; dropped past its top)
//   |s - E| = 1            accepted as it is
//   anything else          "<title>" with RL, Expected (E) and Actual (s),
//                          status 0x10000002
#pragma once
#include "support/types.h"

namespace digits {

// The upper block is the m words below out_end (lowest word first in memory),
// E the word just below it.
template <class W> int reconcile_seam(W R, W* out_end, u64 m, W s, u64 RL, const char* title);

} // namespace digits
