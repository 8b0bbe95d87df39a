// FFT size codes: lengths, per-length bit limits and the size look-ups.
//
// A code c = 4k + t names N = (4 + t) * 2^(k-2) real points. The limit on bits
// per point shrinks as the transform grows, since the rounding error of a
// coefficient grows with N and with the size of the points.
#include <algorithm>

#include "arith/mul_params.h"
#include "fft/fft.h"
#include "support/exception.h"

namespace {

// Largest bits per point plus one, indexed by the family's exponent e.
constexpr u32 bits_2e[32] = {22, 22, 22, 22, 22, 22, 22, 22, 21, 20, 20, 19, 19, 18, 18, 17,
                             17, 16, 16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 10, 10, 9,  9};
constexpr u32 bits_3e[30] = {21, 21, 21, 21, 21, 21, 21, 21, 20, 20, 19, 18, 18, 18, 17,
                             17, 16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9};
constexpr u32 bits_5e[29] = {21, 21, 21, 21, 21, 21, 21, 20, 20, 19, 18, 18, 17, 17, 16,
                             16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9};
constexpr i32 bits_7e = 20;

bool capacity_below(const qm_FFT_size_row& row, u64 bits) {
    return row.capacity < bits;
}
bool bits_below(u64 bits, const qm_FFT_size_row& row) {
    return bits < row.capacity;
}

// One past the last all-bits row of capacity at most `bits`.
const qm_FFT_size_row* all_bits_after(u64 bits) {
    return std::upper_bound(qm_FFT_all_bits_table, qm_FFT_all_bits_table + qm_FFT_all_bits_rows,
                            bits, bits_below);
}

} // namespace

u64 qm_FFT_length(i32 code) {
    i32 k = code >> 2;
    return u64(4 + (code & 3)) << (k - 2);
}

u64 qm_FFT_bytes(u32 code) {
    return 8 * qm_FFT_length(i32(code));
}

i32 qm_FFT_max_bits(i32 code) {
    i32 k = code >> 2;
    switch (code & 3) {
    case 0:
        return i32(bits_2e[k]) - 1;
    case 1:
        return i32(bits_5e[k - 2]) - 1;
    case 2:
        return i32(bits_3e[k - 1]) - 1;
    default:
        return bits_7e;
    }
}

u64 qm_FFT_capacity(u32 code) {
    return qm_FFT_length(i32(code)) * u64(qm_FFT_max_bits(i32(code)));
}

qm_FFT_size_row qm_FFT_choose_for_bits(u64 bits) {
    const qm_FFT_size_row* end = qm_FFT_max_bits_table + qm_FFT_max_bits_rows;
    const qm_FFT_size_row* row = std::lower_bound(qm_FFT_max_bits_table, end, bits, capacity_below);
    if (row == end) throw qm_exception(qm_MUL_size_limit, nullptr);
    return *row;
}

qm_FFT_size_row qm_FFT_choose_for_capacity(u64 bits) {
    const qm_FFT_size_row* after = all_bits_after(bits);
    if (after == qm_FFT_all_bits_table || after[-1].capacity != bits)
        throw qm_exception(qm_MUL_no_exact_capacity, nullptr);
    return after[-1];
}

i32 qm_FFT_max_code(u64 bits) {
    // Codes are not monotonic in capacity here (a long transform at few bits can
    // hold less than a short one at many), so every row up to the size is scanned;
    // the first row answers when every row is larger.
    const qm_FFT_size_row* after = std::max(all_bits_after(bits), qm_FFT_all_bits_table + 1);
    i32 best = i32(qm_FFT_all_bits_table[0].code);
    for (const qm_FFT_size_row* r = qm_FFT_all_bits_table + 1; r < after; ++r)
        best = std::max(best, i32(r->code));
    return best;
}
