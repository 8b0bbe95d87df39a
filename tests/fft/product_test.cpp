// Whole products through the word-level API against GMP, for every size code
// of the three length families up to code 76 (2^19 points) at its largest bit
// count: up to 2^16 points and the top of the plain-product range (code 69)
// first, then the larger codes.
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

// Codes 65 to 76 but 69, with seeds of their own.
TEST(FftProduct, LargerCodesAtTheirLargestBits) {
    for (u64 r = 0; r < qm_FFT_max_bits_rows; ++r) {
        const qm_FFT_size_row& row = qm_FFT_max_bits_table[r];
        if (row.code <= 64 || row.code == 69) continue;
        if (row.code > 76) break;
        check_products(i32(row.code), u32(row.bits), 2000 + r);
    }
}
