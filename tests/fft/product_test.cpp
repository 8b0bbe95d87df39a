// Whole products through the word-level API against GMP, for every size code
// of the three length families up to 2^16 points at its largest bit count,
// and the largest plain-product code; the rest of the range is in the heavy test.
#include "product_check.h"

using namespace fft_testing;

TEST(FftProduct, EveryCodeAtItsLargestBits) {
    for (u64 r = 0; r < qm_FFT_max_bits_rows; ++r) {
        const qm_FFT_size_row& row = qm_FFT_max_bits_table[r];
        if (row.code > 64 && row.code != 69) continue; // 69: top of the plain-product range
        if (row.code > 69) break;
        check_products(i32(row.code), u32(row.bits), 1000 + r);
    }
}
