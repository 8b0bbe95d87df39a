// The record of files to remove when the program ends early, and the
// handlers that remove them.
//
// The handlers run inside signal delivery, so the record is a list of fixed
// slots that they can walk without a lock or an allocation: blocks of slots
// linked once and never freed, each slot a state word, a kind and its path.
// Registering and forgetting take a mutex among themselves; a slot is
// published (state ready) only after its path is complete, and a handler
// only reads ready slots.
#include "support/exit_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "support/internal/console_internal.h"

namespace {

constexpr u64 slots_per_block = 64;
constexpr int slot_free = 0, slot_writing = 1, slot_ready = 2;
constexpr char checkpoint_narrow[] = "Arvonel Checkpoint File.txt";

struct slot {
    std::atomic<int> state{slot_free};
    support::cleanup_kind kind = support::cleanup_kind::scratch;
    int dirfd = AT_FDCWD; // the folder the path is relative to
    char path[PATH_MAX];
};

struct block {
    slot slots[slots_per_block];
    std::atomic<block*> next{nullptr};
};

block g_first;
std::mutex g_lock;
std::atomic<pid_t> g_owner{0}; // the process that installed the handlers
std::atomic<bool> g_saved_numbers{false};

slot* slot_at(u64 index) {
    block* b = &g_first;
    for (; index >= slots_per_block; index -= slots_per_block) {
        b = b->next.load(std::memory_order_acquire);
        if (!b) return nullptr;
    }
    return &b->slots[index];
}

// Removes the ready files of one pass.
void remove_pass(bool records, bool keep_markers) {
    using support::cleanup_kind;
    for (block* b = &g_first; b; b = b->next.load(std::memory_order_acquire)) {
        for (slot& s : b->slots) {
            if (s.state.load(std::memory_order_acquire) != slot_ready) continue;
            if ((s.kind == cleanup_kind::run_record) != records) continue;
            if (s.kind != cleanup_kind::scratch && keep_markers) continue;
            ::unlinkat(s.dirfd, s.path, 0);
        }
    }
}

// Removes the ready files: scratch files, then the markers, then the run
// record, so that a stop in between never leaves a marker that no record
// names; markers and record only when no stopped run needs them.
// Async-signal-safe: atomics, access and unlinkat only.
void remove_registered() {
    const bool keep_markers = support::swap_markers_kept();
    remove_pass(false, keep_markers);
    remove_pass(true, keep_markers);
}

bool owner_process() {
    const pid_t owner = g_owner.load(std::memory_order_acquire);
    return owner != 0 && owner == ::getpid();
}

void on_exit_hook() {
    if (!owner_process()) return;
    remove_registered();
    std::fflush(stdout);
    support::restore_terminal_colour();
}

void on_signal(int sig) {
    if (owner_process()) {
        remove_registered();
        support::restore_terminal_colour();
    }
    // End the way the signal would have ended the process, so that the
    // shell sees an interrupted program.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

} // namespace

bool support::swap_markers_kept() {
    return g_saved_numbers.load(std::memory_order_acquire) ||
           ::access(checkpoint_narrow, F_OK) == 0;
}

void support::set_saved_numbers_on_disk(bool on_disk) {
    g_saved_numbers.store(on_disk, std::memory_order_release);
}

u64 support::cleanup_register(const char* narrow_path, cleanup_kind kind) {
    return cleanup_register_at(AT_FDCWD, narrow_path, kind);
}

u64 support::cleanup_register_at(int dirfd, const char* narrow_path, cleanup_kind kind) {
    const size_t n = std::strlen(narrow_path);
    if (n >= PATH_MAX) return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    u64 index = 0;
    for (block* b = &g_first;; b = b->next.load(std::memory_order_acquire)) {
        for (slot& s : b->slots) {
            if (s.state.load(std::memory_order_relaxed) == slot_free) {
                s.state.store(slot_writing, std::memory_order_relaxed);
                std::memcpy(s.path, narrow_path, n + 1);
                s.kind = kind;
                s.dirfd = dirfd;
                s.state.store(slot_ready, std::memory_order_release);
                return index + 1;
            }
            index++;
        }
        if (!b->next.load(std::memory_order_relaxed))
            b->next.store(new block, std::memory_order_release);
    }
}

void support::cleanup_forget(u64 handle) {
    if (handle == 0) return;
    std::lock_guard<std::mutex> guard(g_lock);
    if (slot* s = slot_at(handle - 1)) s->state.store(slot_free, std::memory_order_release);
}

void support::install_exit_cleanup() {
    if (g_owner.exchange(::getpid()) != 0) return;
    std::atexit(on_exit_hook);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void support::cleanup_run_now() {
    remove_registered();
}
