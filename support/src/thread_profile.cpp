// The fork-join profile of support/thread_profile.h (built only with
// ARVONEL_THREAD_PROFILE).
#include "support/thread_profile.h"

#ifdef ARVONEL_THREAD_PROFILE

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/internal/thread_profile_hooks.h"
#include "support/clock.h"

namespace {

constexpr int max_regions = 48;
const char* const outside = "(no region)";

// The CPU time the calling thread alone has used, in nanoseconds; each thread's clock counts from
// that thread's own start, so a value read on one thread means nothing on another.
u64 thread_ns() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
}

struct state {
    u64 cpu_last = 0;
    // span is the CPU time along the longest chain of forks and joins that ends here, and span_by
    // splits it by region; work_by sums all CPU time, this thread's and that of its joined
    // children.
    u64 span = 0;
    const char* region = outside;
    int n = 0;
    const char* names[max_regions] = {};
    u64 span_by[max_regions] = {};
    u64 work_by[max_regions] = {};
    u64 forks_by[max_regions] = {}; // threads started from each region
    u64 threads = 0;                // threads started below this one (joined)
    u64 taken_back = 0;             // of them, halves the forking thread ran itself

    int index(const char* name) {
        for (int i = 0; i < n; ++i)
            if (names[i] == name || std::strcmp(names[i], name) == 0) return i;
        // Once all 48 slots are named, any further region is counted in the last slot, under the
        // name that slot already has.
        if (n == max_regions) return max_regions - 1;
        names[n] = name;
        return n++;
    }
    // Charges the CPU time since the last sync to the current region, on both path and work. Every
    // region switch, fork and join calls this first, so time lands on the region that used it.
    void sync() {
        const u64 now = thread_ns();
        const u64 d = now - cpu_last;
        cpu_last = now;
        span += d;
        const int i = index(region);
        span_by[i] += d;
        work_by[i] += d;
    }
};

thread_local state* tls = nullptr;
// The children this thread has started and not yet joined.
thread_local std::vector<std::pair<pthread_t, state*>>* children = nullptr;

// A thread that was not started with a profile state, such as the main thread, gets one on first
// use and counts only CPU time from then on.
state& self() {
    if (!tls) {
        tls = new state;
        tls->cpu_last = thread_ns();
    }
    return *tls;
}

// Set during static initialization, so the first report's wall time runs from program start.
qm_time_stamp g_last_report = qm_now();

} // namespace

namespace support {

// The child inherits the parent's path so far, its names and its path breakdown, but not its work
// or forks: those are added back by name at join, and copying them here would count them twice.
void* profile_fork() {
    state& p = self();
    p.sync();
    p.forks_by[p.index(p.region)]++;
    auto* c = new state;
    c->span = p.span;
    c->region = p.region;
    c->n = p.n;
    std::memcpy(c->names, p.names, sizeof c->names);
    std::memcpy(c->span_by, p.span_by, sizeof c->span_by);
    return c;
}

// The list is thread_local, so only the thread that started a child finds it again at join.
void profile_started(void* child, pthread_t handle) {
    if (!children) children = new std::vector<std::pair<pthread_t, state*>>;
    children->push_back({handle, static_cast<state*>(child)});
}

void profile_discard(void* child) {
    delete static_cast<state*>(child);
}

void profile_thread_begin(void* child) {
    tls = static_cast<state*>(child);
    tls->cpu_last = thread_ns();
}

// The state stays in the starter's children list, which frees it at join.
void profile_thread_end() {
    tls->sync();
    tls = nullptr;
}

void profile_join(pthread_t handle) {
    state& p = self();
    p.sync();
    if (!children) return;
    auto it = std::find_if(children->begin(), children->end(),
                           [&](const auto& e) { return pthread_equal(e.first, handle); });
    if (it == children->end()) return;
    state* c = it->second;
    children->erase(it);
    p.threads += 1 + c->threads;
    p.taken_back += c->taken_back;
    // Regions are merged by name, because the child may have put its names in other slots.
    for (int i = 0; i < c->n; ++i) {
        const int k = p.index(c->names[i]);
        p.work_by[k] += c->work_by[i];
        p.forks_by[k] += c->forks_by[i];
    }
    // The path after a join is the longer of the two. For example, a fork at 5 ms whose child runs
    // 3 ms (path 8 ms) while the parent runs 2 ms (7 ms) leaves 8 ms, with the child's breakdown.
    if (c->span > p.span) {
        p.span = c->span;
        std::fill(p.span_by, p.span_by + max_regions, 0);
        for (int i = 0; i < c->n; ++i)
            p.span_by[p.index(c->names[i])] = c->span_by[i];
    }
    delete c;
}

void profile_unstarted(pthread_t handle) {
    if (!children) return;
    auto it = std::find_if(children->begin(), children->end(),
                           [&](const auto& e) { return pthread_equal(e.first, handle); });
    if (it == children->end()) return;
    // The entry runs on this thread instead, so its time falls to the parent's own clock; the
    // child still counts as one thread, taken back.
    delete it->second;
    children->erase(it);
    state& p = self();
    p.sync();
    p.threads++;
    p.taken_back++;
}

} // namespace support

