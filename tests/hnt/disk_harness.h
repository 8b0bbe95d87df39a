// Harness of the disk-backed HNT tests: operands and products in swap files
// of any device, products through a qmf_HNT_tp with a guarded buffer, and
// the same product by the in-memory object of the same row.
#pragma once
#include <string>
#include <vector>

#include "../common/swap_files.h"
#include "../common/test_kit.h"
#include "hnt/hnt_disk_tp.h"
#include "hnt/hnt_tp.h"
#include "hnt_harness.h"
#include "support/swap_file.h"

// Operands and the product sit at this byte offset of their files, so that
// an offset the code drops shows up.
inline constexpr u64 disk_file_offset = 52;

// Words [lo, hi) of A*B (B null: A^2) through the disk object's whole
// square or product, with a guarded buffer of `bytes` bytes (16-byte
// aligned). Operands and output live in files of dev.
inline std::vector<u32> disk_product(qm_SFP_sfd* dev, const qmf_HNT_tp& tp, u64 bytes,
                                     const std::vector<u32>& A, const std::vector<u32>* B, u64 lo,
                                     u64 hi, qm_status* status = nullptr) {
    const u64 off = disk_file_offset;
    sf_holder fa(dev, off + 4 * A.size() + 4, L"operand_a.sf");
    sf_holder fb(dev, off + 4 * (B ? B->size() : 0) + 4, L"operand_b.sf");
    sf_holder fr(dev, off + 4 * (hi - lo) + 4, L"product.sf");
    put_words(fa.f, off, A);
    if (B) put_words(fb.f, off, *B);
    test_kit::guarded<u64> buffer((bytes + 7) / 8);
    if (B)
        tp.mul_c32(dev, fr.f, off, lo, hi, fa.f, off, A.size(), fb.f, off, B->size(), buffer.data(),
                   bytes, status);
    else
        tp.sqr_c32(dev, fr.f, off, lo, hi, fa.f, off, A.size(), buffer.data(), bytes, status);
    EXPECT_GUARDS(buffer);
    return get_words(fr.f, off, hi - lo);
}

// The same words by the in-memory object of the same row.
inline std::vector<u32> memory_product(const qmf_HNT_tp& disk, u64 threads,
                                       const std::vector<u32>& A, const std::vector<u32>* B, u64 lo,
                                       u64 hi) {
    qmp_HNT_tp tp;
    static_cast<qmb_HNT_tp&>(tp) = static_cast<const qmb_HNT_tp&>(disk);
    tp.tables = disk.tables;
    tp.threads = threads;
    tp.compute_sizes();
    auto buffer = make_buffer<u8>(2 * tp.transform_bytes + tp.scratch_bytes);
    std::vector<u32> R(hi - lo);
    if (B)
        tp.mul_c32_slice(R.data(), lo, hi, A.data(), A.size(), B->data(), B->size(), buffer.get());
    else
        tp.sqr_c32_slice(R.data(), lo, hi, A.data(), A.size(), buffer.get());
    return R;
}
