// The whole program run by a benchmark: each run in a child process with
// piped answers and its output discarded, so its wall time, peak resident
// memory and block I/O are its own (wait4).
#pragma once
#include <cstdio>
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

// The program in folder dir with the answers on its standard input.
inline measure run_program(const std::string& dir, const std::string& answers) {
    return in_child([&] {
        if (chdir(dir.c_str()) != 0) return 2;
        int in[2];
        if (pipe(in) != 0) return 2;
        if (write(in[1], answers.data(), answers.size()) != (ssize_t)answers.size()) return 2;
        close(in[1]);
        dup2(in[0], 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(ARVONEL_PROGRAM, "arvonel", static_cast<char*>(nullptr));
        return 3;
    });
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
