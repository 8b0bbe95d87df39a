// The fork-join halving: every part of the work done once, the halves'
// results returned for combining, and each thread its own scratch slice
// inside the region, with or without threads.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <vector>

#include "common/capture_console.h"
#include "common/test_kit.h"
#include "support/fork_join.h"

namespace {

constexpr u64 slice_words = 3;

struct range {
    const std::vector<u64>* data;
    u64 first, n;
    u64* scratch; // 2^depth slices of slice_words
    u32 depth;
    u64 sum;
    std::atomic<u64>* leaves;
};

// Sums data[first, first + n) weighted by position; every leaf marks its
// scratch slice with its first index.
u64 sum_task(qm_thread* th) {
    auto* R = static_cast<range*>(th->param);
    if (R->depth > 0 && R->n >= 2) {
        auto h = qm_fork_join(sum_task, *R, slice_words, [R](range& a, range& b) {
            a.n = R->n / 2;
            b.first = R->first + a.n;
            b.n = R->n - a.n;
        });
        EXPECT_EQ(h.first.depth, R->depth - 1);
        EXPECT_EQ(h.second.depth, R->depth - 1);
        R->sum = h.first.sum + h.second.sum;
    } else {
        u64 s = 0;
        for (u64 i = R->first; i < R->first + R->n; ++i)
            s += (*R->data)[i] * (i + 1);
        R->sum = s;
        for (u64 k = 0; k < slice_words; ++k)
            R->scratch[k] = R->first + 1;
        R->leaves->fetch_add(1);
    }
    th->finished = 1;
    return 0;
}

struct outcome {
    u64 sum, leaves;
};

outcome run(const std::vector<u64>& v, u32 depth) {
    test_kit::guarded<u64> scratch(slice_words << depth);
    std::atomic<u64> leaves{0};
    range R{&v, 0, v.size(), scratch.data(), depth, 0, &leaves};
    qm_thread_run_inline(sum_task, &R);
    EXPECT_GUARDS(scratch);
    // Each leaf had a slice of its own: one mark per slice, no two slices
    // with the same mark, and as many marked slices as leaves.
    std::set<u64> marks;
    for (u64 s = 0; s < (u64(1) << depth); ++s) {
        const u64 m = scratch[s * slice_words];
        for (u64 k = 1; k < slice_words; ++k)
            EXPECT_EQ(scratch[s * slice_words + k], m) << "slice " << s;
        if (m != 0) {
            EXPECT_TRUE(marks.insert(m).second) << "slice " << s << " shared";
        }
    }
    EXPECT_EQ(marks.size(), leaves.load());
    return {R.sum, leaves.load()};
}

} // namespace

TEST(ForkJoin, HalvesCoverTheWorkWithSlicesOfTheirOwn) {
    std::vector<u64> v(1001);
    for (u64 i = 0; i < v.size(); ++i)
        v[i] = i * 2654435761u;
    const outcome serial = run(v, 0);
    EXPECT_EQ(serial.leaves, 1u);
    struct row {
        u64 n;
        u32 depth;
        u64 leaves;
    } rows[] = {{1001, 1, 2}, {1001, 3, 8}, {5, 3, 5}, {2, 4, 2}, {1, 2, 1}};
    for (const row& r : rows) {
        std::vector<u64> w(v.begin(), v.begin() + r.n);
        const outcome o = run(w, r.depth);
        EXPECT_EQ(o.sum, run(w, 0).sum) << r.n << " at depth " << r.depth;
        EXPECT_EQ(o.leaves, r.leaves) << r.n << " at depth " << r.depth;
    }
}

TEST(ForkJoin, InlineHalvesWhenNoThreadCanBeMade) {
    std::vector<u64> v(300, 7);
    const u64 serial = run(v, 0).sum;
    capture_console console;
    qm_thread_set_fail_creation(true);
    const outcome o = run(v, 2);
    qm_thread_set_fail_creation(false);
    EXPECT_EQ(o.sum, serial);
    EXPECT_EQ(o.leaves, 4u);
    EXPECT_NE(console.text().find("Warning: Unable to create thread.\n"), std::string::npos);
}
