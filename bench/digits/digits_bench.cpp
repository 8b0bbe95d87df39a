// Radix conversion and digit-file writing beside references, in one run.
//
// Conversion: a random binary fraction to D decimal digits (D / 19 + 1 words
// of base 10^19) with one thread and with every thread, beside GMP's
// mpz_get_str of the D-digit integer floor(F 10^D) (its scaling not
// counted) and, when Arb is installed, arb_get_str of the fraction to D
// digits. The check of a conversion is timed as well: a verified
// conversion costs both.
//
// Swap mode: the same conversion and check with the fraction and the digits
// in swap files on a RAID 0 of two folders (under $ARVONEL_BENCH_DIR), in a
// budget of a fraction 1/b of the in-memory conversion's workspace (at least
// the least the memory query names; b from DIGITS_BENCH_BUDGETS, default
// "2,8"), so that the upper levels run from disk.
// Counters: vs_memory (its time over the in-memory time of the same thread
// count), moved_per_byte (bytes read and written on the swap device per
// byte of decimal output), disk_levels and peak_disk_MB.
//
// Writing: 10^9 digits to a text file and to one compressed file, synced to
// the disk, beside dd writing a gigabyte to the same folder with
// conv=fdatasync; the best of three alternating rounds counts for each.
//
// After the runs a table gives the ratios. Sizes and the folder can be set
// with DIGITS_BENCH_SIZES (comma-separated digit counts) and
// DIGITS_BENCH_DIR.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gmp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef ARVONEL_HAVE_ARB
#include <arb.h>
#endif

#include "arith_mul/mul_sizing.h"
#include "digits/digit_writer.h"
#include "digits/radix_check.h"
#include "digits/radix_convert.h"
#include "digits/radix_swap.h"
#include "support/thread.h"
#include "../common/counting_sf.h"

