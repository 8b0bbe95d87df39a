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

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "support/internal/console_internal.h"
#include "support/folder_entries.h"
#include "support/swap_folder.h"

namespace {

constexpr u64 slots_per_block = 64;
constexpr int slot_free = 0, slot_writing = 1, slot_ready = 2;

struct slot {
    std::atomic<int> state{slot_free};
    support::cleanup_kind kind = support::cleanup_kind::scratch;
    int dirfd = AT_FDCWD;    // the folder the path is relative to
    bool check_file = false; // a marker: removed only while its entry is this file
    dev_t dev = 0;
    ino_t ino = 0;
    support::cleanup_entry_filter filter = nullptr; // a scratch folder's
    support::cleanup_action action = nullptr;       // an action's (with dirfd as its fd)
    char path[PATH_MAX];
    char guards[PATH_MAX]; // a lock's: the entry it guards, removed before it ("": none)
};

struct block {
    slot slots[slots_per_block];
    std::atomic<block*> next{nullptr};
};

block g_first;
std::mutex g_lock;
std::atomic<pid_t> g_owner{0}; // the process that installed the handlers
std::atomic<int> g_holds{0};   // stops_held scopes open in the process
std::atomic<int> g_held{0};    // the stop that arrived meanwhile (0: none)

slot* slot_at(u64 index) {
    block* b = &g_first;
    for (; index >= slots_per_block; index -= slots_per_block) {
        b = b->next.load(std::memory_order_acquire);
        if (!b) return nullptr;
    }
    return &b->slots[index];
}

bool checkpoint_in_place() {
    return ::access(support::checkpoint_file_narrow, F_OK) == 0;
}

// Whether the entry of a marker's slot is still the file the run holds.
bool entry_is_held(const slot& s) {
    if (!s.check_file) return true;
    struct stat st;
    return ::fstatat(s.dirfd, s.path, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == s.dev &&
           st.st_ino == s.ino;
}

// Removes the entries of a scratch folder that its filter accepts, then the
// folder (getdents64 on a descriptor of our own: readdir may allocate).
void remove_folder(const slot& s) {
    const int fd = ::openat(s.dirfd, s.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    support::remove_entries(fd, [&](const char* name, unsigned char type) {
        return type != DT_DIR && s.filter && s.filter(fd, s.path, name);
    });
    ::close(fd);
    ::unlinkat(s.dirfd, s.path, AT_REMOVEDIR);
}

// Whether what a lock's slot guards is gone (or it guards nothing).
bool guarded_gone(const slot& s) {
    struct stat st;
    return s.guards[0] == '\0' ||
           (::fstatat(s.dirfd, s.guards, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT);
}

// The passes of the removal, in their order.
enum class pass { actions, scratch, locks, empty_folders, markers };

bool in_pass(support::cleanup_kind kind, pass p) {
    using support::cleanup_kind;
    switch (kind) {
    case cleanup_kind::action:
        return p == pass::actions;
    case cleanup_kind::scratch:
    case cleanup_kind::scratch_folder:
        return p == pass::scratch;
    case cleanup_kind::lock:
        return p == pass::locks;
    case cleanup_kind::empty_folder:
        return p == pass::empty_folders;
    case cleanup_kind::swap_marker:
    case cleanup_kind::run_marker:
        return p == pass::markers;
    case cleanup_kind::run_record:
        return false;
    }
    return false;
}

// Removes the ready files of the kinds the pass takes; true when a marker
// stayed because its folder still needs it.
bool remove_pass(pass p, bool checkpoint) {
    using support::cleanup_kind;
    bool kept = false;
    for (block* b = &g_first; b; b = b->next.load(std::memory_order_acquire)) {
        for (slot& s : b->slots) {
            if (s.state.load(std::memory_order_acquire) != slot_ready || !in_pass(s.kind, p))
                continue;
            switch (s.kind) {
            case cleanup_kind::action:
                if (s.action) s.action(s.dirfd, s.path);
                break;
            case cleanup_kind::scratch_folder:
                remove_folder(s);
                break;
            case cleanup_kind::empty_folder:
                ::unlinkat(s.dirfd, s.path, AT_REMOVEDIR);
                break;
            case cleanup_kind::lock:
                if (guarded_gone(s)) ::unlinkat(s.dirfd, s.path, 0);
                break;
            case cleanup_kind::swap_marker:
            case cleanup_kind::run_marker:
                if ((s.kind == cleanup_kind::run_marker && checkpoint) ||
                    !support::marker_may_go(s.dirfd, false)) {
                    kept = true;
                    break;
                }
                // The removals before it on the disk first (numbers without
                // their marker are nobody's), and the marker's before the
                // record goes.
                if (entry_is_held(s)) {
                    ::fsync(s.dirfd);
                    if (::unlinkat(s.dirfd, s.path, 0) == 0) ::fsync(s.dirfd);
                }
                break;
            default:
                ::unlinkat(s.dirfd, s.path, 0);
                break;
            }
        }
    }
    return kept;
}

void remove_records() {
    for (block* b = &g_first; b; b = b->next.load(std::memory_order_acquire))
        for (slot& s : b->slots)
            if (s.state.load(std::memory_order_acquire) == slot_ready &&
                s.kind == support::cleanup_kind::run_record)
                ::unlinkat(s.dirfd, s.path, 0);
}

// Runs the actions while the locks they need are still held, then removes
// the ready files: scratch files, lock files whose work is gone, the folders
// the run made once empty, then the markers whose folders no stopped run needs (judged from each
// folder now), then the run record when no marker stayed, so that a stop in
// between never leaves a marker that no record names; each marker's folder
// is synced before and after its removal, as at a run's own end.
// Async-signal-safe: atomics, access, fstatat, openat, getdents64, lseek,
// unlinkat, fsync, the scratch folders' filters and the actions only.
void remove_registered() {
    const bool checkpoint = checkpoint_in_place();
    remove_pass(pass::actions, checkpoint);
    remove_pass(pass::scratch, checkpoint);
    remove_pass(pass::locks, checkpoint);
    remove_pass(pass::empty_folders, checkpoint);
    const bool kept = remove_pass(pass::markers, checkpoint);
    if (!kept && !checkpoint) remove_records();
}

bool owner_process() {
    const pid_t owner = g_owner.load(std::memory_order_acquire);
    return owner != 0 && owner == ::getpid();
}

void on_exit_hook() {
    if (!owner_process()) return;
    {
        // A stop during the clean-up waits for it: it is what a stop does.
        support::stops_held held;
        remove_registered();
    }
    std::fflush(stdout);
    support::restore_terminal_colour();
}

void on_signal(int sig) {
    if (g_holds.load(std::memory_order_acquire) > 0) {
        // A step that must not be split is under way: the stop waits for
        // its end (stops_held::release raises it again). Where the last
        // hold ended meanwhile, whichever of the two takes the stop back
        // delivers it.
        g_held.store(sig, std::memory_order_release);
        if (g_holds.load(std::memory_order_acquire) > 0) return;
        if (g_held.exchange(0, std::memory_order_acq_rel) == 0) return;
    }
    if (owner_process()) {
        remove_registered();
        support::restore_terminal_colour();
    }
    // End the way the signal would have ended the process, so that the
    // shell sees an interrupted program.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

u64 register_slot(int dirfd, const char* narrow_path, support::cleanup_kind kind, bool check_file,
                  dev_t dev, ino_t ino, support::cleanup_entry_filter filter = nullptr,
                  support::cleanup_action action = nullptr, const char* guards = nullptr) {
    const size_t n = std::strlen(narrow_path);
    const size_t g = guards ? std::strlen(guards) : 0;
    if (n >= PATH_MAX || g >= PATH_MAX) return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    u64 index = 0;
    for (block* b = &g_first;; b = b->next.load(std::memory_order_acquire)) {
        for (slot& s : b->slots) {
            if (s.state.load(std::memory_order_relaxed) == slot_free) {
                s.state.store(slot_writing, std::memory_order_relaxed);
                std::memcpy(s.path, narrow_path, n + 1);
                s.kind = kind;
                s.dirfd = dirfd;
                s.check_file = check_file;
                s.dev = dev;
                s.ino = ino;
                s.filter = filter;
                s.action = action;
                std::memcpy(s.guards, guards ? guards : "", g + 1);
                s.state.store(slot_ready, std::memory_order_release);
                return index + 1;
            }
            index++;
        }
        if (!b->next.load(std::memory_order_relaxed))
            b->next.store(new block, std::memory_order_release);
    }
}

} // namespace

u64 support::cleanup_register(const char* narrow_path, cleanup_kind kind) {
    return cleanup_register_at(AT_FDCWD, narrow_path, kind);
}

u64 support::cleanup_register_marker(int dirfd, const char* name, int held_fd, cleanup_kind kind) {
    struct stat st;
    if (::fstat(held_fd, &st) != 0) return 0;
    return register_slot(dirfd, name, kind, true, st.st_dev, st.st_ino);
}

u64 support::cleanup_register_folder(const char* narrow_path, cleanup_entry_filter filter) {
    return register_slot(AT_FDCWD, narrow_path, cleanup_kind::scratch_folder, false, 0, 0, filter);
}

u64 support::cleanup_register_folder_at(int dirfd, const char* name, cleanup_entry_filter filter) {
    return register_slot(dirfd, name, cleanup_kind::scratch_folder, false, 0, 0, filter);
}

u64 support::cleanup_register_action(int fd, const char* narrow_path, cleanup_action action) {
    return register_slot(fd, narrow_path, cleanup_kind::action, false, 0, 0, nullptr, action);
}

u64 support::cleanup_register_at(int dirfd, const char* narrow_path, cleanup_kind kind) {
    return register_slot(dirfd, narrow_path, kind, false, 0, 0);
}

u64 support::cleanup_register_lock(int dirfd, const char* name, const char* guards) {
    return register_slot(dirfd, name, cleanup_kind::lock, false, 0, 0, nullptr, nullptr, guards);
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
    // One stop at a time in a thread; a call that a held-back stop
    // interrupts goes on.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGHUP);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

void support::cleanup_run_now() {
    remove_registered();
}

bool support::stop_waiting() {
    return g_held.load(std::memory_order_acquire) != 0;
}

void support::stops_held::hold() {
    if (holding) return;
    holding = true;
    g_holds.fetch_add(1, std::memory_order_acq_rel);
}

void support::stops_held::release() {
    if (!holding) return;
    holding = false;
    if (g_holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (const int sig = g_held.exchange(0, std::memory_order_acq_rel)) ::raise(sig);
}
