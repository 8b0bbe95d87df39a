// The whole program run by a benchmark: each run in a child process with
// piped answers and its output discarded, so its wall time, peak resident
// memory and block I/O are its own (wait4).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/clock.h"

#ifdef ARVONEL_HAVE_ARB
#include <arb.h>
#include <cstring>
#include <flint/flint.h>
#endif

namespace bench_app {

struct measure {
    double seconds = 0;
    double peak_mb = 0;
    double read_bytes = 0;    // block input, bytes
    double written_bytes = 0; // block output, bytes
    bool ok = false;
};

// Runs child() in a forked process; its wall time, peak memory and I/O.
template <class F> measure in_child(F child) {
    const qm_time_stamp t0 = qm_now();
    const pid_t pid = fork();
    if (pid == 0) _exit(child());
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    measure m;
    m.seconds = qm_seconds_since(t0);
    m.peak_mb = use.ru_maxrss / 1024.0;
    m.read_bytes = 512.0 * static_cast<double>(use.ru_inblock);
    m.written_bytes = 512.0 * static_cast<double>(use.ru_oublock);
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// The executable `program` in folder dir with the answers on its standard
// input and its standard output in the file `output` (made anew).
inline measure run_program_at(const char* program, const std::string& dir,
                              const std::string& answers, const char* output) {
    return in_child([&] {
        if (chdir(dir.c_str()) != 0) return 2;
        int in[2];
        if (pipe(in) != 0) return 2;
        if (write(in[1], answers.data(), answers.size()) != (ssize_t)answers.size()) return 2;
        close(in[1]);
        dup2(in[0], 0);
        const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) return 2;
        dup2(out, 1);
        execl(program, program, static_cast<char*>(nullptr));
        return 3;
    });
}

// The program in folder dir with the answers on its standard input, its
// output discarded.
inline measure run_program(const std::string& dir, const std::string& answers) {
    return run_program_at(ARVONEL_PROGRAM, dir, answers, "/dev/null");
}

// The value of the line of the validation report of Pi to `digits` in dir
// that starts with `key` (the report is UTF-16).
inline std::string report_value(const std::string& dir, const std::string& key,
                                unsigned long digits) {
    std::string name = std::to_string(digits), grouped;
    for (std::size_t i = 0; i < name.size(); i++) {
        if (i && (name.size() - i) % 3 == 0) grouped += ',';
        grouped += name[i];
    }
    FILE* f = std::fopen((dir + "/Validation - Pi - " + grouped + ".txt").c_str(), "rb");
    if (!f) return "(no report)";
    std::string text;
    for (int c0, c1; (c0 = std::fgetc(f)) != EOF && (c1 = std::fgetc(f)) != EOF;)
        if (c1 == 0) text += static_cast<char>(c0);
    std::fclose(f);
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return "(none)";
    const std::size_t end = text.find('\r', at);
    return text.substr(at + key.size(), end - at - key.size());
}

// Whether two files hold the same bytes.
inline bool same_file(const std::string& a, const std::string& b) {
    const std::string cmd = "cmp -s '" + a + "' '" + b + "'";
    return std::system(cmd.c_str()) == 0;
}

// The last n bytes of a file.
inline std::string tail_of(const std::string& path, long n) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "(none)";
    std::fseek(f, -n, SEEK_END);
    std::string s(n, '\0');
    s.resize(std::fread(s.data(), 1, n, f));
    std::fclose(f);
    return s;
}

#ifdef ARVONEL_HAVE_ARB
// Writes Arb's value x with `digits` digits after the point to path (so the
// reference run pays for its output as ours does), then frees x and Flint's
// caches. 0, or 2 when the file cannot be made.
inline int write_arb_digits(arb_t x, unsigned long digits, const std::string& path) {
    char* s = arb_get_str(x, static_cast<slong>(digits) + 2, ARB_STR_NO_RADIUS);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 2;
    std::fwrite(s, 1, std::strlen(s), f);
    std::fclose(f);
    flint_free(s);
    arb_clear(x);
    flint_cleanup();
    return 0;
}
#endif

} // namespace bench_app
