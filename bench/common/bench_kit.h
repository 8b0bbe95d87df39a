// Shared pieces of the benchmarks: zeroed aligned blocks, timing (seconds
// since a point, the fastest of several rounds), the random operands of a
// product, and scratch folders for the disk benchmarks.
#pragma once
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/types.h"

namespace bench_kit {

// `bytes` rounded up to a multiple of 64 (64 when 0), 64-byte aligned and
// zeroed; give it back with std::free.
inline void* aligned(u64 bytes) {
    const u64 b = (bytes + 63) & ~u64(63);
    void* p = std::aligned_alloc(64, b ? b : 64);
    std::memset(p, 0, b);
    return p;
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds per call of f: the fastest of several rounds, each long enough to
// time, so that interference from other work on a shared machine drops out.
template <class F> double fastest(F&& f, double round_seconds = 0.05, int rounds = 7) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        int reps = 0;
        const auto t0 = std::chrono::steady_clock::now();
        double elapsed = 0;
        do {
            f();
            ++reps;
            elapsed = seconds_since(t0);
        } while (elapsed < round_seconds);
        best = std::min(best, elapsed / reps);
    }
    return best;
}

// Two operands of n random 64-bit words (seeded by n, a before b) and room
// for their product.
struct operands {
    std::vector<u64> a, b, out;
    explicit operands(u64 n) : a(n), b(n), out(2 * n) {
        std::mt19937_64 rng(n);
        for (auto& x : a)
            x = rng();
        for (auto& x : b)
            x = rng();
    }
};

// A new folder $ARVONEL_BENCH_DIR/arvonel-bench-<tag>-XXXXXX (/tmp when the
// variable is unset or empty); the program stops when it cannot be made.
inline std::string make_dir(const std::string& tag) {
    const char* e = std::getenv("ARVONEL_BENCH_DIR");
    std::string t = std::string(e && *e ? e : "/tmp") + "/arvonel-bench-" + tag + "-XXXXXX";
    std::vector<char> b(t.begin(), t.end());
    b.push_back(0);
    if (!mkdtemp(b.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return b.data();
}

} // namespace bench_kit
