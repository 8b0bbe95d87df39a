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

enum class seam_fix { none, carry, borrow, mismatch };

template <class W> seam_fix classify_seam(W R, W E, W s) {
    if (s == E) return seam_fix::none;
    if (s == R - 1 && E == 0) return seam_fix::carry;
    if (s == 0 && E == R - 1) return seam_fix::borrow;
    if (static_cast<W>(s - E) == 1 || static_cast<W>(E - s) == 1) return seam_fix::none;
    return seam_fix::mismatch;
}

// Adds (carry) or subtracts (borrow) 1 at words[0] of n words, lowest
// first; true when a word absorbed it, false when it ran past words[n - 1].
template <class W> bool apply_seam(seam_fix fix, W R, W* words, u64 n) {
    const W from = fix == seam_fix::carry ? R - 1 : 0;
    const W to = fix == seam_fix::carry ? 0 : R - 1;
    for (u64 i = 0; i < n; ++i) {
        if (words[i] != from) {
            words[i] = fix == seam_fix::carry ? words[i] + 1 : words[i] - 1;
            return true;
        }
        words[i] = to;
    }
    return false;
}

// Prints the overlap mismatch: the title, then RL, Expected (E) and Actual
// (s) in bright red; returns 0x10000002.
int overlap_mismatch(const char* title, u64 RL, u64 E, u64 s);

// The upper block is the m words below out_end (lowest word first in memory),
// E the word just below it.
template <class W> int reconcile_seam(W R, W* out_end, u64 m, W s, u64 RL, const char* title);

} // namespace digits
