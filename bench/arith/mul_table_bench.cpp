// The multiplication table: products of two n-word operands (64-bit words)
// through the front-end on one thread and on every thread, beside GMP's
// mpn_mul on the same operands in the same run, with the ratios, then the
// phases of the HNT at 64k and 1M words and the first product into a fresh
// heap at the largest size.
//
// Timing: every size runs several rounds; a round times the three
// contenders one after another (alternating, so a burst of load on the
// shared machine hits all three), each for at least a few milliseconds of
// repetitions; the table keeps each contender's best round. Every contender's
// product is compared with GMP's before timing. The machine load (from
// /proc/loadavg) is printed so a loaded run can be told apart.
//
// Not a Google Benchmark program: it alternates contenders inside one round
// and keeps minima, which that runner does not do.
//
// Options: --min=WORDS and --max=WORDS (the sizes 16 * 4^k between them,
// default 16 to 16M), --rounds=R (default 5),
// --min-ms=MS (least time per contender and round, default 20),
// --threads=T (the "all threads" column, default every processor),
// --table=0 skips the table, --phases=0 the HNT phases, --fresh=0 the
// fresh-heap line.
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "arith/test_words.h"
#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "fft/fft.h"
#include "hnt/hnt_tp.h"
#include "hnt/internal/pointwise.h"
#include "hnt/internal/transform.h"
#include "support/heap.h"
#include "support/thread.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

struct options {
    u64 min_words = 16;
    u64 max_words = u64(1) << 24;
    int rounds = 5;
    double min_seconds = 0.02;
    u64 threads = 0; // 0: every processor
    bool table = true;
    bool phases = true;
    bool fresh = true;
};

options parse(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* key) -> const char* {
            size_t n = std::strlen(key);
            return a.compare(0, n, key) == 0 ? a.c_str() + n : nullptr;
        };
        if (const char* v = value("--min="))
            o.min_words = std::strtoull(v, nullptr, 10);
        else if (const char* v = value("--max="))
            o.max_words = std::strtoull(v, nullptr, 10);
        else if (const char* v = value("--rounds="))
            o.rounds = std::max(1, std::atoi(v));
        else if (const char* v = value("--min-ms="))
            o.min_seconds = std::atof(v) / 1000;
        else if (const char* v = value("--threads="))
            o.threads = std::strtoull(v, nullptr, 10);
        else if (const char* v = value("--table="))
            o.table = std::atoi(v) != 0;
        else if (const char* v = value("--phases="))
            o.phases = std::atoi(v) != 0;
        else if (const char* v = value("--fresh="))
            o.fresh = std::atoi(v) != 0;
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            std::exit(2);
        }
    }
    return o;
}

std::string load_average() {
    char text[128] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f)) text[0] = 0;
        std::fclose(f);
    }
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// 64-byte aligned zeroed words.
struct words {
    u64* p = nullptr;
    u64 n = 0;
    explicit words(u64 count) : n(count) {
        p = static_cast<u64*>(std::aligned_alloc(64, (8 * count + 63) & ~u64(63)));
        std::memset(p, 0, 8 * count);
    }
    ~words() { std::free(p); }
    words(const words&) = delete;
    words& operator=(const words&) = delete;
};

qm_MUL_tables* tables_for(u64 max_words) {
    static std::vector<u64> block;
    static qm_MUL_tables t;
    const u64 bits = 128 * max_words;
    block.assign(qm_transform_tables_memory(bits) / 8 + 2, 0);
    qm_MUL_build_tables(&t, block.data(), bits);
    return &t;
}

// Best seconds per call of f over one round: repetitions until min_seconds.
double time_round(const std::function<void()>& f, double min_seconds) {
    int reps = 0;
    auto t0 = clock_type::now();
    double spent;
    do {
        f();
        ++reps;
        spent = seconds_since(t0);
    } while (spent < min_seconds);
    return spent / reps;
}

const char* engine_of(u64 n) {
    if (n < qm_MUL_mul_threshold_c64) return "Karatsuba";
    return 128 * n < qm_MUL_fft_limit_bits ? "FFT" : "HNT";
}

std::string size_name(u64 n) {
    char b[32];
    if (n >= (1u << 20) && n % (1u << 20) == 0)
        std::snprintf(b, sizeof b, "%lluM", (unsigned long long)(n >> 20));
    else if (n >= 1024 && n % 1024 == 0)
        std::snprintf(b, sizeof b, "%lluk", (unsigned long long)(n >> 10));
    else
        std::snprintf(b, sizeof b, "%llu", (unsigned long long)n);
    return b;
}

