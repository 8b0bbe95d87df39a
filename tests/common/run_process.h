// End-to-end runner: starts a program with the given arguments and standard
// input, collects standard output and standard error, strips ANSI colour
// sequences and returns them with the exit status.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct process_result {
    int exit_status = -1; // the status passed to exit, or 128 + signal
    bool timed_out = false;
    bool stopped = false; // killed once its output showed the awaited text
    std::string output;   // stdout then stderr interleaved as written, colours stripped
    std::string raw;      // the same with colour sequences kept
};

// exe: path of the program; args: argv[1..]; input: written to its stdin,
// which is then closed; workdir: its working directory (empty: inherit);
// timeout_seconds: the child is killed after this long; until: when not
// empty, the child is killed as soon as its output (colours stripped)
// contains this text, which ends runs of a program that never stops itself.
process_result run_process(const std::string& exe, const std::vector<std::string>& args,
                           const std::string& input, const std::string& workdir = {},
                           double timeout_seconds = 60, const std::string& until = {});

// The same, but standard input stays open after the input (the child waits
// for more rather than meet its end), and once the output shows `until`
// the child is not killed: at_until(pid) runs (to signal it, say) and the
// run goes on until the child ends or the timeout kills it. `stopped`
// tells that at_until ran.
process_result run_process_then(const std::string& exe, const std::vector<std::string>& args,
                                const std::string& input, const std::string& workdir,
                                double timeout_seconds, const std::string& until,
                                const std::function<void(int pid)>& at_until);

// The same, but what at_until(pid) returns is written to the child's
// standard input, which is then closed: a program that waits at a prompt
// while the test does something else, and then gets its answer.
process_result run_process_answer(const std::string& exe, const std::vector<std::string>& args,
                                  const std::string& input, const std::string& workdir,
                                  double timeout_seconds, const std::string& until,
                                  const std::function<std::string(int pid)>& at_until);

// Sets an environment variable (which the programs a test starts inherit)
// and puts the old value back at scope exit.
struct scoped_env {
    std::string name;
    std::string old;
    bool had = false;
    scoped_env(const char* name, const char* value);
    ~scoped_env();
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;
};

// Waits until the process is stopped (SIGSTOP took effect); false after
// `seconds` without.
bool wait_until_stopped(int pid, double seconds = 10);

// Path of a program built in this build tree (e.g. "tests/support/support_probe"):
// the build directory this runner was compiled in, or the ARVONEL_BUILD_DIR
// environment variable when it is set (a tree moved after the build).
std::string build_path(const std::string& relative);

// A fresh empty directory under the system's temporary folder.
std::string make_temp_dir(const std::string& tag);
// The same in the folder `base`.
std::string make_temp_dir(const std::string& tag, const std::string& base);
void remove_tree(const std::string& path);

// The entries of a folder but "." and ".." (none when it cannot be listed).
std::vector<std::string> names_in(const std::string& folder);
// Every regular file of the folders (not of their sub-folders), by path,
// with its bytes.
using file_tree = std::map<std::string, std::string>;
file_tree snapshot(const std::vector<std::string>& folders);
// Every entry below a folder, at any depth, by its path below it ("sub/"
// for a folder), with the bytes of the files ("-> target" for a symbolic
// link, never followed; "<fifo>", "<socket>").
file_tree tree_below(const std::string& dir);
// The first path where two trees differ ("... is gone", "... changed",
// "... was made"), or empty.
std::string first_difference(const file_tree& before, const file_tree& after);

// /dev/shm when it is a folder this process may write, else the system's
// temporary folder: a base for temporary folders whose syncs should cost
// nothing.
std::string quick_temp_base();

// A fresh temporary folder, removed with everything in it at scope exit.
struct temp_folder {
    std::string path;
    explicit temp_folder(const std::string& tag) : path(make_temp_dir(tag)) {}
    // One made in `base` instead of the system's temporary folder.
    temp_folder(const std::string& tag, const std::string& base) : path(make_temp_dir(tag, base)) {}
    ~temp_folder() { remove_tree(path); }
    std::wstring wide() const { return std::wstring(path.begin(), path.end()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// A fresh temporary folder as the working directory for the scope (files a
// routine writes to the working directory, such as the checkpoint file);
// the old one is back, and the folder removed, at scope exit. The folder is
// made in /dev/shm when the machine has that memory-backed folder, so that
// the syncs of many small files (a checkpoint per commit) cost nothing.
struct in_temp_folder {
    temp_folder dir;
    std::string old;
    explicit in_temp_folder(const std::string& tag = "cwd");
    ~in_temp_folder();
};

// Runs tests/support/support_probe with the given arguments, answering its
// prompts with one empty line.
process_result run_support_probe(const std::vector<std::string>& args,
                                 const std::string& input = "\n");

// Success when the run ended in a fatal stop: exit status 1, the expected text
// in its output, and no "returned normally" marker from the probe.
::testing::AssertionResult ended_in_fatal_stop(const process_result& r, const char* expected);

// A scenario of a probe program and a text its fatal stop must show.
struct fatal_stop_case {
    const char* scenario;
    const char* text;
};

// Runs the probe (a path in the build tree, as for build_path) once per case
// with the scenario as its argument and one empty answer line; expects every
// run to end in a fatal stop showing the case's text.
void expect_fatal_stops(const std::string& probe, const fatal_stop_case* cases, std::size_t count);
template <std::size_t N>
void expect_fatal_stops(const std::string& probe, const fatal_stop_case (&cases)[N]) {
    expect_fatal_stops(probe, cases, N);
}
