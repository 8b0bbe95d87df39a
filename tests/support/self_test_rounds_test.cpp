// The frame of the timed self-tests: rounds until the time is up or a worker
// fails (then no further round), the slice and its growth, the console lines.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/capture_console.h"
#include "support/self_test_rounds.h"

namespace {

// A worker whose product count and failure come from the script of its round.
struct script {
    std::atomic<u64> rounds_started{0}; // by worker 0
    u64 fail_in_round = ~u64(0);        // worker 1 fails in this round
    u64 counts[2] = {3, 3};             // products reported by workers 0 and 1
    std::vector<f64> slices;            // the slice of every round, as make saw it
};

struct worker {
    script* s;
    u64 index;
    u64 round;
    f64 slice;
    u32 failed;
    u64 count;
};

u64 work(qm_thread* t) {
    auto* w = static_cast<worker*>(t->param);
    if (w->index == 0) w->s->rounds_started++;
    w->count = w->s->counts[w->index % 2];
    w->failed = w->index == 1 && w->round == w->s->fail_in_round;
    t->finished = 1;
    return 0;
}

struct result {
    bool passed;
    std::string text;
};

result run(script& s, u64 threads, f64 seconds) {
    capture_console console;
    u64 round = 0;
    bool passed = qm_self_test_run<worker>("T: ", threads, seconds, work, [&](u64 i, f64 slice) {
        if (i == 0) s.slices.push_back(slice), round = s.slices.size() - 1;
        return worker{&s, i, round, slice, 7, 7};
    });
    return {passed, console.text()};
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST(SelfTestRounds, NoTimeRunsNoRound) {
    script s;
    result r = run(s, 2, 0.0);
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(s.rounds_started, 0u);
    EXPECT_EQ(r.text.find("Elapsed Time"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("T: Passed  Test Time: "), std::string::npos) << r.text;
    EXPECT_TRUE(ends_with(r.text, "\n"));
}

// A failure ends the test after its own round, however much time is left.
TEST(SelfTestRounds, AFailedRoundIsTheLast) {
    for (u64 threads : {2, 3}) {
        script s;
        s.fail_in_round = 2;
        result r = run(s, threads, 600.0);
        EXPECT_FALSE(r.passed);
        EXPECT_EQ(s.rounds_started, 3u);
        EXPECT_NE(r.text.find("T: 2  Elapsed Time: "), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find("T: 3  Elapsed Time: "), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("T: Failed  Test Time: "), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find("Passed"), std::string::npos) << r.text;
    }
}

// The first slice is the test time up to 16 seconds; it grows by 1.03125
// while the counts differ by exactly one and the fewest are at most 31.
TEST(SelfTestRounds, SliceAndItsGrowth) {
    struct row {
        f64 seconds;
        u64 counts[2];
        f64 first, second;
    } rows[] = {
        {600.0, {31, 32}, 16.0, 16.5}, {600.0, {32, 33}, 16.0, 16.0}, {600.0, {3, 5}, 16.0, 16.0},
        {600.0, {4, 4}, 16.0, 16.0},   {5.0, {0, 1}, 5.0, 5.15625},   {600.0, {32, 31}, 16.0, 16.5},
    };
    for (const row& x : rows) {
        script s;
        s.fail_in_round = 1;
        s.counts[0] = x.counts[0];
        s.counts[1] = x.counts[1];
        run(s, 2, x.seconds);
        ASSERT_EQ(s.slices.size(), 2u);
        EXPECT_EQ(s.slices[0], x.first) << x.counts[0] << "," << x.counts[1];
        EXPECT_EQ(s.slices[1], x.second) << x.counts[0] << "," << x.counts[1];
    }
}

TEST(SelfTestRounds, RunsUntilTheTimeIsUp) {
    script s;
    qm_thread_set_fail_creation(true); // the workers run inline: same rounds
    result r = run(s, 3, 0.05);
    qm_thread_set_fail_creation(false);
    EXPECT_TRUE(r.passed);
    EXPECT_GT(s.rounds_started, 0u);
    EXPECT_NE(r.text.find("T: 0  Elapsed Time: "), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("T: Passed  Test Time: 0.0"), std::string::npos) << r.text;
}

TEST(SelfTestRounds, NoMemoryLine) {
    capture_console console;
    qm_self_test_no_memory("T: ");
    EXPECT_EQ(console.text(), "T: Insufficient memory to run this test.\n");
    EXPECT_NE(console.raw().find(L"\x1b[01;31m"), std::wstring::npos);
}
