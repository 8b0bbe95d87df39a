// Two-chain addition and subtraction on u32 word arrays (also the 64-bit
// forms: a u64 array of n words is passed as 2n u32 words).
//
// One carry chain serialises every word on the previous carry. These kernels
// split the range into a low and a high half and run both chains in the same
// loop, two words of each half per step; the low chain's carry is rippled into
// the high half afterwards, which almost always stops at the first word. The
// words are handled as 64-bit pairs (add_core), with a single u32 word left
// over at the top for odd n. The outcome equals one chain over all n words.
#include "arith/add.h"
#include "arith/internal/add_core.h"

using namespace add_core;

namespace {

// The odd top u32 word, with the carry of the pairs below it.
inline u64 add_top32(u32* R, const u32* A, const u32* B, u64 n, u64 carry) {
    u64 t = (u64)ld32(A, n - 1) + ld32(B, n - 1) + carry;
    st32(R, n - 1, (u32)t);
    return t >> 32;
}
inline u64 sub_top32(u32* R, const u32* A, const u32* B, u64 n, u64 borrow) {
    u64 t = (u64)ld32(A, n - 1) - ld32(B, n - 1) - borrow;
    st32(R, n - 1, (u32)t);
    return (t >> 32) & 1;
}

// Unbounded ripple of a carry or borrow into the u32 words from `from` up.
inline void ripple_up_carry(u32* A, u64 from) {
    for (u64 j = from;; j++) {
        u32 w = ld32(A, j) + 1;
        st32(A, j, w);
        if (w != 0) return;
    }
}
inline void ripple_up_borrow(u32* A, u64 from) {
    for (u64 j = from;; j++) {
        u32 w = ld32(A, j);
        st32(A, j, w - 1);
        if (w != 0) return;
    }
}

} // namespace

u32 ADD_add_nr2(u32* R, const u32* A, const u32* B, u64 n, u32 carry_in) {
    u64 c = add_2chain(R, A, B, n / 2, carry_in);
    if (n & 1) c = add_top32(R, A, B, n, c);
    return (u32)c;
}

i32 ADD_sub_nr2(u32* R, const u32* A, const u32* B, u64 n, i32 borrow_in) {
    u64 c = sub_2chain(R, A, B, n / 2, borrow_in != 0);
    if (n & 1) c = sub_top32(R, A, B, n, c);
    return -(i32)c;
}

u32 ADD_add_cin2(u32* A, const u32* B, u64 n, u32 carry_in) {
    return ADD_add_nr2(A, A, B, n, carry_in);
}

i32 ADD_sub_cin2(u32* A, const u32* B, u64 n, i32 borrow_in) {
    return ADD_sub_nr2(A, A, B, n, borrow_in);
}

void ADD_add_ripple2(u32* A, const u32* B, u64 n) {
    if (ADD_add_nr2(A, A, B, n, 0)) ripple_up_carry(A, n);
}

void ADD_sub_ripple2(u32* A, const u32* B, u64 n) {
    if (ADD_sub_nr2(A, A, B, n, 0)) ripple_up_borrow(A, n);
}
