// The swap-mode end step and tail sum, on in-memory swap files and on RAID 0
// and RAID 3 folders: a range that fits the work buffer is stored as swap-
// file numbers equal word for word to the in-memory range driver's results,
// the buffer's guard words intact; a corrupted product or a failed one is
// computed again and the stored results are the checked ones; the ranges a
// 3 MiB buffer takes; the tail that S_PSR_Start sums in RAM equals the
// in-memory block loop from the same row.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "arith_num/internal/product_hook.h"
#include "common/capture_console.h"
#include "series/block_plan.h"
#include "swap_rig.h"

namespace {

using test_kit::guarded;

// One family's end step over one range, with its in-memory twin.
struct end_case {
    const char* name;
    u64 a, b;
    u64 threads;
    reference (*expected)(u64 a, u64 b, u64 t, qm_MUL_tables* tables);
    // Runs the end step; the stored numbers' words, or nothing when it did
    // not fit.
    bool (*run)(swap_job& job, u64 a, u64 b, std::vector<std::vector<u64>>& out);
};

const Series_Pi_Chudnovsky chudnovsky;
const Series_Catalan_Huvent huvent;
const Series_E_Taylor e_series(0);
const Series_EulerGamma_BM_AB bm_ab(5);

const end_case cases[] = {
    {"P, Q, R (Chudnovsky)", 10, 1600, 2,
     [](u64 a, u64 b, u64 t, qm_MUL_tables* tb) {
         return in_memory(chudnovsky, a, b, t, 3, [&](void* sc, u64 bytes, qob_cdi_EFPh* x, u64 n) {
             return chudnovsky.B_BSR(tb, sc, bytes, x[0], x[1], x[2], x[3], a, b, n, 1, t, nullptr);
         });
     },
     [](swap_job& j, u64 a, u64 b, std::vector<std::vector<u64>>& out) {
         qof_cdi_GFP_RAII P, Q, R;
         if (!chudnovsky.S_BSR_End(&j.log, j.swap, P, Q, R, a, b)) return false;
         out = {image(P), image(Q), image(R)};
         return true;
     }},
    {"BBP (Huvent)", 3, 260, 1,
     [](u64 a, u64 b, u64 t, qm_MUL_tables* tb) {
         return in_memory(huvent, a, b, t, 2, [&](void* sc, u64 bytes, qob_cdi_EFPh* x, u64 n) {
             return huvent.B_BSR(tb, sc, bytes, x[0], x[1], x[2], a, b, n, 1, t, nullptr);
         });
     },
     [](swap_job& j, u64 a, u64 b, std::vector<std::vector<u64>>& out) {
         qof_cdi_GFP_RAII P, Q;
         if (!huvent.S_BSR_End(&j.log, j.swap, P, Q, a, b)) return false;
         out = {image(P), image(Q)};
         return true;
     }},
    {"e", 2, 3000, 2,
     [](u64 a, u64 b, u64 t, qm_MUL_tables* tb) {
         return in_memory(e_series, a, b, t, 2, [&](void* sc, u64 bytes, qob_cdi_EFPh* x, u64 n) {
             return e_series.B_BSR(tb, sc, bytes, x[0], x[1], x[2], a, b, n, 1, t, nullptr);
         });
     },
     [](swap_job& j, u64 a, u64 b, std::vector<std::vector<u64>>& out) {
         qof_cdi_GFP_RAII P, Q;
         if (!qzf_E_Taylor1_BSR_S(e_series, &j.log, j.swap, P, Q, a, b)) return false;
         out = {image(P), image(Q)};
         return true;
     }},
    {"A/B (Brent-McMillan)", 0, 1100, 2,
     [](u64 a, u64 b, u64 t, qm_MUL_tables* tb) {
         return in_memory(bm_ab, a, b, t, 4, [&](void* sc, u64 bytes, qob_cdi_EFPh* x, u64 n) {
             return bm_ab.B_BSR(tb, sc, bytes, x[0], x[1], x[2], x[3], x[4], x[5], x[6], a, b, n, 1,
                                t, nullptr);
         });
     },
     [](swap_job& j, u64 a, u64 b, std::vector<std::vector<u64>>& out) {
         qof_cdi_GFP_RAII P, Q, R, T;
         if (!bm_ab.S_BSR_End(&j.log, j.swap, P, Q, R, T, a, b)) return false;
         out = {image(P), image(Q), image(R), image(T)};
         return true;
     }},
};

class SwapEnd : public ::testing::TestWithParam<swap_kind> {
  protected:
    void SetUp() override {
        if (GetParam() != swap_kind::memory) SKIP_WITHOUT_DIRECT_IO(probe.path);
    }
    temp_folder probe{"series-swap-probe"};
};

// Every family's range, stored through the device, equals the range driver's
// results; nothing is written past the work buffer.
TEST_P(SwapEnd, StoresTheRangeDriversResults) {
    in_temp_folder cwd("series-swap");
    capture_console console;
    for (const end_case& c : cases) {
        swap_job job(GetParam(), 0, c.threads, 4 << 20);
        const reference want = c.expected(c.a, c.b, c.threads, job.tables);
        std::vector<std::vector<u64>> got;
        ASSERT_TRUE(c.run(job, c.a, c.b, got)) << c.name;
        EXPECT_TRUE(got == want.words) << c.name;
        EXPECT_GUARDS(job.buffer) << c.name;
        EXPECT_EQ(job.device.files(), 0u) << c.name << ": the results are released";
    }
}

std::atomic<int> g_products{0};

// Corrupts the first product (a bit of its middle word).
int corrupt_first(u64* words, u64 length) {
    if (g_products.fetch_add(1) == 0 && length) words[length / 2] ^= 0x40;
    return 0;
}

// A corrupted product fails the range's modular check: the range is computed
// again and what is stored is the checked result, with the check's event in
// the log.
TEST_P(SwapEnd, ACorruptedRangeIsComputedAgain) {
    in_temp_folder cwd("series-swap");
    capture_console console;
    const end_case& c = cases[0];
    swap_job job(GetParam(), 0, c.threads, 4 << 20);
    const reference want = c.expected(c.a, c.b, c.threads, job.tables);
    g_products = 0;
    num::set_product_hook(corrupt_first);
    std::vector<std::vector<u64>> got;
    const bool ran = c.run(job, c.a, c.b, got);
    num::set_product_hook(nullptr);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(got == want.words);
    const std::string event = "Modular Redundancy Check Failed: 10 : 1600\r\n";
    const u64 at = job.log.text.find(event);
    EXPECT_NE(at, std::string::npos) << job.log.text;
    EXPECT_EQ(job.log.text.find(event, at + 1), std::string::npos) << "once";
    EXPECT_NE(console.text().find("Modular Redundancy Check Failed:\na = 10\nb = 1,600\n"),
              std::string::npos);
}

// The in-memory block loop's sums from row s, in buffers of its estimate.
struct loop_result {
    std::vector<std::vector<u64>> sums;
};

loop_result block_loop(const qz_BSS_P2B3_Type0& s, const qz_BSS_block_plan& plan, u64 row, u64 t,
                       qm_MUL_tables* tables) {
    u64 scratch_bytes, sum_words, block_words;
    s.memory_for_blocks(plan, row, t, &scratch_bytes, &sum_words, &block_words);
    guarded<u64> scratch(scratch_bytes / 8);
    guarded_number<qob_cdi_GFP> P(sum_words), Q(sum_words), W1(2 * block_words),
        W2(2 * block_words);
    EXPECT_EQ(s.B_PSR(nullptr, tables, scratch.data(), plan, row, P.x, Q.x, W1.x, W2.x, t, nullptr),
              0);
    return {{image(P.x), image(Q.x)}};
}

// The tail S_PSR_Start sums is the longest one whose block loop fits the
// buffer: with room for every row it starts at `first`; with less, every
// row from its start on fits and the row before does not. Its sums equal
// the in-memory loop's from the same row.
TEST_P(SwapEnd, TailSumsTheLongestTailThatFits) {
    in_temp_folder cwd("series-swap");
    capture_console console;
    const Series_Zeta3_AZ1 s;
    const u64 t = 2;
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(s, 2000, 1.0);
    const u64 last = plan.rows.size() - 1;
    ASSERT_GE(last, 3u);
    std::vector<u64> need(last + 1);
    u64 most = 0;
    for (u64 i = 0; i <= last; ++i) {
        u64 scratch, sum, block;
        s.memory_for_blocks(plan, i, t, &scratch, &sum, &block);
        need[i] = scratch + 16 * (sum + 2 * block);
        most = std::max(most, need[i]);
    }
    const struct {
        u64 bytes, first;
    } buffers[] = {{most, 0}, {most, 2}, {need[last], 0}, {(need[0] + need[last]) / 2, 0}};
    for (const auto& b : buffers) {
        swap_job job(GetParam(), 2000, t, b.bytes);
        qof_cdi_GFP_RAII P, Q;
        const u64 k = s.S_PSR_Start(&job.log, job.swap, plan, b.first, P, Q);
        ASSERT_GE(k, b.first);
        ASSERT_LE(k, last);
        for (u64 j = k; j <= last; ++j)
            EXPECT_LE(need[j], b.bytes) << "row " << j << " of the tail from " << k;
        if (k > b.first) {
            EXPECT_GT(need[k - 1], b.bytes) << "the tail could start at " << k - 1;
        }
        if (b.bytes == most) {
            EXPECT_EQ(k, b.first);
        }
        EXPECT_TRUE((std::vector<std::vector<u64>>{image(P), image(Q)}) ==
                    block_loop(s, plan, k, t, job.tables).sums)
            << "from row " << k;
        EXPECT_GUARDS(job.buffer);
    }
}

// The tail sum's premise: the in-memory block loop from any row of a plan
// runs in the memory memory_for_blocks gives for that row (a tail of the
// Chudnovsky plan joins its short blocks to the exact, longer last one).
TEST(SwapEndTail, EveryRowsLoopRunsInItsEstimate) {
    capture_console console;
    for (u64 t : {1, 2}) {
        const qz_BSS_block_plan plan = qz_BSS_make_block_plan(chudnovsky, 2000, 1.0);
        for (u64 row = 0; row < plan.rows.size(); ++row)
            EXPECT_EQ(block_loop(chudnovsky, plan, row, t, test_kit::tables_at_least(64 * 65536))
                          .sums.size(),
                      2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, SwapEnd,
                         ::testing::Values(swap_kind::memory, swap_kind::raid0, swap_kind::raid3),
                         swap_kind_test_name);

} // namespace

namespace {

// The largest b for which [0, b) passes fits(b), by bisection; fits(1) holds.
template <class Fits> u64 largest_fitting(Fits&& fits) {
    u64 lo = 1, hi = 1;
    while (fits(hi))
        lo = hi, hi *= 2;
    while (hi - lo > 1) {
        const u64 mid = lo + (hi - lo) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}

// With a 3 MiB work buffer the end step takes ranges of about 24,500 words
// of the P, Q, R and e series (1 or 2 threads), 16,900 of the BBP series and
// 19,200 of the A/B series on two threads (22,500 on one): the layouts of
// the end steps against the buffer (a number more or less in a layout moves
// these by a fifth or more).
TEST(SwapEndRoom, RangesAThreeMiBBufferTakes) {
    constexpr u64 bytes = 3 << 20;
    const struct {
        const char* name;
        const qz_BSS* series;
        u64 threads;
        u64 (series::end_room::*need)() const;
        u64 words;
    } cases[] = {
        {"P, Q, R", &chudnovsky, 1, &series::end_room::bytes_p2b3, 24500},
        {"P, Q, R", &chudnovsky, 2, &series::end_room::bytes_p2b3, 24500},
        {"e", &e_series, 1, &series::end_room::bytes_e, 24500},
        {"e", &e_series, 2, &series::end_room::bytes_e, 24500},
        {"BBP", &huvent, 2, &series::end_room::bytes_bbp, 16900},
        {"A/B", &bm_ab, 2, &series::end_room::bytes_bm_ab, 19200},
        {"A/B", &bm_ab, 1, &series::end_room::bytes_bm_ab, 22500},
    };
    for (const auto& c : cases) {
        const u64 b = largest_fitting([&](u64 end) {
            return (series::end_room(*c.series, 0, end, c.threads).*c.need)() <= bytes;
        });
        const u64 w = c.series->range_words(0, b);
        EXPECT_NEAR(static_cast<double>(w), static_cast<double>(c.words), 0.01 * c.words)
            << c.name << " on " << c.threads << " threads";
    }
}

// At the boundary the end step computes the range in the 3 MiB buffer and
// writes nothing past it; one term more and it hands the range back.
TEST(SwapEndRoom, TheBoundaryRangeRunsInTheBuffer) {
    in_temp_folder cwd("series-swap");
    capture_console console;
    constexpr u64 bytes = 3 << 20;
    const u64 b = largest_fitting(
        [&](u64 end) { return series::end_room(bm_ab, 0, end, 2).bytes_bm_ab() <= bytes; });
    swap_job job(swap_kind::memory, 0, 2, bytes);
    std::vector<std::vector<u64>> got;
    EXPECT_FALSE(cases[3].run(job, 0, b + 1, got));
    ASSERT_TRUE(cases[3].run(job, 0, b, got));
    EXPECT_GUARDS(job.buffer);
    EXPECT_TRUE(got == cases[3].expected(0, b, 2, job.tables).words);
}

} // namespace
