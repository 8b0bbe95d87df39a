// Fork-join threads with an inline fallback, and system information.
#include "support/thread.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/console.h"
#include "support/fatal.h"
#include "support/internal/thread_profile_hooks.h"

namespace {

std::atomic<bool> g_fail_creation{false};

// pthread_create passes a single pointer; the record and its entry travel
// together in a small block that the new thread and its starter share. The
// entry runs for whoever takes the block first: the new thread when it
// begins, or the caller of qm_thread_join_or_run that finds it not taken
// yet. The last of the two to let go frees the block.
struct start_block {
    qm_thread* record;
    qm_thread_entry entry;
#ifdef ARVONEL_THREAD_PROFILE
    void* profile;
#endif
    std::atomic<u32> taken{0};
    std::atomic<u32> holders{2};

    bool take() {
        return taken.exchange(1, std::memory_order_acq_rel) == 0;
    }
    void let_go() {
        if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};

// The stack of every thread the program starts. glibc keeps the stacks of
// finished threads for reuse up to 40 MiB in all; at the default 8 MiB only
// four fit, and a split over eight or more threads at once mapped fresh
// stacks and unmapped them again at every fork, which in a process of many
// threads costs a flush of every processor's address cache: a third of a
// millisecond per thread and more than the work of a mid-size product.
// 1 MiB holds the deepest thread (the series recursion with its transform
// workspaces uses well under 256 KiB) with room to spare, and 39 of them
// stay cached. Sanitizer builds need larger frames.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t thread_stack_bytes = size_t(8) << 20;
#else
constexpr size_t thread_stack_bytes = size_t(1) << 20;
#endif

// Built before main, when no thread runs; `ready` is false (zero) until
// then, and the threads take the default attributes.
struct stack_attributes {
    pthread_attr_t attr;
    bool ready = false;
    stack_attributes() {
        ready = pthread_attr_init(&attr) == 0 &&
                pthread_attr_setstacksize(&attr, thread_stack_bytes) == 0;
    }
};
const stack_attributes g_stack;

void* trampoline(void* p) {
    auto* b = static_cast<start_block*>(p);
    // The record is only touched once taken: a caller that took the block
    // first may have left the frame that holds it.
    if (b->take()) {
#ifdef ARVONEL_THREAD_PROFILE
        support::profile_thread_begin(b->profile);
#endif
        b->entry(b->record);
#ifdef ARVONEL_THREAD_PROFILE
        support::profile_thread_end();
#endif
    }
    b->let_go();
    return nullptr;
}

void start(qm_thread* t, qm_thread_entry entry, void* param, bool newline) {
    t->param = param;
    t->finished = 0;
    t->ran_inline = 0;
    t->shared = nullptr;
    bool created = false;
    if (!g_fail_creation.load(std::memory_order_relaxed)) {
        auto* b = new (std::nothrow) start_block;
        if (b) {
            b->record = t;
            b->entry = entry;
#ifdef ARVONEL_THREAD_PROFILE
            b->profile = support::profile_fork();
            void* profile = b->profile;
#endif
            const pthread_attr_t* attr = g_stack.ready ? &g_stack.attr : nullptr;
            if (pthread_create(&t->handle, attr, trampoline, b) == 0) {
                created = true;
                t->shared = b;
#ifdef ARVONEL_THREAD_PROFILE
                support::profile_started(profile, t->handle);
#endif
            } else {
#ifdef ARVONEL_THREAD_PROFILE
                support::profile_discard(profile);
#endif
                delete b;
            }
        }
    }
    if (created) return;
    t->ran_inline = 1;
    qm_color_red(true);
    if (newline) qm_print("\n");
    qm_print("Warning: Unable to create thread.");
    qm_print("\n");
    qm_color_default();
    entry(t);
}

} // namespace

void qm_thread_start(qm_thread* t, qm_thread_entry entry, void* param) {
    start(t, entry, param, false);
}

void qm_thread_start_nl(qm_thread* t, qm_thread_entry entry, void* param) {
    start(t, entry, param, true);
}

void qm_thread_join(qm_thread* t) {
    int r = pthread_join(t->handle, nullptr);
#ifdef ARVONEL_THREAD_PROFILE
    if (r == 0) support::profile_join(t->handle);
#endif
    if (r != 0) {
        qm_color_red(true);
        qm_print("Thread Error: Wait for thread has failed.");
        qm_print("\n\n");
        qm_print("Error Code = ");
        qm_print_i64(r);
        qm_print("\n");
        qm_color_default();
        qm_fatal("Possible Memory Allocation Failure.");
    }
    if (t->shared) static_cast<start_block*>(t->shared)->let_go();
    t->shared = nullptr;
}

void qm_thread_join_if_started(qm_thread* t) {
    if (!t->ran_inline) qm_thread_join(t);
}

void qm_thread_join_or_run(qm_thread* t) {
    if (t->ran_inline) return;
    auto* b = static_cast<start_block*>(t->shared);
    if (!b || !b->take()) return qm_thread_join(t);
    // The thread has not begun: it ends on its own when it does, and the
    // entry runs here, as if no thread had been made.
    const qm_thread_entry entry = b->entry;
    pthread_detach(t->handle);
#ifdef ARVONEL_THREAD_PROFILE
    support::profile_unstarted(t->handle);
#endif
    b->let_go();
    t->shared = nullptr;
    t->ran_inline = 1;
    entry(t);
}

void qm_thread_run_inline(qm_thread_entry entry, void* param) {
    qm_thread t;
    t.param = param;
    entry(&t);
}

u64 qm_cpu_count() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<u64>(n) : 1;
}

i32 qm_thread_depth_for(u64 p) {
    if (p <= 1) return 0;
    i32 k = 0;
    while ((u64(1) << k) < p && k < 8)
        k++;
    return k;
}

i32 qm_default_thread_depth() {
    return qm_thread_depth_for(qm_cpu_count());
}

u64 qm_physical_memory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<u64>(pages) * static_cast<u64>(size);
}

u64 qm_available_memory() {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;
    unsigned __int128 m = static_cast<unsigned __int128>(pages) * static_cast<u64>(size);
    const u64 cap = 8070450532247928825ull;
    return m > cap ? cap : static_cast<u64>(m);
}

void qm_thread_set_fail_creation(bool fail) {
    g_fail_creation.store(fail);
}