std::string seconds_text(double s) {
    char b[32];
    if (s < 1e-3)
        std::snprintf(b, sizeof b, "%.2f us", s * 1e6);
    else if (s < 1)
        std::snprintf(b, sizeof b, "%.3f ms", s * 1e3);
    else
        std::snprintf(b, sizeof b, "%.3f s", s);
    return b;
}

struct row {
    u64 n;
    double one, all, gmp;
};

row measure(u64 n, qm_MUL_tables* tables, u64 threads, const options& opt) {
    words a(n), b(n), r(2 * n), ref(2 * n);
    qm_rand_fill64(a.p, n, 0);
    qm_rand_fill64(b.p, n, 5 * n + 1);
    words scratch((qm_mul_scratch_c64(n, threads) + 7) / 8 + 8);
    auto gmp = [&] {
        mpn_mul(reinterpret_cast<mp_ptr>(ref.p), reinterpret_cast<mp_srcptr>(a.p), n,
                reinterpret_cast<mp_srcptr>(b.p), n);
    };
    auto project = [&](u64 t) {
        return [&, t] { qm_c64i_mul(tables, r.p, a.p, n, b.p, n, scratch.p, t); };
    };
    auto one = project(1), all = project(threads);
    gmp();
    for (auto* f : {&one, &all}) {
        std::memset(r.p, 0xA5, 16 * n);
        (*f)();
        if (std::memcmp(r.p, ref.p, 16 * n) != 0) {
            std::fprintf(stderr, "product of %llu words differs from GMP's\n",
                         (unsigned long long)n);
            std::exit(1);
        }
    }
    // Large sizes run one product per round and fewer rounds.
    const int rounds = n >= (u64(1) << 22) ? std::min(opt.rounds, 3) : opt.rounds;
    row best{n, 1e30, 1e30, 1e30};
    for (int k = 0; k < rounds; ++k) {
        best.gmp = std::min(best.gmp, time_round(gmp, opt.min_seconds));
        best.one = std::min(best.one, time_round(one, opt.min_seconds));
        best.all = std::min(best.all, time_round(all, opt.min_seconds));
    }
    return best;
}

void print_table(const std::vector<row>& rows, u64 threads) {
    std::printf("\n%6s %-9s %12s %12s %12s %9s %9s %9s\n", "words", "engine", "1 thread",
                (std::to_string(threads) + " threads").c_str(), "GMP", "GMP/1t", "GMP/all",
                "1t/all");
    for (const row& x : rows)
        std::printf("%6s %-9s %12s %12s %12s %9.2f %9.2f %9.2f\n", size_name(x.n).c_str(),
                    engine_of(x.n), seconds_text(x.one).c_str(), seconds_text(x.all).c_str(),
                    seconds_text(x.gmp).c_str(), x.gmp / x.one, x.gmp / x.all, x.one / x.all);
    std::printf("(GMP/x above 1: the project is faster; 1t/all: the speedup of all threads)\n");
}

// The phases of one HNT product of n words on t threads: both forward
// transforms, the pointwise pass and the inverse on their own, and the fused
// pointwise-and-inverse slot of the parameter object.
void hnt_phases(u64 n, qm_MUL_tables* tables, u64 threads, const options& opt) {
    words a(n), b(n), r(2 * n);
    qm_rand_fill64(a.p, n, 0);
    qm_rand_fill64(b.p, n, 5 * n + 1);
    alignas(16) unsigned char storage[sizeof(qmp_HNT_tp)];
    qmp_HNT_tp* tp = qm_HNT_build(storage, 128 * n, threads, tables);
    words TA(tp->transform_bytes / 8 + 8), TB(tp->transform_bytes / 8 + 8),
        TC(tp->transform_bytes / 8 + 8), scratch(tp->scratch_bytes / 8 + 8);
    qm_HNT_element_ctx ctx;
    qm_HNT_element_mode(&ctx, tp->E, tables);
    const u64 N = u64(1) << tp->s;
    u32* ta = reinterpret_cast<u32*>(TA.p);
    u32* tb = reinterpret_cast<u32*>(TB.p);
    u32* tc = reinterpret_cast<u32*>(TC.p);
    u32* w = reinterpret_cast<u32*>(scratch.p);
    const u32 t = tp->thread_levels;
    double fa = 1e30, fb = 1e30, pw = 1e30, inv = 1e30, fused = 1e30;
    for (int k = 0; k < opt.rounds; ++k) {
        auto t0 = clock_type::now();
        tp->forward_c64(TA.p, a.p, n, scratch.p);
        fa = std::min(fa, seconds_since(t0));
        t0 = clock_type::now();
        tp->forward_c64(TB.p, b.p, n, scratch.p);
        fb = std::min(fb, seconds_since(t0));
        std::memcpy(TC.p, TA.p, tp->transform_bytes);
        t0 = clock_type::now();
        qm_HNT_pointwise_mul(ta, tb, tp->E, tp->stride, N, w, &ctx, t);
        pw = std::min(pw, seconds_since(t0));
        t0 = clock_type::now();
        if (qm_HNT_inverse(reinterpret_cast<u32*>(r.p), 4 * n, 0, tp->P, ta, tp->E, tp->stride,
                           tp->s, w, t) != 0) {
            std::fprintf(stderr, "HNT inverse check failed\n");
            std::exit(1);
        }
        inv = std::min(inv, seconds_since(t0));
        t0 = clock_type::now();
        tp->mul_inverse_c64(tc, tb, r.p, 0, 2 * n, scratch.p);
        fused = std::min(fused, seconds_since(t0));
    }
    const double total = fa + fb + fused;
    std::printf("%6s %3llu  s=%-2u E=%-6llu %10s %10s %10s %10s %12s %10s\n", size_name(n).c_str(),
                (unsigned long long)threads, tp->s, (unsigned long long)tp->E,
                seconds_text(fa).c_str(), seconds_text(fb).c_str(), seconds_text(pw).c_str(),
                seconds_text(inv).c_str(), seconds_text(fused).c_str(),
                seconds_text(total).c_str());
}

