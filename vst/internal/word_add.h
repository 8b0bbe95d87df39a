// Word-array additions of the carry routines.
#pragma once
#include "support/types.h"

namespace vst {

// a[0, n) += b[0, n); returns the carry out (0 or 1).
template <class W> inline u32 add_words(W* a, const W* b, u64 n) {
    u32 carry = 0;
    for (u64 i = 0; i < n; ++i) {
        const W s1 = W(a[i] + b[i]);
        const W s2 = W(s1 + W(carry));
        carry = u32(s1 < a[i]) + u32(s2 < s1);
        a[i] = s2;
    }
    return carry;
}

// a[0, n) += carry (0 or 1), rippling; returns the carry out.
template <class W> inline u32 add_carry(W* a, u64 n, u32 carry) {
    for (u64 i = 0; carry && i < n; ++i) {
        a[i] = W(a[i] + 1);
        carry = a[i] == 0;
    }
    return carry;
}

} // namespace vst
