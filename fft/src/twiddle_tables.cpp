// Twiddle tables and the twiddle set.
//
// A table for multiplier m and top level T holds, for every level l = 3..T,
// the first quarter circle of the (m*2^l)-th roots of unity in the point
// layout {cos_j, cos_j+1, sin_j, sin_j+1}. Only the top level calls sincos
// (angle = index * step, never a running sum); each lower level copies every
// other root of the level above, so a root has the same bits at every level.
#include <cmath>
#include <cstring>

#include "fft/fft.h"
#include "support/contract.h"

namespace {

constexpr double two_pi = 6.283185307179586;

// Bytes reserved for one family table of exponent L.
u64 family_bytes(u64 m, i32 L) {
    return L >= 4 ? 8 * m << L : 128 * m;
}

// Top levels of the 2^L, 3*2^L and 5*2^L tables of the set for `code`; a
// level below 3 (small codes) is raised to 3 by the table itself.
struct family_levels {
    i32 L1, L3, L5;
    explicit family_levels(i32 code)
        : L1(code >> 2), L3(((code - 2) >> 2) - 1), L5(((code - 1) >> 2) - 2) {}
};

// Radix constant: root j of level 3, its cosine (which = 0) or sine (which = 1), into
// header doubles d and d+1.
void copy_constant(double* base, const double* level3, u32 j, int which, bool negate, int d) {
    double v = level3[4 * (j / 2) + 2 * which + (j & 1)];
    if (negate) v = -v;
    base[d] = v;
    base[d + 1] = v;
}

} // namespace

void qm_FFT_twiddle_table_init(qm_FFT_twiddle_table* table, double* buffer, i32 m, i32 L) {
    QM_ASSERT(m == 1 || m == 3 || m == 5 || m == 7);
    QM_ASSERT(QM_ALIGNED(buffer, 16));
    i32 T = L < 3 ? 3 : L;
    u64 N = u64(m) << T;
    table->base = buffer;
    for (int l = 0; l < 3; ++l)
        table->level[l] = nullptr;
    table->top_level = u32(T);
    double step = two_pi / double(N);
    std::memset(buffer, 0, 4 * u64(m) * sizeof(double));

    double* top = buffer + N / 2;
    table->level[T] = top;
    for (u64 j = 0; j < N / 4; j += 2) {
        double s0, c0, s1, c1;
        sincos(double(j) * step, &s0, &c0);
        sincos(double(j + 1) * step, &s1, &c1);
        double* g = top + 2 * j;
        g[0] = c0;
        g[1] = c1;
        g[2] = s0;
        g[3] = s1;
    }
    for (i32 l = T - 1; l >= 3; --l) {
        u64 size = u64(m) << (l - 1);
        double* dst = table->level[l + 1] - size;
        const double* src = table->level[l + 1];
        table->level[l] = dst;
        // Pair i of level l takes lane 0 of pairs 2i and 2i+1 of level l+1.
        for (u64 i = 0; i < size / 4; ++i) {
            dst[4 * i + 0] = src[8 * i + 0];
            dst[4 * i + 1] = src[8 * i + 4];
            dst[4 * i + 2] = src[8 * i + 2];
            dst[4 * i + 3] = src[8 * i + 6];
        }
    }
}

void qm_FFT_twiddle_table_init_k1(qm_FFT_twiddle_table* table, double* buffer, i32 L) {
    qm_FFT_twiddle_table_init(table, buffer, 1, L);
}

void qm_FFT_twiddle_table_init_k3(qm_FFT_twiddle_table* table, double* buffer, i32 L) {
    qm_FFT_twiddle_table_init(table, buffer, 3, L);
    const double* l3 = table->level[3];        // 24 points
    copy_constant(buffer, l3, 2, 1, false, 2); // sin(pi/6)
    copy_constant(buffer, l3, 2, 0, false, 4); // cos(pi/6)
}

void qm_FFT_twiddle_table_init_k5(qm_FFT_twiddle_table* table, double* buffer, i32 L) {
    qm_FFT_twiddle_table_init(table, buffer, 5, L);
    const double* l3 = table->level[3];        // 40 points
    copy_constant(buffer, l3, 2, 1, false, 2); // sin(pi/10) = cos 72
    copy_constant(buffer, l3, 2, 0, false, 4); // cos(pi/10) = sin 72
    copy_constant(buffer, l3, 4, 0, true, 6);  // -cos(pi/5) = cos 144
    copy_constant(buffer, l3, 4, 1, false, 8); // sin(pi/5) = sin 144
}

void qm_FFT_twiddle_table_init_k7(qm_FFT_twiddle_table* table, double* buffer, i32 L) {
    qm_FFT_twiddle_table_init(table, buffer, 7, L);
}

u64 qm_FFT_twiddle_bytes(u32 code) {
    family_levels f{i32(code)};
    return family_bytes(1, f.L1) + family_bytes(3, f.L3) + family_bytes(5, f.L5);
}

void qm_FFT_build_twiddles(qm_FFT_twiddle_set* set, void* buffer, i32 code) {
    family_levels f{code};
    set->code = u32(code);
    char* p = static_cast<char*>(buffer);
    qm_FFT_twiddle_table_init_k1(&set->table[0], reinterpret_cast<double*>(p), f.L1);
    p += family_bytes(1, f.L1);
    qm_FFT_twiddle_table_init_k3(&set->table[1], reinterpret_cast<double*>(p), f.L3);
    p += family_bytes(3, f.L3);
    qm_FFT_twiddle_table_init_k5(&set->table[2], reinterpret_cast<double*>(p), f.L5);
    std::memset(&set->table[3], 0, sizeof(set->table[3]));
}
