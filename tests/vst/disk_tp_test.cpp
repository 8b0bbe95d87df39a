// The disk-backed VST parameter object on swap files held in memory: its
// plans (every row, device and budget: the row passes never do more levels
// than the cache level, the remainders stay at the in-memory level), the
// buffer it asks for and checks, and its products against the in-memory
// object and mpz_mul: one pass, two passes, input and output passes longer
// than the cache level, row passes split by the cache level, squares in
// place, windows from start > 0, several threads, 32- and 64-bit words.
#include <gtest/gtest.h>

#include <utility>

#include "common/capture_console.h"
#include "common/swap_files.h"
#include "object_harness.h"
#include "support/exception.h"
#include "support/mem_swap_file.h"
#include "support/status.h"
#include "vst/internal/disk.h"
#include "vst/vst_disk_tp.h"

namespace {

using namespace vt;
using test_kit::fill;

constexpr u64 MiB = u64(1) << 20;
// Operands and products sit at this byte offset of their files, so that an
// offset the code drops shows up.
constexpr u64 file_offset = 52;

struct disk_object {
    qmf_VST_tp tp;
    disk_object(u64 row, u64 memory_limit, u64 io_min, u64 threads) {
        qmb_VST_tp r;
        qm_VST_param_row(&r, row);
        tp.build_for_size(r.capacity, memory_limit, io_min, threads, run_tables());
    }
};

// Words [lo, hi) of a * b (b null: a^2) through the object's whole square or
// product, operands and product in files of dev, the buffer of `bytes`
// between guard runs.
template <class W>
std::vector<W> disk_product(qm_SFP_sfd* dev, const qmf_VST_tp& tp, u64 bytes,
                            const std::vector<W>& a, const std::vector<W>* b, u64 lo, u64 hi,
                            std::string& guards, qm_status* status = nullptr) {
    sf_holder fa(dev, file_offset + sizeof(W) * a.size(), L"a.sf");
    sf_holder fb(dev, file_offset + sizeof(W) * (b ? b->size() : 0), L"b.sf");
    sf_holder fr(dev, file_offset + sizeof(W) * (hi - lo), L"r.sf");
    put_words(fa.f, file_offset, a);
    if (b) put_words(fb.f, file_offset, *b);
    put_words(fr.f, file_offset, std::vector<W>(hi - lo, W(0x77)));
    aligned_guarded<u8> buffer(bytes);
    if constexpr (sizeof(W) == 4) {
        if (b)
            tp.mul_c32(dev, fr.f, file_offset, lo, hi, fa.f, file_offset, a.size(), fb.f,
                       file_offset, b->size(), buffer.data(), bytes, status);
        else
            tp.sqr_c32(dev, fr.f, file_offset, lo, hi, fa.f, file_offset, a.size(), buffer.data(),
                       bytes, status);
    } else {
        if (b)
            tp.mul_c64(dev, fr.f, file_offset, lo, hi, fa.f, file_offset, a.size(), fb.f,
                       file_offset, b->size(), buffer.data(), bytes, status);
        else
            tp.sqr_c64(dev, fr.f, file_offset, lo, hi, fa.f, file_offset, a.size(), buffer.data(),
                       bytes, status);
    }
    guards = buffer.guards();
    return get_words<W>(fr.f, file_offset, hi - lo);
}

// The same words through the in-memory object of the same row.
template <class W>
std::vector<W> memory_product(const qmf_VST_tp& disk, const std::vector<W>& a,
                              const std::vector<W>* b, u64 lo, u64 hi) {
    alignas(16) unsigned char storage[sizeof(qmp_VST_tp)];
    const qmp_VST_tp* tp = qm_VST_params_for_bits(storage, disk.capacity, 1, disk.tables);
    std::string guards;
    auto got = object_product<W>(*tp, a, b, lo, hi, guards);
    EXPECT_EQ(guards, "");
    return got;
}

// The passes of a plan: the row passes from the rows of k - d levels down.
std::vector<u32> row_passes(const qmf_VST_tp& tp) {
    std::vector<u32> a;
    for (u32 Lr = u32(tp.k) - tp.d; Lr > u32(tp.level); Lr -= a.back())
        a.push_back(vst::disk_row_levels(tp, Lr));
    return a;
}

TEST(VstDisk, PlansKeepRowPassesWithinTheCacheLevel) {
    u64 plans = 0, long_columns = 0;
    for (u64 row = 0; row < vst::param_row_count; ++row) {
        qmb_VST_tp r;
        qm_VST_param_row(&r, row);
        for (u64 io_min : {u64(512), u64(4096), u64(65536), MiB, 16 * MiB})
            for (u64 threads : {1u, 3u, 8u, 64u})
                for (i32 level = 4; level <= r.k - 1; ++level) {
                    qmf_VST_tp tp(r.p, r.m, r.s, r.k, io_min, threads);
                    tp.plan_levels(level, io_min, threads);
                    tp.compute_sizes();
                    SCOPED_TRACE("row " + std::to_string(row) + " io_min " +
                                 std::to_string(io_min) + " threads " + std::to_string(threads) +
                                 " level " + std::to_string(level));
                    ++plans;
                    ASSERT_LE(tp.level, r.k - 2);
                    ASSERT_GE(tp.c, 4u); // a work area of 2^c + 1 elements holds a radix-8 pass
                    ASSERT_GE(tp.pass_levels, 4u);
                    ASSERT_GE(tp.d, 2u);
                    ASSERT_LE(tp.d, tp.pass_levels);
                    ASSERT_LE(u64(1) << tp.e, u64(1) << (u32(tp.level) - tp.d));
                    ASSERT_GE(u64(1) << tp.e, tp.threads);
                    long_columns += tp.d > tp.c;
                    const std::vector<u32> passes = row_passes(tp);
                    u32 Lr = u32(tp.k) - tp.d;
                    for (u32 a : passes) {
                        ASSERT_GE(a, 2u);
                        ASSERT_LE(a, tp.c);
                        Lr -= a;
                    }
                    ASSERT_EQ(Lr, u32(tp.level));
                    ASSERT_EQ(tp.passes, 1 + passes.size());
                }
    }
    EXPECT_GT(plans, 50000u);
    // Input and output passes longer than the cache level occur (their
    // columns are transformed packed between halves).
    EXPECT_GT(long_columns, 0u);
}

struct budget_case {
    u64 row, io_min, memory;
    i32 level;
    u32 c, pass_levels, d, passes;
};

// The budgets at which the in-memory level 5 just fits (level 6 does not).
TEST(VstDisk, BuildForSizeTakesTheLargestLevelThatFits) {
    const budget_case cases[] = {
        {0, MiB, 242432, 5, 4, 4, 3, 1},   // k - level within pass_levels: one pass
        {17, MiB, 480480, 5, 4, 4, 2, 2},  // a row pass of three levels
        {17, 1024, 486720, 5, 4, 5, 5, 1}, // the input pass has more levels than c
        {36, 1024, 301504, 5, 4, 5, 4, 3}, // row passes split by c, not pass_levels
    };
    for (const budget_case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " io_min " + std::to_string(c.io_min));
        disk_object o(c.row, c.memory, c.io_min, 1);
        EXPECT_EQ(o.tp.memory_bytes, c.memory);
        EXPECT_EQ(o.tp.level, c.level);
        EXPECT_EQ(o.tp.c, c.c);
        EXPECT_EQ(o.tp.pass_levels, c.pass_levels);
        EXPECT_EQ(o.tp.d, c.d);
        EXPECT_EQ(o.tp.passes, c.passes);
        EXPECT_EQ(o.tp.file_bytes, o.tp.packed_block_bytes << o.tp.k);
        disk_object smaller(c.row, c.memory - 1, c.io_min, 1);
        EXPECT_EQ(smaller.tp.level, 4);
    }
    // The sizing object plans level 4.
    qmf_VST_tp sizing(4, 1, 6, 8, MiB, 1);
    EXPECT_EQ(sizing.level, 4);
    EXPECT_EQ(sizing.tables, nullptr);
}