// A null name leaves the region unchanged and makes the destructor do nothing. Otherwise, the time
// so far goes to the outer region first. Regions must end in reverse order, as scopes do.
qm_profile_region::qm_profile_region(const char* name) {
    saved = name;
    if (!name) return;
    state& s = self();
    s.sync();
    saved = s.region;
    s.region = name;
}

qm_profile_region::~qm_profile_region() {
    if (!saved) return;
    state& s = self();
    s.sync();
    s.region = saved;
}

void qm_profile_report(const char* label) {
    state& s = self();
    s.sync();
    const double wall = qm_seconds_since(g_last_report);
    u64 work = 0;
    for (int i = 0; i < s.n; ++i)
        work += s.work_by[i];
    const double w = work * 1e-9, sp = s.span * 1e-9;
    std::fprintf(stderr,
                 "\n[profile] %-22s wall %8.3f s  work %8.3f s  path %8.3f s  work/path %5.2f  "
                 "work/wall %5.2f  threads %llu (taken back %llu)\n",
                 label, wall, w, sp, sp > 0 ? w / sp : 0.0, wall > 0 ? w / wall : 0.0,
                 static_cast<unsigned long long>(s.threads),
                 static_cast<unsigned long long>(s.taken_back));
    int order[max_regions];
    for (int i = 0; i < s.n; ++i)
        order[i] = i;
    std::sort(order, order + s.n, [&](int a, int b) { return s.span_by[a] > s.span_by[b]; });
    for (int k = 0; k < s.n; ++k) {
        const int i = order[k];
        // A region is listed only if it holds at least 0.1% of the work or of the path, or started
        // a thread.
        if (s.work_by[i] * 1000 < work && s.span_by[i] * 1000 < s.span && !s.forks_by[i]) continue;
        std::fprintf(
            stderr,
            "[profile]    %-34s path %8.3f s (%5.1f%%)  work %8.3f s (%5.1f%%)  forks %llu\n",
            s.names[i], s.span_by[i] * 1e-9, 100.0 * s.span_by[i] / (s.span ? s.span : 1),
            s.work_by[i] * 1e-9, 100.0 * s.work_by[i] / (work ? work : 1),
            static_cast<unsigned long long>(s.forks_by[i]));
    }
    // Counts restart after each report while names and the current region stay, so the next report
    // covers only the time since this one.
    s.span = 0;
    s.threads = 0;
    s.taken_back = 0;
    std::fill(s.span_by, s.span_by + max_regions, 0);
    std::fill(s.work_by, s.work_by + max_regions, 0);
    std::fill(s.forks_by, s.forks_by + max_regions, 0);
    g_last_report = qm_now();
}

#endif