namespace {

constexpr u64 R19 = 10000000000000000000ull;
constexpr u64 write_digits = 1000000000;

std::map<std::string, double> seconds; // by "name/size"

struct aligned_block {
    void* p = nullptr;
    explicit aligned_block(u64 bytes) {
        if (posix_memalign(&p, 64, bytes ? bytes : 64)) p = nullptr;
    }
    ~aligned_block() { std::free(p); }
};

struct fraction {
    u64 D, L;
    std::vector<u64> words; // L + 8 random words
    std::vector<u64> table_block;
    qm_MUL_tables tables;
};

fraction& fraction_for(u64 D) {
    static std::map<u64, std::unique_ptr<fraction>> cache;
    auto& f = cache[D];
    if (!f) {
        f = std::make_unique<fraction>();
        f->D = D;
        f->L = D / 19 + 1;
        f->words.resize(f->L + 8);
        std::mt19937_64 rng(D);
        for (u64& w : f->words)
            w = rng();
        u64 bits = 64 * 4096;
        while (bits < 64 * (2 * f->L + 256))
            bits *= 2;
        f->table_block.assign(qm_transform_tables_memory(bits) / 8 + 2, 0);
        qm_MUL_build_tables(&f->tables, f->table_block.data(), bits);
    }
    return *f;
}

u64 threads_of(i64 arg) {
    return arg == 0 ? qm_cpu_count() : static_cast<u64>(arg);
}

std::string key(const char* name, u64 size) {
    return std::string(name) + "/" + std::to_string(size);
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BM_convert(benchmark::State& st) {
    fraction& f = fraction_for(st.range(0));
    const u64 T = threads_of(st.range(1));
    std::vector<u64> out(f.L);
    aligned_block ws(qmp_CBRv2_ci_btrf_memory(R19, f.L, T));
    for (auto _ : st) {
        const double t0 = now();
        const int status =
            qmp_CBRv2_ci_btrf(&f.tables, R19, out.data() + f.L, f.L, nullptr,
                              f.words.data() + f.words.size(), f.words.size(), ws.p, T, nullptr);
        seconds[key(st.range(1) == 1 ? "convert_1" : "convert_all", f.D)] = now() - t0;
        if (status) st.SkipWithError("conversion failed");
    }
    st.counters["threads"] = static_cast<double>(T);
    st.counters["workspace_MB"] = qmp_CBRv2_ci_btrf_memory(R19, f.L, T) / 1e6;
}

void BM_check(benchmark::State& st) {
    fraction& f = fraction_for(st.range(0));
    const u64 T = threads_of(st.range(1));
    aligned_block work(qmp_CBRv2_ci_check_memory(R19, f.L, T));
    for (auto _ : st) {
        u64 B = 0;
        const double t0 = now();
        const int status = qmp_CBRv2_ci_check(&f.tables, R19, f.L, f.words.data() + f.words.size(),
                                              f.words.size(), &B, work.p, T, nullptr);
        seconds[key(st.range(1) == 1 ? "check_1" : "check_all", f.D)] = now() - t0;
        if (status) st.SkipWithError("check failed");
    }
}

// The fraction and room for its digits in swap files on a counting RAID 0,
// and the budget of the swap-mode runs.
struct swap_setup {
    counting_sfd dev{"digits-swap"};
    qm_SFP_sf* in;
    qm_SFP_sf* out;
    u64 budget;

    swap_setup(const fraction& f, u64 T, u64 divisor) {
        in = qm_sfd_create_file(&dev, 8 * f.words.size(), L"bench_in.sf").file;
        out = qm_sfd_create_file(&dev, 8 * f.L, L"bench_out.sf").file;
        qm_sf_write(in, 0, 0, 8 * f.words.size(), f.words.data());
        u64 least, disk;
        qmd_CBRv2_ci_btrf_memory(R19, f.L, 0, dev.min_io, T, &least, &disk);
        budget = std::max(qmp_CBRv2_ci_btrf_memory(R19, f.L, T) / divisor, least);
        budget = (budget + 15) & ~u64(15);
    }
    ~swap_setup() {
        qm_sf_destroy(in, 0);
        qm_sf_destroy(out, 0);
    }
};

// The key of a swap-mode time: name, threads (1 or all), budget divisor.
std::string swap_key(const char* name, const benchmark::State& st, u64 D) {
    return key(
        (std::string(name) + (st.range(1) == 1 ? "_1/" : "_all/") + std::to_string(st.range(2)))
            .c_str(),
        D);
}

void swap_counters(benchmark::State& st, const swap_setup& s, const fraction& f, double t,
                   const char* memory_name) {
    const double mem = seconds[key(memory_name, f.D)];
    st.counters["vs_memory"] = mem > 0 ? t / mem : 0;
    st.counters["moved_per_byte"] = static_cast<double>(s.dev.moved) / (8.0 * f.L);
    st.counters["budget_MB"] = s.budget / 1e6;
}

void BM_convert_swap(benchmark::State& st) {
    fraction& f = fraction_for(st.range(0));
    const u64 T = threads_of(st.range(1));
    swap_setup s(f, T, st.range(2));
    aligned_block ws(s.budget);
    qmd_CBRv2_ci_btrf_ap plan;
    qmd_CBRv2_ci_btrf_ap_make(nullptr, &plan, R19, f.L, s.budget - qmd_CBR_fixed_bytes_c64,
                              s.dev.min_io, T);
    std::vector<u64> mem(f.L), got(f.L);
    double t = 0;
    for (auto _ : st) {
        s.dev.moved = 0;
        const double t0 = now();
        const int status =
            qmd_CBRv2_ci_btrf(&s.dev, &f.tables, R19, s.out, 8 * f.L, f.L, nullptr, s.in,
                              8 * f.words.size(), f.words.size(), ws.p, s.budget, T, nullptr);
        t = now() - t0;
        if (status) st.SkipWithError("swap conversion failed");
    }
    seconds[swap_key("swap_convert", st, f.D)] = t;
    swap_counters(st, s, f, t, st.range(1) == 1 ? "convert_1" : "convert_all");
    st.counters["disk_levels"] = plan.full_depth - plan.ram_depth;
    st.counters["peak_disk_MB"] = s.dev.get_peak_disk_usage() / 1e6;
}

void BM_check_swap(benchmark::State& st) {
    fraction& f = fraction_for(st.range(0));
    const u64 T = threads_of(st.range(1));
    swap_setup s(f, T, st.range(2));
    aligned_block work(s.budget);
    double t = 0;
    for (auto _ : st) {
        u64 B = 0;
        s.dev.moved = 0;
        const double t0 = now();
        const int status = qmd_CBRv2_ci_check(&s.dev, &f.tables, R19, f.L, s.in, 8 * f.words.size(),
                                              f.words.size(), &B, work.p, s.budget, T, nullptr);
        t = now() - t0;
        if (status) st.SkipWithError("swap check failed");
    }
    seconds[swap_key("swap_check", st, f.D)] = t;
    swap_counters(st, s, f, t, st.range(1) == 1 ? "check_1" : "check_all");
}

// floor(F 10^D) as the integer GMP converts.
void scaled(mpz_t X, const fraction& f) {
    mpz_t F;
    mpz_init(F);
    mpz_import(F, f.words.size(), -1, 8, 0, 0, f.words.data());
    mpz_ui_pow_ui(X, 10, f.D);
    mpz_mul(X, X, F);
    mpz_fdiv_q_2exp(X, X, 64 * f.words.size());
    mpz_clear(F);
}

void BM_gmp_get_str(benchmark::State& st) {
    fraction& f = fraction_for(st.range(0));
    mpz_t X;
    mpz_init(X);
    scaled(X, f);
    for (auto _ : st) {
        const double t0 = now();
        char* s = mpz_get_str(nullptr, 10, X);
        seconds[key("gmp", f.D)] = now() - t0;
        benchmark::DoNotOptimize(s);
        std::free(s);
    }
    mpz_clear(X);
}

#ifdef ARVONEL_HAVE_ARB
void BM_arb_get_str(benchmark::State& st) {
    fraction& f = fraction_for(st.range(0));
    fmpz_t F;
    fmpz_init(F);
    mpz_t m;
    mpz_init(m);
    mpz_import(m, f.words.size(), -1, 8, 0, 0, f.words.data());
    fmpz_set_mpz(F, m);
    arb_t x;
    arb_init(x);
    arb_set_fmpz(x, F);
    arb_mul_2exp_si(x, x, -64 * static_cast<slong>(f.words.size()));
    for (auto _ : st) {
        const double t0 = now();
        char* s = arb_get_str(x, static_cast<slong>(f.D), ARB_STR_NO_RADIUS);
        seconds[key("arb", f.D)] = now() - t0;
        benchmark::DoNotOptimize(s);
        flint_free(s);
    }
    arb_clear(x);
    fmpz_clear(F);
    mpz_clear(m);
}
#endif

std::string bench_dir() {
    const char* d = std::getenv("DIGITS_BENCH_DIR");
    static std::string dir =
        d ? d : (std::filesystem::temp_directory_path() / "arvonel-digits-bench").string();
    std::filesystem::create_directories(dir);
    return dir;
}

void sync_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::vector<u8>& raw_digits() {
    static std::vector<u8> raw;
    if (raw.empty()) {
        raw.resize(write_digits);
        std::mt19937_64 rng(1);
        for (u64 i = 0; i < write_digits; i += 8) {
            u64 r = rng();
            for (int k = 0; k < 8 && i + k < write_digits; ++k, r >>= 8)
                raw[i + k] = static_cast<u8>((r & 0xFF) % 10);
        }
    }
    return raw;
}

// Time of writing the digits (the text writer turns them into characters
// in place, so each run starts from a fresh copy, made before the clock
// starts) and syncing the file; its size in *bytes.
double write_once(bool text, u64* bytes) {
    const std::string dir = bench_dir();
    const std::string path = dir + (text ? "/bench.txt" : "/bench - 0.qzd");
    std::vector<u8> digits = raw_digits();
    std::filesystem::remove(path);
    const double t0 = now();
    {
        std::unique_ptr<NumeralKit::DigitWriter> w;
        const std::wstring wdir(dir.begin(), dir.end());
        if (text)
            w.reset(
                new NumeralKit::TextWriter(std::wstring(path.begin(), path.end()), "3.", true, 10));
        else
            w.reset(new NumeralKit::QZDWriter(wdir, L"bench", "3.", ~u64(0), 0, 10, 64 << 20,
                                              nullptr, nullptr));
        w->write(digits.data(), digits.size());
        w->finish();
    }
    sync_file(path);
    const double dt = now() - t0;
    *bytes = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    return dt;
}

double dd_once(u64* bytes) {
    const std::string path = bench_dir() + "/dd.bin";
    const u64 blocks = write_digits / (64 << 20) + 1;
    const std::string cmd = "dd if=/dev/zero of='" + path +
                            "' bs=64M count=" + std::to_string(blocks) +
                            " conv=fdatasync 2>/dev/null";
    std::filesystem::remove(path);
    const double t0 = now();
    if (std::system(cmd.c_str()) != 0) return 0;
    const double dt = now() - t0;
    *bytes = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    return dt;
}

// The disk's rate varies from run to run: dd, the text file and the
// compressed file take turns, and the best of three rounds counts for each.
void BM_write_beside_dd(benchmark::State& st) {
    for (auto _ : st) {
        double best[3] = {1e30, 1e30, 1e30};
        u64 bytes[3] = {};
        for (int round = 0; round < 3; ++round) {
            best[0] = std::min(best[0], dd_once(&bytes[0]));
            best[1] = std::min(best[1], write_once(true, &bytes[1]));
            best[2] = std::min(best[2], write_once(false, &bytes[2]));
        }
        const char* names[3] = {"dd", "text", "qzd"};
        for (int k = 0; k < 3; ++k) {
            seconds[std::string("write_") + names[k]] = best[k];
            seconds[std::string("bytes_") + names[k]] = static_cast<double>(bytes[k]);
            st.counters[std::string(names[k]) + "_MB_per_s"] = bytes[k] / best[k] / 1e6;
        }
    }
}

std::vector<i64> list_of(const char* variable, const char* fallback) {
    std::vector<i64> s;
    const char* env = std::getenv(variable);
    std::string text = env ? env : fallback;
    for (size_t at = 0; at < text.size();) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        s.push_back(std::stoll(text.substr(at, comma - at)));
        at = comma + 1;
    }
    return s;
}

std::vector<i64> sizes() {
    return list_of("DIGITS_BENCH_SIZES", "10000000,100000000");
}

std::vector<i64> budgets() {
    return list_of("DIGITS_BENCH_BUDGETS", "2,8");
}

void register_all() {
    for (i64 D : sizes()) {
        for (i64 T : {1, 0}) {
            benchmark::RegisterBenchmark("convert", BM_convert)
                ->Args({D, T})
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kSecond);
            benchmark::RegisterBenchmark("check", BM_check)
                ->Args({D, T})
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kSecond);
            for (i64 b : budgets()) {
                benchmark::RegisterBenchmark("convert_swap", BM_convert_swap)
                    ->Args({D, T, b})
                    ->Iterations(1)
                    ->UseRealTime()
                    ->Unit(benchmark::kSecond);
                benchmark::RegisterBenchmark("check_swap", BM_check_swap)
                    ->Args({D, T, b})
                    ->Iterations(1)
                    ->UseRealTime()
                    ->Unit(benchmark::kSecond);
            }
        }
        benchmark::RegisterBenchmark("gmp_get_str", BM_gmp_get_str)
            ->Arg(D)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
#ifdef ARVONEL_HAVE_ARB
        benchmark::RegisterBenchmark("arb_get_str", BM_arb_get_str)
            ->Arg(D)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
#endif
    }
    benchmark::RegisterBenchmark("write_beside_dd", BM_write_beside_dd)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
}