struct product_case {
    u64 row, memory, io_min, threads;
    bool c64, square;
    fill f;
    bool windows; // also against the in-memory object and in a window
};

template <class W> void check_disk(const product_case& c) {
    disk_object o(c.row, c.memory, c.io_min, c.threads);
    const qmf_VST_tp& tp = o.tp;
    const u64 n = tp.capacity / (8 * sizeof(W)) / 2;
    const auto a = test_kit::make_words<W>(n, c.f, c.row);
    const auto b = test_kit::make_words<W>(n - 9, c.f, c.row + 1);
    const auto want = gmp_product(a, c.square ? a : b);
    qm_mem_sfd dev;
    std::string guards;
    const auto got = disk_product<W>(&dev, tp, tp.memory_bytes, a, c.square ? nullptr : &b, 0,
                                     want.size(), guards);
    EXPECT_EQ(got, want);
    EXPECT_EQ(guards, "");
    if (!c.windows) return;
    EXPECT_EQ(got, memory_product<W>(tp, a, c.square ? nullptr : &b, 0, want.size()));
    // Windows from inside blocks of either half: only their words are
    // written, and the carries of the blocks below still reach them (a
    // square of all ones has zeros made by carries in its lower half).
    const u64 total = want.size();
    for (const auto& [lo, hi] :
         {std::pair{total / 2 + 5, total - 3}, std::pair{total / 4 + 3, total / 2}}) {
        const auto win =
            disk_product<W>(&dev, tp, tp.memory_bytes, a, c.square ? nullptr : &b, lo, hi, guards);
        EXPECT_LE(window_shortfall(window_of(want, lo, hi), win.data(), win.size()), 1u);
        EXPECT_EQ(guards, "");
    }
    EXPECT_EQ(dev.live_file_count(), 0u);
}

