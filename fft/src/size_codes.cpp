// FFT size codes: lengths, per-length bit limits and the size look-ups.
//
// A code c = 4k + t names N = (4 + t) * 2^(k-2) real points. The limit on bits
// per point shrinks as the transform grows, since the rounding error of a
// coefficient grows with N and with the size of the points.
#include "fft/fft.h"
#include "support/exception.h"

namespace {

// Largest bits per point plus one, indexed by the family's exponent e.
constexpr u32 bits_2e[32] = {22, 22, 22, 22, 22, 22, 22, 22, 21, 20, 20, 19, 19, 18, 18, 17,
                             17, 16, 16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 10, 10, 9, 9};
constexpr u32 bits_3e[30] = {21, 21, 21, 21, 21, 21, 21, 21, 20, 20, 19, 18, 18, 18, 17,
                             17, 16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9};
constexpr u32 bits_5e[29] = {21, 21, 21, 21, 21, 21, 21, 20, 20, 19, 18, 18, 17, 17, 16,
                             16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9};
constexpr i32 bits_7e = 20;

// Row hi of the first capacity >= bits (1 <= hi <= rows; rows when none).
u64 first_at_least(const qm_FFT_size_row* rows, u64 count, u64 bits) {
    u64 lo = 0, hi = count;
    while (hi - lo > 1) {
        u64 mid = (lo + hi) / 2;
        if (bits > rows[mid].capacity) lo = mid;
        else hi = mid;
    }
    return hi;
}

// Row lo of the last capacity <= bits (row 0 when bits is below every row).
u64 last_at_most(const qm_FFT_size_row* rows, u64 count, u64 bits) {
    u64 lo = 0, hi = count;
    while (hi - lo > 1) {
        u64 mid = (lo + hi) / 2;
        if (rows[mid].capacity <= bits) lo = mid;
        else hi = mid;
    }
    return lo;
}

} // namespace

u64 qm_FFT_length(i32 code) {
    i32 k = code >> 2;
    return u64(4 + (code & 3)) << (k - 2);
}

u64 qm_FFT_bytes(u32 code) { return 8 * qm_FFT_length(i32(code)); }

i32 qm_FFT_max_bits(i32 code) {
    i32 k = code >> 2;
    switch (code & 3) {
    case 0: return i32(bits_2e[k]) - 1;
    case 1: return i32(bits_5e[k - 2]) - 1;
    case 2: return i32(bits_3e[k - 1]) - 1;
    default: return bits_7e;
    }
}

u64 qm_FFT_capacity(u32 code) { return qm_FFT_length(i32(code)) * u64(qm_FFT_max_bits(i32(code))); }

qm_FFT_size_row qm_FFT_choose_for_bits(u64 bits) {
    if (bits <= qm_FFT_smallest_capacity) return qm_FFT_max_bits_table[0];
    u64 hi = first_at_least(qm_FFT_max_bits_table, qm_FFT_max_bits_rows, bits);
    if (hi == qm_FFT_max_bits_rows) throw qm_exception(-4, nullptr);
    return qm_FFT_max_bits_table[hi];
}

qm_FFT_size_row qm_FFT_choose_for_capacity(u64 bits) {
    u64 lo = last_at_most(qm_FFT_all_bits_table, qm_FFT_all_bits_rows, bits);
    if (qm_FFT_all_bits_table[lo].capacity != bits) throw qm_exception(-3, nullptr);
    return qm_FFT_all_bits_table[lo];
}

i32 qm_FFT_max_code(u64 bits) {
    // Codes are not monotonic in capacity here (a long transform at few bits can
    // hold less than a short one at many), so every row up to lo is scanned.
    u64 lo = last_at_most(qm_FFT_all_bits_table, qm_FFT_all_bits_rows, bits);
    i32 best = i32(qm_FFT_all_bits_table[0].code);
    for (u64 i = 1; i <= lo; ++i) {
        i32 c = i32(qm_FFT_all_bits_table[i].code);
        if (c > best) best = c;
    }
    return best;
}
