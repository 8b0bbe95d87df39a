// The multiplication front-end's VST mode: the selection from 2^38 product
// bits (without multiplying), the run's tables with the VST block, the table
// memory, and the memory figures in memory and in swap mode.
#include <gtest/gtest.h>

#include <cstring>

#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "hnt/hnt_tp.h"
#include "support/exception.h"
#include "vst/prime_tables.h"
#include "vst/vst_disk_tp.h"
#include "vst/vst_tp.h"
#include "vst_harness.h"

namespace {

using namespace vt;

// 2^32 64-bit words (2^38 bits) select the VST object of row 106; one word
// less is the HNT. Nothing is multiplied, so no tables are needed.
TEST(VstFrontend, SelectsTheVstFromTwoToThe38Bits) {
    qmb_VST_tp row;
    qm_VST_param_row(&row, 106);
    for (u64 threads : {1u, 8u}) {
        qm_MULv3_multiplier M;
        qm_MULv3_select_c64(&M, u64(1) << 32, threads, nullptr);
        EXPECT_EQ(M.mode, qm_MUL_mode_vst);
        EXPECT_EQ(M.product_bits, u64(1) << 38);
        const auto* tp = dynamic_cast<const qmp_VST_tp*>(M.tp);
        ASSERT_NE(tp, nullptr);
        EXPECT_TRUE(vst::same_params(*tp, row));
        EXPECT_EQ(tp->capacity, row.capacity);
        EXPECT_EQ(tp->threads, threads);
        qm_MULv3_multiplier H;
        qm_MULv3_select_c64(&H, (u64(1) << 32) - 1, threads, nullptr);
        EXPECT_EQ(H.mode, qm_MUL_mode_hnt);
    }
    qm_MULv3_multiplier M;
    qm_MULv3_select_c32(&M, u64(1) << 33, 1, nullptr);
    EXPECT_EQ(M.mode, qm_MUL_mode_vst);
    try {
        qm_MULv3_select_c64(&M, 633318697598976ull / 64 + 1, 1, nullptr);
        ADD_FAILURE() << "no exception beyond the last row";
    } catch (const qm_exception& e) {
        EXPECT_EQ(e.code, qm_MUL_size_limit);
    }
}

// The estimate counts the least VST block below 2^38 bits and the run's
// block from there; the builder builds it from there only, after the FFT
// part, as qm_VST_build_tables_inline builds it, within the estimate.
TEST(VstFrontend, TablesHoldTheVstBlockFromTwoToThe38Bits) {
    const u64 bits = u64(1) << 38;
    // The same FFT part on both sides of the threshold: the difference is
    // the VST block's bytes.
    const u64 below = qm_transform_tables_memory(bits - 1), at = qm_transform_tables_memory(bits);
    EXPECT_EQ(at - below, 54840416u - 674912u);
    const u64 bytes = at;
    std::vector<u64> block(bytes / 8 + 8, 0x5a5a5a5a5a5a5a5aull);
    std::memset(block.data(), 0, bytes);
    qm_MUL_tables t;
    qm_MUL_build_tables(&t, block.data(), bits);
    ASSERT_NE(t.fft, nullptr);
    ASSERT_NE(t.vst, nullptr);
    EXPECT_EQ(reinterpret_cast<u64>(t.vst) % 16, 0u);
    EXPECT_LE(reinterpret_cast<u8*>(t.vst) + qm_VST_tables_bytes(76),
              reinterpret_cast<u8*>(block.data()) + bytes);
    for (u64 i = bytes / 8; i < block.size(); ++i)
        EXPECT_EQ(block[i], 0x5a5a5a5a5a5a5a5aull);
    table_block want(76);
    EXPECT_EQ(t.vst->sk, want.block->sk);
    for (int slot = 0; slot < 8; ++slot) {
        SCOPED_TRACE(set_names[slot]);
        const qm_VST::PrimeSet& a = t.vst->sets[slot];
        const qm_VST::PrimeSet& b = want.block->sets[slot];
        EXPECT_EQ(t.vst->level[slot], want.block->level[slot]);
        EXPECT_EQ(a.cutoff_level, b.cutoff_level);
        EXPECT_EQ(a.element_bytes, b.element_bytes);
        for (u64 i = 0; i < a.pair_count; ++i) {
            const qm_VST::PrimePair& x = *a.pairs[i];
            const qm_VST::PrimePair& y = *b.pairs[i];
            EXPECT_EQ(std::memcmp(&x, &y, offsetof(qm_VST::PrimePair, fwd_tables)), 0);
            const u64 table_bytes = 16 * x.m << x.table_level;
            EXPECT_EQ(std::memcmp(x.fwd_memory, y.fwd_memory, 2 * table_bytes), 0);
        }
        EXPECT_EQ(std::memcmp(a.combine, b.combine, sizeof(qm_VST::CombineConstants)), 0);
    }
    // Below the threshold no VST block is built.
    std::vector<u64> small(qm_transform_tables_memory(bits - 1) / 8 + 2, 0);
    qm_MUL_tables s;
    qm_MUL_build_tables(&s, small.data(), bits - 1);
    EXPECT_EQ(s.vst, nullptr);
    EXPECT_NE(s.fft, nullptr);
}

// In memory, from 2^38 bits the estimates cover the HNT at 2^38 bits and
// every VST row up to the product; beyond the table they are all ones. In
// swap mode the VST scan is the largest sizing object of the rows up to the
// product.
TEST(VstFrontend, MemoryFigures) {
    const u64 n = u64(1) << 31; // 2^38 product bits
    for (u64 threads : {1u, 8u}) {
        const u64 m = qm_mul_memory_c64(n, threads);
        EXPECT_GE(m, qm_VST_memory(u64(1) << 38, threads));
        EXPECT_GE(m, qm_HNT_memory(u64(1) << 38, threads));
        EXPECT_GE(qm_mul_memory_c64(4 * n, threads), m);
        EXPECT_GE(qm_mul_scratch_c64(n, threads), qm_VST_memory(u64(1) << 38, threads));
    }
    EXPECT_EQ(qm_mul_memory_c64(633318697598976ull / 128 + 1, 1), ~u64(0));
    u64 disk = 0, memory = 0, want_disk = 0, want_memory = 0;
    qmf_VST_memory_scan(&disk, &memory, u64(1) << 38, u64(1) << 20, 4);
    for (u64 row = 0; row <= 106; ++row) {
        qmb_VST_tp r;
        qm_VST_param_row(&r, row);
        const qmf_VST_tp tp(r.p, r.m, r.s, r.k, u64(1) << 20, 4);
        want_disk = std::max(want_disk, 2 * tp.file_bytes);
        want_memory = std::max(want_memory, tp.memory_bytes);
    }
    EXPECT_EQ(disk, want_disk);
    EXPECT_EQ(memory, want_memory);
    try {
        qmf_VST_memory_scan(&disk, &memory, 633318697598977ull, u64(1) << 20, 1);
        ADD_FAILURE() << "no exception beyond the last row";
    } catch (const qm_exception& e) {
        EXPECT_EQ(e.code, -4);
    }
}

} // namespace
