// Second wrap of a product modulo 2^(n*b)+1.
//
// After the output stage has wrapped the carry out of the top once, a unit
// can be left over; since 2^(n*b) = -1, it re-enters at the bottom negated.
// A negative value is walked over at most 32 words: if it is not absorbed
// there, those words were all zero, and instead of borrowing through a long
// run of zeros the element keeps them as zero and takes a top word of 1
// (value + 2^(n*b) = value - 1, a congruent form).
#include "fft/fft.h"
#include "support/contract.h"

namespace {
constexpr u64 borrow_walk_limit = 32;
}

i32 qm_FFT_carry_release(u32* first, u32* end, i64 carry, u32 b, u32 mask) {
    QM_ASSERT(carry == 1 || carry == -1);
    QM_ASSERT(first <= end);
    QM_ASSERT(b >= 1 && b < 32 && mask == (u32(1) << b) - 1);
    i64 r = -carry;
    u64 n = u64(end - first);
    if (r > 0) {
        u64 i = 0;
        do {
            i64 t = r + i64(i32(first[i]));
            first[i] = u32(t) & mask;
            r = t >> b;
            ++i;
        } while (r != 0 && i < n);
        return r != 0 ? 1 : 0;
    }
    u64 L = n < borrow_walk_limit ? n : borrow_walk_limit;
    for (u64 i = 0; i < L; ++i) {
        i64 t = r + i64(i32(first[i]));
        first[i] = u32(t) & mask;
        r = t >> b;
        if (r == 0) return 0;
    }
    for (u64 i = 0; i < L; ++i)
        first[i] = 0;
    return 1;
}