void print_ratios() {
    std::printf("\nRatios (reference time / our time; above 1: we are faster)\n");
    std::printf("%12s %14s %14s %14s %14s %16s\n", "digits", "GMP/conv(1)", "GMP/conv(all)",
                "GMP/verified", "Arb/conv(all)", "conv(1)/conv(all)");
    for (i64 D : sizes()) {
        auto t = [&](const char* name) {
            auto it = seconds.find(key(name, D));
            return it == seconds.end() ? 0.0 : it->second;
        };
        const double c1 = t("convert_1"), ca = t("convert_all"), g = t("gmp"), a = t("arb");
        const double verified = ca + t("check_all");
        std::printf("%12lld %14.2f %14.2f %14.2f %14.2f %16.2f\n", static_cast<long long>(D),
                    c1 ? g / c1 : 0, ca ? g / ca : 0, verified ? g / verified : 0,
                    ca && a ? a / ca : 0, ca ? c1 / ca : 0);
    }
    std::printf("\nSwap mode (swap time / in-memory time, same threads; budget 1/b of the "
                "in-memory workspace)\n");
    std::printf("%12s %6s %14s %14s %14s %14s\n", "digits", "b", "conv(1)", "conv(all)", "check(1)",
                "check(all)");
    for (i64 D : sizes()) {
        for (i64 b : budgets()) {
            auto ratio = [&](const char* swap, const char* memory) {
                auto a =
                    seconds.find(key((std::string(swap) + "/" + std::to_string(b)).c_str(), D));
                auto m = seconds.find(key(memory, D));
                return a == seconds.end() || m == seconds.end() || m->second == 0
                           ? 0.0
                           : a->second / m->second;
            };
            std::printf("%12lld %6lld %14.2f %14.2f %14.2f %14.2f\n", static_cast<long long>(D),
                        static_cast<long long>(b), ratio("swap_convert_1", "convert_1"),
                        ratio("swap_convert_all", "convert_all"), ratio("swap_check_1", "check_1"),
                        ratio("swap_check_all", "check_all"));
        }
    }
    if (seconds.count("write_dd") == 0) return;
    const double dd = seconds["bytes_dd"] / seconds["write_dd"];
    for (const char* w : {"text", "qzd"}) {
        const double rate = seconds[std::string("bytes_") + w] / seconds[std::string("write_") + w];
        std::printf("write %-5s %8.1f MB/s, %8.1f Mdigits/s; dd %8.1f MB/s; rate/dd = %.2f\n", w,
                    rate / 1e6, write_digits / seconds[std::string("write_") + w] / 1e6, dd / 1e6,
                    rate / dd);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratios();
    return 0;
}
