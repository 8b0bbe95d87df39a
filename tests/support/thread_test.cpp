#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/capture_console.h"
#include "support/thread.h"

namespace {

struct sum_job {
    const std::vector<u64>* data;
    size_t lo, hi;
    int depth;
    u64 result;
};

u64 sum_entry(qm_thread* t) {
    auto* j = static_cast<sum_job*>(t->param);
    if (j->depth <= 0 || j->hi - j->lo < 2) {
        u64 s = 0;
        for (size_t i = j->lo; i < j->hi; i++)
            s += (*j->data)[i] * (i + 1);
        j->result = s;
    } else {
        size_t mid = j->lo + (j->hi - j->lo) / 2;
        sum_job a{j->data, j->lo, mid, j->depth - 1, 0};
        sum_job b{j->data, mid, j->hi, j->depth - 1, 0};
        qm_thread ta, tb;
        qm_thread_start(&ta, sum_entry, &a);
        tb.param = &b;
        sum_entry(&tb);
        qm_thread_join_if_started(&ta);
        j->result = a.result + b.result;
    }
    t->finished = 1;
    return 0;
}

u64 fork_join_sum(const std::vector<u64>& v, int depth) {
    sum_job j{&v, 0, v.size(), depth, 0};
    qm_thread_run_inline(sum_entry, &j);
    return j.result;
}

} // namespace

TEST(Thread, DepthTable) {
    struct {
        u64 cpus;
        i32 depth;
    } rows[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2},   {4, 2},   {5, 3},
                {6, 3}, {8, 3}, {9, 4}, {256, 8}, {1024, 8}};
    for (auto r : rows)
        EXPECT_EQ(qm_thread_depth_for(r.cpus), r.depth) << r.cpus;
}

TEST(Thread, ForkJoinGivesTheSameResultWhenCreationFails) {
    std::vector<u64> v(10000);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = i * 2654435761u;
    u64 serial = fork_join_sum(v, 0);
    EXPECT_EQ(fork_join_sum(v, 4), serial);

    capture_console console;
    qm_thread_set_fail_creation(true);
    u64 inlined = fork_join_sum(v, 3);
    qm_thread_set_fail_creation(false);
    EXPECT_EQ(inlined, serial);
    EXPECT_NE(console.text().find("Warning: Unable to create thread.\n"), std::string::npos);

    qm_thread t;
    qm_thread_set_fail_creation(true);
    sum_job j{&v, 0, 10, 0, 0};
    qm_thread_start(&t, sum_entry, &j);
    qm_thread_set_fail_creation(false);
    EXPECT_EQ(t.ran_inline, 1u);
    EXPECT_EQ(t.finished, 1u);
    qm_thread_join_if_started(&t); // must not join a thread that never existed
}

// A half joined by qm_thread_join_or_run runs exactly once, on its record,
// whether its thread takes it or the joining caller does (right after the
// start the new thread has mostly not begun yet, later it has), and a thread
// whose half was taken back ends without running anything: the count of
// entries run stays exact after every thread had the time to begin.
std::atomic<u64> g_entries_run{0};

struct once_job {
    u64 value;
    u64 result;
    std::atomic<u32> began{0};
};

u64 once_entry(qm_thread* t) {
    auto* j = static_cast<once_job*>(t->param);
    j->began.store(1);
    g_entries_run.fetch_add(1);
    j->result = j->value * j->value + 1;
    t->finished = 1;
    return 0;
}

TEST(Thread, JoinOrRunRunsTheHalfExactlyOnce) {
    const u64 rounds = 2000;
    for (u64 i = 0; i < rounds; ++i) {
        once_job j{i, 0};
        qm_thread t;
        qm_thread_start(&t, once_entry, &j);
        if (i % 2) { // the thread has begun before the join
            while (!j.began.load())
                std::this_thread::yield();
        }
        qm_thread_join_or_run(&t);
        ASSERT_EQ(t.finished, 1u) << i;
        ASSERT_EQ(j.result, i * i + 1) << i;
        ASSERT_EQ(g_entries_run.load(), i + 1) << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_entries_run.load(), rounds);

    // No thread at all: the entry ran inline at the start, the join is empty.
    capture_console console;
    once_job j{7, 0};
    qm_thread t;
    qm_thread_set_fail_creation(true);
    qm_thread_start(&t, once_entry, &j);
    qm_thread_set_fail_creation(false);
    qm_thread_join_or_run(&t);
    EXPECT_EQ(j.result, 50u);
    EXPECT_EQ(g_entries_run.load(), rounds + 1);
}

TEST(Thread, AvailableMemoryIsCapped) {
    EXPECT_LE(qm_available_memory(), 8070450532247928825ull);
    EXPECT_GT(qm_physical_memory(), 0u);
}

TEST(Thread, CreationWarnings) {
    struct {
        void (*start)(qm_thread*, qm_thread_entry, void*);
        const char* text;
    } rows[] = {
        {qm_thread_start, "Warning: Unable to create thread.\n"},
        {qm_thread_start_nl, "\nWarning: Unable to create thread.\n"},
    };
    std::vector<u64> v = {1, 2, 3};
    for (const auto& r : rows) {
        capture_console console;
        qm_thread t;
        sum_job j{&v, 0, 3, 0, 0};
        qm_thread_set_fail_creation(true);
        r.start(&t, sum_entry, &j);
        qm_thread_set_fail_creation(false);
        EXPECT_EQ(console.text(), r.text);
        EXPECT_EQ(j.result, 1u * 1 + 2 * 2 + 3 * 3);
        const std::wstring& raw = console.raw();
        EXPECT_NE(raw.find(L"\x1b[01;31m"), std::wstring::npos);
        EXPECT_EQ(raw.substr(raw.size() - 8), L"\x1b[01;37m");
    }
}