TEST(VstDisk, ProductsEqualTheInMemoryObject) {
    const product_case cases[] = {
        {0, 242432, MiB, 1, false, true, fill::random, true},
        {0, 242432, MiB, 1, true, false, fill::ones, true},
        {17, 480480, MiB, 1, false, false, fill::random, true},
        {17, 480480, MiB, 1, true, true, fill::ones, true},
        {17, 486720, 1024, 1, true, false, fill::random, true},
        {21, 4 * MiB, 65536, 3, true, false, fill::random, true},
        {22, 2 * MiB, 4096, 8, false, true, fill::random, true},
        // 94 Mbit: the square alone.
        {36, 301504, 1024, 1, false, true, fill::ones, false},
    };
    for (const product_case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " memory " + std::to_string(c.memory) +
                     " io_min " + std::to_string(c.io_min) + " threads " +
                     std::to_string(c.threads) + (c.c64 ? " c64 " : " c32 ") +
                     (c.square ? "square " : "product ") + test_kit::fill_name(c.f));
        if (c.c64)
            check_disk<u64>(c);
        else
            check_disk<u32>(c);
    }
}

// Every operation takes the byte count rounded down to 4096: the least count
// whose rounded part holds its areas passes, one byte less throws before any
// file is touched.
TEST(VstDisk, BufferCheck) {
    disk_object o(17, 480480, MiB, 1);
    const qmf_VST_tp& tp = o.tp;
    auto up = [](u64 x) { return (x + 4095) & ~u64(4095); };
    qm_mem_sfd dev;
    const u64 n = tp.capacity / 64;
    const auto a = test_kit::make_words<u32>(n, fill::random, 5);
    sf_holder fa(&dev, 4 * n, L"a.sf"), T(&dev, tp.file_bytes, L"t.sf"), R(&dev, 8 * n, L"r.sf");
    put_words(fa.f, 0, a);
    aligned_guarded<u8> buffer(tp.memory_bytes);
    auto run = [&](int op, u64 bytes) {
        if (op == 0) tp.forward_c32(T.f, 0, fa.f, 0, n, buffer.data(), bytes, nullptr);
        if (op == 1) tp.pointwise_sqr(T.f, 0, T.f, 0, buffer.data(), bytes, nullptr);
        if (op == 2) tp.inverse_c32(T.f, 0, R.f, 0, 0, 2 * n, buffer.data(), bytes, nullptr);
    };
    const u64 need[3] = {tp.forward_need(), tp.pointwise_need(), tp.inverse_need()};
    for (int op = 0; op < 3; ++op) {
        SCOPED_TRACE("operation " + std::to_string(op));
        EXPECT_LE(up(need[op]), tp.memory_bytes);
        const u64 reads = dev.read_calls, writes = dev.write_calls;
        try {
            run(op, up(need[op]) - 1);
            ADD_FAILURE() << "no exception";
        } catch (const qm_exception& e) {
            EXPECT_EQ(e.code, 0x10000000);
        }
        EXPECT_EQ(dev.read_calls, reads);
        EXPECT_EQ(dev.write_calls, writes);
        run(op, up(need[op]));
    }
    EXPECT_EQ(get_words<u32>(R.f, 0, 2 * n), gmp_product(a, a));
    EXPECT_EQ(buffer.guards(), "");
}

// The status line shows "VST-", the passes and "F: " or "I: " during the
// transforms and "VST-PS: " during the pointwise square, and nothing after.
TEST(VstDisk, StatusLabels) {
    disk_object o(17, 480480, MiB, 1);
    qm_mem_sfd dev;
    qm_status status(true, 200, 0.0);
    capture_console console;
    const auto a = test_kit::make_words<u32>(1000, fill::random, 1);
    std::string guards;
    disk_product<u32>(&dev, o.tp, o.tp.memory_bytes, a, nullptr, 0, 2000, guards, &status);
    const std::string text = console.text();
    EXPECT_NE(text.find("VST-2F: "), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("VST-PS: "), std::string::npos);
    EXPECT_NE(text.find("VST-2I: "), std::string::npos);
    EXPECT_TRUE(status.segments.empty());
}

} // namespace
