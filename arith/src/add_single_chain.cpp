// Single-chain addition and subtraction on u32 word arrays, word increments
// and decrements, and complements. Each word step is done in 64-bit
// arithmetic: t = A[i] + B[i] + carry, carry = t >> 32 (a borrow is the
// arithmetic shift of the signed difference, 0 or -1).
#include <cstring>

#include "arith/add.h"
#include "arith/internal/add_core.h"

using add_core::ld32;
using add_core::st32;

// Word 0 takes x, then a carry of 1 ripples up with no length bound, so some higher word must
// absorb it. The result points one past the last word written. With A = {0xFFFFFFFF, 0xFFFFFFFF,
// 5} and x = 1, words 0 and 1 wrap to 0, word 2 becomes 6, and A + 3 is returned.
u32* ADD_inc(u32* A, u32 x) {
    u64 t = (u64)ld32(A, 0) + x;
    st32(A, 0, (u32)t);
    u64 i = 1;
    for (; t >> 32; i++) {
        t = (u64)ld32(A, i) + 1;
        st32(A, i, (u32)t);
    }
    return A + i;
}

// This is the mirror of ADD_inc: a borrow of 1 keeps moving up while the signed difference is
// negative, with no length bound.
u32* ADD_dec(u32* A, u32 x) {
    i64 t = (i64)ld32(A, 0) - x;
    st32(A, 0, (u32)t);
    u64 i = 1;
    for (; t < 0; i++) {
        t = (i64)ld32(A, i) - 1;
        st32(A, i, (u32)t);
    }
    return A + i;
}

// The loop stops as soon as the carry is zero, so only the words it reaches are touched. For n = 0
// it returns x unchanged.
u32 ADD_add_word(u32* A, u32 x, u64 n) {
    u64 c = x;
    for (u64 i = 0; c != 0 && i < n; i++) {
        u64 t = (u64)ld32(A, i) + c;
        st32(A, i, (u32)t);
        c = t >> 32;
    }
    return (u32)c;
}

// A negative x gives t < 0 whenever the word is smaller than |x|. The arithmetic shift then turns
// t into a borrow of -1, which is carried to the next word. Any carry or borrow left past word n -
// 1 is discarded.
void ADD_add_sword(u32* A, i32 x, u64 n) {
    i64 c = x;
    for (u64 i = 0; c != 0 && i < n; i++) {
        i64 t = (i64)ld32(A, i) + c;
        st32(A, i, (u32)t);
        c = t >> 32;
    }
}

u32 ADD_add_nr(u32* R, const u32* A, const u32* B, u64 n) {
    u64 c = 0;
    u64 i = 0;
    // The second word of each pair takes its carry straight from t0 >> 32, so c is updated only
    // once per pair.
    for (; i + 2 <= n; i += 2) {
        u64 t0 = (u64)ld32(A, i) + ld32(B, i) + c;
        u64 t1 = (u64)ld32(A, i + 1) + ld32(B, i + 1) + (t0 >> 32);
        st32(R, i, (u32)t0);
        st32(R, i + 1, (u32)t1);
        c = t1 >> 32;
    }
    if (i < n) {
        u64 t = (u64)ld32(A, i) + ld32(B, i) + c;
        st32(R, i, (u32)t);
        c = t >> 32;
    }
    return (u32)c;
}

// Returns 0 when there is no borrow out of the top word and -1 when there is.
i32 ADD_sub_nr(u32* R, const u32* A, const u32* B, u64 n) {
    i64 c = 0;
    u64 i = 0;
    for (; i + 2 <= n; i += 2) {
        i64 t0 = (i64)ld32(A, i) - ld32(B, i) + c;
        i64 t1 = (i64)ld32(A, i + 1) - ld32(B, i + 1) + (t0 >> 32);
        st32(R, i, (u32)t0);
        st32(R, i + 1, (u32)t1);
        c = t1 >> 32;
    }
    if (i < n) {
        i64 t = (i64)ld32(A, i) - ld32(B, i) + c;
        st32(R, i, (u32)t);
        c = t >> 32;
    }
    return (i32)c;
}

u32 ADD_add(u32* A, const u32* B, u64 n) {
    return ADD_add_nr(A, A, B, n);
}

i32 ADD_sub(u32* A, const u32* B, u64 n) {
    return ADD_sub_nr(A, A, B, n);
}

// Any carry out of the n words is added at A[n] and can ripple on without limit.
void ADD_add_ripple(u32* A, const u32* B, u64 n) {
    if (ADD_add_nr(A, A, B, n)) ADD_inc(A + n, 1);
}

void ADD_sub_ripple(u32* A, const u32* B, u64 n) {
    if (ADD_sub_nr(A, A, B, n)) ADD_dec(A + n, 1);
}

void ADD_not32(u32* R, const u32* A, u64 n) {
    for (u64 i = 0; i < n; i++)
        st32(R, i, ~ld32(A, i));
}

void ADD_not64(u64* R, const u64* A, u64 n) {
    for (u64 i = 0; i < n; i++)
        R[i] = ~A[i];
}
