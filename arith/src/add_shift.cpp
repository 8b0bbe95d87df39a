// Bit shifts of word arrays by less than one word. A shift by 0 copies; the
// left shift runs from the top word down and the right shift from the bottom
// up, so either may work in place (R == A).
#include <cstring>

#include "arith/add.h"
#include "arith/internal/add_core.h"

using add_core::ld32;
using add_core::st32;

u32 ADD_shl32(u32* R, const u32* A, u64 n, u64 bits) {
    if (bits == 0) {
        std::memmove(R, A, 4 * n);
        return 0;
    }
    if (n == 0) return 0;
    u32 out = ld32(A, n - 1) >> (32 - bits);
    for (u64 i = n - 1; i > 0; i--)
        st32(R, i, (ld32(A, i) << bits) | (ld32(A, i - 1) >> (32 - bits)));
    st32(R, 0, ld32(A, 0) << bits);
    return out;
}

u32 ADD_shr32(u32* R, const u32* A, u64 n, u64 bits) {
    if (bits == 0) {
        std::memmove(R, A, 4 * n);
        return 0;
    }
    u32 out = ld32(A, 0) << (32 - bits);
    for (u64 i = 0; i + 1 < n; i++)
        st32(R, i, (ld32(A, i) >> bits) | (ld32(A, i + 1) << (32 - bits)));
    st32(R, n - 1, ld32(A, n - 1) >> bits);
    return out;
}

u64 ADD_shl64(u64* R, const u64* A, u64 n, u64 bits) {
    if (bits == 0) {
        std::memmove(R, A, 8 * n);
        return 0;
    }
    if (n == 0) return 0;
    u64 out = A[n - 1] >> (64 - bits);
    for (u64 i = n - 1; i > 0; i--)
        R[i] = (A[i] << bits) | (A[i - 1] >> (64 - bits));
    R[0] = A[0] << bits;
    return out;
}

u64 ADD_shr64(u64* R, const u64* A, u64 n, u64 bits) {
    if (bits == 0) {
        std::memmove(R, A, 8 * n);
        return 0;
    }
    u64 out = A[0] << (64 - bits);
    for (u64 i = 0; i + 1 < n; i++)
        R[i] = (A[i] >> bits) | (A[i + 1] << (64 - bits));
    R[n - 1] = A[n - 1] >> bits;
    return out;
}
