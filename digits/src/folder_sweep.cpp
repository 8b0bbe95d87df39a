// The sweep of a folder the run writes into: what stopped runs left of any of
// the program's outputs there and in its sets' folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "digits/internal/set_placement.h"
#include "digits/internal/temporaries.h"
#include "support/console.h"
#include "support/file.h"
#include "support/folder_entries.h"
#include "support/raid_file.h"

namespace digits {

namespace {

// The names in the folder open as fd that `want` accepts (a descriptor of
// its own, so that the caller's offset stays). A listing that fails gives
// what it read: the sweep removes only what it sees, and only on proof.
template <class Want> std::vector<std::string> names_where(int fd, Want want) {
    std::vector<std::string> names;
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return names;
    support::for_each_entry(own, [&](const char* name, unsigned char type) {
        const std::string_view n = name;
        if (n != "." && n != ".." && want(n, type)) names.emplace_back(n);
        return true;
    });
    ::close(own);
    return names;
}

// One line where the sweep leaves a committed set as it is (set_path: its
// full path).
void say_left(const std::string& set_path, const recovery_fault& fault) {
    std::string where = set_path;
    // An earlier member beyond the set lies in the set's folder.
    if (fault.ready[0] && fault.at != recovery_fault::step::remove_earlier)
        where += std::string("/") + fault.ready;
    if (fault.entry[0]) where += std::string("/") + fault.entry;
    std::string line;
    if (fault.at == recovery_fault::step::remove_earlier) {
        // Every member is in place; that one may never go (an immutable
        // file): each run tries, none promises.
        line = "\nA set that a stopped run committed is in place, but an earlier member beyond it "
               "would not go: " +
               where + " (at its removal: " + support::errno_reason(fault.error) + "). " +
               earlier_member_stays + " Until it goes, the committed folder " + set_path + "/" +
               fault.ready +
               " stays beside the set, and each run that writes into this folder tries again.\n";
    } else if (fault.reason) {
        // No run mends a reason of the program's own: the user can.
        line = "\nA set that a stopped run committed is left as it is, unfinished: " + where +
               ": " + fault.reason + " " + fault.remedy + "\n";
    } else {
        line = "\nA set that a stopped run committed is left as it is, unfinished: " + where +
               " (at its " + fault.call + ": " + support::errno_reason(fault.error) +
               "); a later run finishes it.\n";
    }
    say_once(line.c_str());
}

// One line where the sweep cannot take the set's lock (error: the error
// take() returned, at `call`), so that what stopped runs left in the set's
// folder stays; nothing where another program holds it (that one finishes
// it), nor for a file of the user's at the lock's name beside nothing to
// finish.
void say_lock_not_taken(const std::string& lock_path, int error, const char* call, bool committed) {
    if (error == EWOULDBLOCK || (error == EEXIST && !committed)) return;
    const std::string line =
        error == EEXIST
            ? "\nA set that a stopped run committed is left as it is, unfinished: its folder's "
              "lock file is not the program's: " +
                  lock_path +
                  ". Give that file another name, and the next run that writes into this folder "
                  "finishes the set.\n"
            : "\nThe set's lock could not be taken, so what stopped runs left in its folder "
              "stays as it is: " +
                  lock_path + " (at its " + call + ": " + support::errno_reason(error) +
                  "). Once that file can be read and locked, the next run that writes into this "
                  "folder finishes it.\n";
    say_once(line.c_str());
}

} // namespace

void sweep_set_folder(int set_fd, const std::string& set_path) {
    const std::string_view set_name = last_component(set_path);
    bool committed = false, lock_left = false;
    const std::string placement = placement_lock_name(set_name);
    std::vector<std::string> locks;
    for (const std::string& e : names_where(set_fd, [&](std::string_view n, unsigned char) {
             return is_temporary_of(n, set_name, partial_suffix) ||
                    is_temporary_of(n, set_name, ready_suffix) ||
                    is_temporary_of(n, set_name, lock_suffix) || n == placement;
         })) {
        if (e == placement)
            lock_left = true;
        else if (is_temporary_of(e, set_name, ready_suffix))
            committed = true;
        else if (is_temporary_of(e, set_name, partial_suffix))
            remove_if_unfinished(set_fd, set_path.c_str(), e.c_str(), true);
        else
            locks.push_back(e);
    }
    // Lock files of no run folder (a run stopped before it made its folder,
    // or after the folder went), once the run folders above have gone.
    for (const std::string& e : locks)
        remove_lock_if_abandoned(set_fd, e.c_str());
    if (!committed && !lock_left) return;
    // A committed set that a stopped run did not finish, or the lock a kill
    // left: under the set's lock, unless a live program holds it.
    set_lock lock;
    const std::string full = raid::narrow(support::full_path(raid::widen(set_path)));
    if (const int e = lock.take(set_fd, set_name, full, {}, false)) {
        say_lock_not_taken(full + '/' + placement, e, lock.failed_call(), committed);
        return;
    }
    if (committed) {
        recovery_fault fault;
        const std::wstring shown = raid::widen(set_path);
        const recovery_hooks hooks = file_hooks_of(&shown);
        if (recover_set(set_fd, full.c_str(), &hooks, &fault) != 0)
            say_left(full, fault);
        else
            say_left_folder_once(full.c_str(), fault);
    }
}

void sweep_folder(const std::string& folder) {
    const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return;
    std::vector<std::string> sets;
    for (const std::string& e :
         names_where(dirfd, [](std::string_view, unsigned char) { return true; })) {
        // A temporary is the program's when the name it stands for is.
        const std::string_view file = final_of_temporary(e, partial_suffix);
        const std::string_view lock = final_of_temporary(e, lock_suffix);
        if (!file.empty() || !lock.empty()) {
            if (!is_output_name(file.empty() ? lock : file)) continue;
            if (!file.empty())
                remove_if_unfinished(dirfd, folder.c_str(), e.c_str(), false);
            else
                remove_lock_if_abandoned(dirfd, e.c_str());
            continue;
        }
        // A set's folder, or a link to one: where its runs write.
        struct stat st;
        if (is_output_name(e) && ::fstatat(dirfd, e.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))
            sets.push_back(e);
    }
    for (const std::string& name : sets) {
        const int set_fd = open_folder_at(dirfd, name.c_str(), true);
        if (set_fd < 0) continue;
        sweep_set_folder(set_fd, folder == "." ? name : folder + '/' + name);
        ::close(set_fd);
    }
    ::close(dirfd);
}

} // namespace digits
