/*
 * Runs a child program over two pipes, feeding its standard input and collecting its merged
 * standard output and error until it ends, the deadline passes, or its output shows an awaited
 * text. The three run_process entry points differ only in what happens at that text. Around them
 * sit helpers for tests that start programs: environment overrides, waiting for a stopped process,
 * build and temporary paths, and folder snapshots compared entry by entry.
 */
#include "common/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <stdexcept>

#include "common/capture_console.h"

namespace {

// at_until: run once the output shows `until`; what it returns is written to
// the child's standard input after the input. close_after: the input closes
// once the answer is written (without it, it stays open for good).
process_result run(const std::string& exe, const std::vector<std::string>& args,
                   const std::string& input_, const std::string& workdir, double timeout_seconds,
                   const std::string& until, const std::function<std::string(int pid)>* at_until,
                   bool close_after) {
    // A copy, because an answer from at_until is appended to it during the run.
    std::string input = input_;
    bool answered = false;
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // In the child, the pipe ends become descriptors 0, 1 and 2 and all four originals are closed,
    // so its stdin sees end of file once the parent closes the write end. Exit status 126 means
    // chdir failed, and 127 means execv did.
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(out_pipe[1], 2);
        close(in_pipe[0]);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    // A write to a child that has already exited then fails with EPIPE instead of killing the test
    // process.
    signal(SIGPIPE, SIG_IGN);
    // Non-blocking writes let one loop both feed input and drain output, so a large input never
    // waits on a child that is blocked writing to a full output pipe.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

    process_result r;
    size_t written = 0;
    bool in_open = true;
    if (input.empty()) {
        close(in_pipe[1]);
        in_open = false;
    }
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(timeout_seconds * 1000));
    char buf[65536];
    for (;;) {
        pollfd fds[2];
        int nf = 0;
        fds[nf++] = {out_pipe[0], POLLIN, 0};
        // stdin is polled only while bytes remain, the same test the write branch uses, so fds[1]
        // exists whenever that branch reads it.
        if (in_open && written < input.size()) fds[nf++] = {in_pipe[1], POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        // Past the deadline the child is killed, so waitpid below reports 128 + SIGKILL, which is
        // 137.
        if (left <= 0) {
            kill(pid, SIGKILL);
            r.timed_out = true;
            break;
        }
        int pr = poll(fds, nf, static_cast<int>(left));
        // A failed poll, such as one interrupted by a signal, simply retries with a fresh timeout.
        if (pr < 0) continue;
        if (in_open && written < input.size() && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = write(in_pipe[1], input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<size_t>(w);
            // Any write error other than EAGAIN, such as EPIPE from an exited child, marks all
            // input as written, so it is not retried.
            if (w < 0 && errno != EAGAIN) written = input.size();
            // With at_until the input stays open, so the program waits for
            // more instead of meeting its end: it ends by the signal the
            // test sends, or by the end of the answer at_until gives.
            if (written >= input.size() && (!at_until || (close_after && answered))) {
                close(in_pipe[1]);
                in_open = false;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = read(out_pipe[0], buf, sizeof buf);
            // End of file, meaning every write end is closed, or a read error ends the loop.
            if (n <= 0) break;
            r.raw.append(buf, static_cast<size_t>(n));
            // The whole raw output is stripped and searched after each read, so the text is found
            // even when it is split across two reads.
            if (!until.empty() && !r.stopped &&
                strip_ansi(r.raw).find(until) != std::string::npos) {
                r.stopped = true;
                if (!at_until) {
                    kill(pid, SIGKILL);
                    break;
                }
                // The answer extends the pending input, and the write branch sends it on later
                // passes; for run_process_then it is empty.
                input += (*at_until)(pid);
                answered = true;
                // When everything, the answer included, is already written, stdin is closed here,
                // because the write branch runs only while bytes remain.
                if (close_after && written >= input.size()) {
                    close(in_pipe[1]);
                    in_open = false;
                }
            }
        }
    }
    if (in_open) close(in_pipe[1]);
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Exit by signal is mapped the way shells do it, so a SIGKILL reads as 137.
    if (WIFEXITED(status))
        r.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.exit_status = 128 + WTERMSIG(status);
    r.output = strip_ansi(r.raw);
    return r;
}

} // namespace

process_result run_process(const std::string& exe, const std::vector<std::string>& args,
                           const std::string& input, const std::string& workdir,
                           double timeout_seconds, const std::string& until) {
    return run(exe, args, input, workdir, timeout_seconds, until, nullptr, false);
}

process_result run_process_then(const std::string& exe, const std::vector<std::string>& args,
                                const std::string& input, const std::string& workdir,
                                double timeout_seconds, const std::string& until,
                                const std::function<void(int pid)>& at_until) {
    // Adapts the void callback by returning an empty answer, and close_after is false, so stdin
    // stays open afterwards.
    const std::function<std::string(int)> then = [&at_until](int pid) {
        at_until(pid);
        return std::string();
    };
    return run(exe, args, input, workdir, timeout_seconds, until, &then, false);
}

process_result run_process_answer(const std::string& exe, const std::vector<std::string>& args,
                                  const std::string& input, const std::string& workdir,
                                  double timeout_seconds, const std::string& until,
                                  const std::function<std::string(int pid)>& at_until) {
    return run(exe, args, input, workdir, timeout_seconds, until, &at_until, true);
}

// Records whether the variable existed before it is overwritten, so the destructor can tell
// "unset" apart from "set to empty".
scoped_env::scoped_env(const char* name_, const char* value) : name(name_) {
    if (const char* v = std::getenv(name_)) {
        had = true;
        old = v;
    }
    setenv(name_, value, 1);
}

scoped_env::~scoped_env() {
    if (had)
        setenv(name.c_str(), old.c_str(), 1);
    else
        unsetenv(name.c_str());
}

bool wait_until_stopped(int pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream f(stat);
        std::string line;
        std::getline(f, line);
        // "pid (name) S ...": the state follows the name's closing parenthesis.
        const std::size_t close = line.rfind(')');
        // rfind takes the last ')', so parentheses inside the name cannot shift the field: in "42
        // (x) T 1" close is 5 and line[7] is 'T', the stopped state.
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string build_path(const std::string& relative) {
    const char* dir = std::getenv("ARVONEL_BUILD_DIR");
    // An empty ARVONEL_BUILD_DIR counts as unset.
    return std::string(dir && *dir ? dir : ARVONEL_BUILD_DIR) + "/" + relative;
}

std::string make_temp_dir(const std::string& tag) {
    return make_temp_dir(tag, std::filesystem::temp_directory_path().string());
}

std::string make_temp_dir(const std::string& tag, const std::string& base) {
    std::string tmpl = (std::filesystem::path(base) / ("arvonel-" + tag + "-XXXXXX")).string();
    // mkdtemp rewrites the trailing XXXXXX in place, so the template is copied into a writable,
    // zero-terminated buffer.
    std::vector<char> b(tmpl.begin(), tmpl.end());
    b.push_back(0);
    if (!mkdtemp(b.data())) throw std::runtime_error("mkdtemp failed");
    return b.data();
}

void remove_tree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overload, a folder that cannot be listed yields no names instead of
    // throwing.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    return names;
}

file_tree snapshot(const std::vector<std::string>& folders) {
    file_tree t;
    for (const std::string& folder : folders)
        for (const std::string& n : names_in(folder)) {
            const std::string p = folder + "/" + n;
            std::error_code ec;
            // Sub-folders and other non-regular entries are skipped, and keys are full
            // folder-joined paths.
            if (!std::filesystem::is_regular_file(p, ec)) continue;
            std::ifstream f(p, std::ios::binary);
            t[p].assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    return t;
}

file_tree tree_below(const std::string& dir) {
    file_tree files;
    for (const std::string& name : names_in(dir)) {
        const std::string p = dir + "/" + name;
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(p, ec);
        if (ec) continue;
        if (std::filesystem::is_directory(status)) {
            // A folder gets its own entry with an empty value, so an empty folder still counts in
            // comparisons; symlink_status keeps links to folders out of the recursion.
            files[name + "/"] = "";
            for (const auto& [k, v] : tree_below(p))
                files[name + "/" + k] = v;
        } else if (std::filesystem::is_symlink(status)) {
            // Never followed: what a link names is its content here.
            files[name] = "-> " + std::filesystem::read_symlink(p, ec).string();
        } else if (std::filesystem::is_fifo(status)) {
            files[name] = "<fifo>"; // opening it would wait for a writer
        } else if (std::filesystem::is_socket(status)) {
            files[name] = "<socket>";
        } else {
            std::ifstream f(p, std::ios::binary);
            files[name].assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

std::string first_difference(const file_tree& a, const file_tree& b) {
    // Every path of a is checked first, in map order, so a gone or changed path is reported before
    // a made one, and reports repeat from run to run.
    for (const auto& [path, bytes] : a) {
        const auto it = b.find(path);
        if (it == b.end()) return path + " is gone";
        if (it->second != bytes) return path + " changed";
    }
    for (const auto& [path, bytes] : b)
        if (!a.count(path)) return path + " was made";
    return {};
}

process_result run_support_probe(const std::vector<std::string>& args, const std::string& input) {
    return run_process(build_path("tests/support/support_probe"), args, input);
}

::testing::AssertionResult ended_in_fatal_stop(const process_result& r, const char* expected) {
    if (r.exit_status != 1)
        return ::testing::AssertionFailure() << "exit status " << r.exit_status << "\n" << r.output;
    if (r.output.find(expected) == std::string::npos)
        return ::testing::AssertionFailure() << "no \"" << expected << "\" in\n" << r.output;
    if (r.output.find("returned normally") != std::string::npos)
        return ::testing::AssertionFailure() << "the routine returned\n" << r.output;
    return ::testing::AssertionSuccess();
}

void expect_fatal_stops(const std::string& probe, const fatal_stop_case* cases, std::size_t count) {
    const std::string exe = build_path(probe);
    // Each case is a separate child run with one empty input line, and the scenario tags any
    // failure.
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_TRUE(ended_in_fatal_stop(run_process(exe, {cases[i].scenario}, "\n"), cases[i].text))
            << cases[i].scenario;
}

std::string quick_temp_base() {
    const char* shm = "/dev/shm";
    // Making folders inside /dev/shm needs both write and search permission.
    if (access(shm, W_OK | X_OK) == 0 && std::filesystem::is_directory(shm)) return shm;
    return std::filesystem::temp_directory_path().string();
}

in_temp_folder::in_temp_folder(const std::string& tag) : dir(tag, quick_temp_base()) {
    char b[4096];
    // When the working directory cannot be read, "." is kept, so the destructor's chdir leaves the
    // working directory where it is.
    old = getcwd(b, sizeof b) ? b : ".";
    EXPECT_EQ(chdir(dir.path.c_str()), 0);
}

// Member destructors run after this body, so the old directory is restored before dir removes the
// folder.
in_temp_folder::~in_temp_folder() {
    (void)!chdir(old.c_str());
}