// One product into buffers of a heap made just before it, against the same
// product repeated in those (now touched) buffers.
void fresh_heap(u64 n, qm_MUL_tables* tables, u64 threads) {
    words a(n), b(n), r(2 * n);
    qm_rand_fill64(a.p, n, 0);
    qm_rand_fill64(b.p, n, 5 * n + 1);
    const u64 bytes = qm_mul_scratch_c64(n, threads) + 4096;
    auto t0 = clock_type::now();
    qm_heap heap;
    qm_heap_create(nullptr, &heap, bytes + 4096);
    void* scratch = qm_heap_alloc(&heap, bytes, 64);
    const double create = seconds_since(t0);
    t0 = clock_type::now();
    qm_c64i_mul(tables, r.p, a.p, n, b.p, n, scratch, threads);
    const double first = seconds_since(t0);
    double warm = 1e30;
    for (int k = 0; k < 2; ++k) {
        t0 = clock_type::now();
        qm_c64i_mul(tables, r.p, a.p, n, b.p, n, scratch, threads);
        warm = std::min(warm, seconds_since(t0));
    }
    qm_free(scratch);
    qm_heap_destroy(&heap);
    std::printf("\nFresh heap, %s words, %llu threads: heap of %.0f MB made in %s, first product "
                "%s, warm %s ((made + first)/warm %.2f)\n",
                size_name(n).c_str(), (unsigned long long)threads, double(bytes) / 1e6,
                seconds_text(create).c_str(), seconds_text(first).c_str(),
                seconds_text(warm).c_str(), (create + first) / warm);
}

} // namespace

int main(int argc, char** argv) {
    const options opt = parse(argc, argv);
    const u64 threads = opt.threads ? opt.threads : qm_cpu_count();
    std::printf("Products of two n-word operands (64-bit words), %llu threads, load average %s\n",
                (unsigned long long)threads, load_average().c_str());
    qm_MUL_tables* tables = tables_for(opt.max_words);
    // The fresh heap comes first, while the process has touched little.
    if (opt.fresh && opt.max_words >= (u64(1) << 20)) fresh_heap(opt.max_words, tables, threads);
    if (opt.table) {
        std::vector<row> rows;
        for (u64 n = 16; n <= opt.max_words; n *= 4) {
            if (n < opt.min_words) continue;
            rows.push_back(measure(n, tables, threads, opt));
            std::fprintf(stderr, "%s done, load %s\n", size_name(n).c_str(),
                         load_average().c_str());
        }
        print_table(rows, threads);
    }
    if (opt.phases) {
        std::printf("\nHNT phases (best of %d rounds)\n%6s %3s  %-15s %10s %10s %10s %10s %12s "
                    "%10s\n",
                    opt.rounds, "words", "thr", "row", "forward A", "forward B", "pointwise",
                    "inverse", "fused p+inv", "product");
        for (u64 n : {u64(1) << 16, u64(1) << 20}) {
            if (n < opt.min_words || n > opt.max_words) continue;
            hnt_phases(n, tables, 1, opt);
            hnt_phases(n, tables, threads, opt);
        }
    }
    std::printf("\nload average at the end %s\n", load_average().c_str());
    return 0;
}
