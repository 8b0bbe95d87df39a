// Larger products through the parameter objects against mpz_mul (labelled
// heavy): table rows of 44 to 700 Mbit on one thread and on every thread of
// the machine (and 19, 22 and 29, whose uneven splits share rows between
// threads), the eight prime sets, windows; the disk-backed object at rows of
// 44 and 176 Mbit with small minimum I/O sizes (input passes longer than
// the cache level, row passes split by it) on several threads.
#include <gtest/gtest.h>

#include "common/swap_files.h"
#include "object_harness.h"
#include "support/mem_swap_file.h"
#include "support/thread.h"
#include "vst/vst_disk_tp.h"

namespace {

using namespace vt;
using test_kit::fill;

TEST(VstObjectHeavy, LargeRowsOnAnyThreadCount) {
    // Rows 24 to 29 (k = 11 and 12: every prime set), 41 and 53.
    const u64 rows[] = {24, 25, 26, 27, 28, 29, 41, 53};
    for (u64 row : rows) {
        vst_object one(row, 1);
        const u64 n = half_capacity_words<u64>(*one.tp);
        const fill f = test_kit::all_fills[row % 6];
        const auto a = test_kit::make_words<u64>(n, f, row);
        const auto b = test_kit::make_words<u64>(n - 1, fill::random, row + 1);
        const auto want = gmp_product(a, b);
        for (u64 threads : {u64(1), qm_cpu_count(), u64(19), u64(22), u64(29)}) {
            vst_object o(row, threads);
            SCOPED_TRACE(describe(*o.tp) + " " + test_kit::fill_name(f));
            std::string guards;
            EXPECT_EQ(object_product<u64>(*o.tp, a, &b, 0, want.size(), guards), want);
            EXPECT_EQ(guards, "");
            if (row > 30) continue;
            const u64 lo = want.size() / 3 + 17, hi = want.size() - 1000;
            const auto win = object_product<u64>(*o.tp, a, &b, lo, hi, guards);
            EXPECT_LE(window_shortfall(window_of(want, lo, hi), win.data(), win.size()), 1u);
        }
    }
}

TEST(VstDiskHeavy, LargerRowsOnSeveralThreads) {
    struct disk_case {
        u64 row, memory, io_min, threads;
    };
    const disk_case cases[] = {
        {29, 8 << 20, 512, 4}, {41, 64 << 20, 4096, 8}, {41, 3 << 20, 512, 3}};
    for (const disk_case& c : cases) {
        qmb_VST_tp r;
        qm_VST_param_row(&r, c.row);
        qmf_VST_tp tp;
        tp.build_for_size(r.capacity, c.memory, c.io_min, c.threads, run_tables());
        SCOPED_TRACE("row " + std::to_string(c.row) + " level " + std::to_string(tp.level) + " c " +
                     std::to_string(tp.c) + " d " + std::to_string(tp.d) + " passes " +
                     std::to_string(tp.passes));
        const u64 n = tp.capacity / 64 / 2;
        const auto a = test_kit::make_words<u32>(n, fill::random, c.row);
        const auto b = test_kit::make_words<u32>(n, fill::ones, c.row);
        const auto want = gmp_product(a, b);
        qm_mem_sfd dev;
        sf_holder fa(&dev, 4 * n, L"a.sf"), fb(&dev, 4 * n, L"b.sf");
        sf_holder fr(&dev, 4 * want.size(), L"r.sf");
        put_words(fa.f, 0, a);
        put_words(fb.f, 0, b);
        aligned_guarded<u8> buffer(tp.memory_bytes);
        tp.mul_c32(&dev, fr.f, 0, 0, want.size(), fa.f, 0, n, fb.f, 0, n, buffer.data(),
                   tp.memory_bytes, nullptr);
        EXPECT_EQ(get_words<u32>(fr.f, 0, want.size()), want);
        EXPECT_EQ(buffer.guards(), "");
    }
}

} // namespace
