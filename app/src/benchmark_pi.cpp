// The Pi benchmark: its size menus, one computation through the driver and
// the verdict on the last ten digits.
#include <cstdint>
#include <cstring>

#include "app/benchmark.h"
#include "app/driver.h"
#include "app/settings.h"
#include "arith_num/num_EFPh.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/thread.h"

namespace {

// The highest thread count set_up accepts. If the machine reports more CPUs than this, the
// multi-threaded benchmark stops with a fatal error.
constexpr u64 k_max_threads = 256;
// The index of the first filled entry of the power-of-two table. Entry k holds 2^k digits, so
// entry 20 holds 1ull << 20 and the entries below it are empty.
constexpr u64 k_pow2_first = 20;

// Together with k_unit this spells the size label of power-of-two entry k. k_mantissa[k % 10] is
// 2^(k mod 10) and k_unit[k / 10] is the prefix for each ten bits, so k = 23 prints "  8 M" and k
// = 37 prints "128 G".
const char* const k_mantissa[10] = {"  1", "  2", "  4", "  8", " 16",
                                    " 32", " 64", "128", "256", "512"};
const char* const k_unit[5] = {" ", "K", "M", "G", "T"};

// Pi by the Chudnovsky formula with `threads` threads; a refusal of these
// fixed settings can only come from a broken build.
void set_up(qz_settings& s, u64 threads) {
    // Each setter returns null when it accepts the value and an error text otherwise, and that
    // text goes straight to qm_fatal.
    if (const char* e = s.set_constant(3, 0)) qm_fatal(e);
    if (const char* e = s.set_algorithm(0)) qm_fatal(e);
    // The count is stored before it is checked. Any count outside 1 to k_max_threads ends the
    // process.
    s.tds = threads;
    if (threads < 1 || threads > k_max_threads) qm_fatal("# of threads is out of range");
}

void print_available(u64 available) {
    // Zero means the machine did not report its free memory, so the line is left out entirely.
    if (available == 0) return;
    qm_print_w(L"Available Memory:   ");
    qm_color_yellow(true);
    qm_print_size(available, 0);
    qm_color_default();
    qm_print_w(L"\n\n");
}

// The memory a size needs, or why it cannot be told.
void print_need(const qz_settings& s, u64 need) {
    // When the estimate failed, its error text takes the place of the size in the table's column.
    if (s.estimate_error)
        qm_print(s.estimate_error);
    else
        qm_print_size(need, 0);
}

} // namespace

u64 app::last_ten_digits(const char* last_digits) {
    const u64 n = std::strlen(last_digits);
    // A text shorter than ten characters gives 0.
    if (n < 10) return 0;
    u64 v = 0;
    // Each of the final ten characters is taken as a decimal digit. For "...0187751592" the
    // leading zero drops out and the result is 187751592, which is why some table entries have
    // only nine digits.
    for (u64 i = n - 10; i < n; i++)
        v = 10 * v + static_cast<u64>(last_digits[i] - '0');
    return v;
}

bool qzr_benchmark_pi_menu() {
    qm_color_purple(true);
    qm_print_w(L"Benchmark Pi:");
    qm_color_default();
    qm_print("\n\n");

    // The count starts as the CPU count. Only a machine with more than one CPU is asked, and
    // option 0 drops the count to one thread.
    u64 threads = qm_cpu_count();
    if (threads > 1) {
        qm_print_w(L"Select a Benchmark Type:");
        qm_print("\n\n");
        qm_print("  0     ");
        qm_color_green(true);
        qm_print_w(L"Single-Threaded");
        qm_color_default();
        qm_print("\n");
        qm_print("  1     ");
        qm_color_green(true);
        qm_print_w(L"Multi-Threaded");
        qm_color_default();
        qm_print("\n\n");
        if (qm_read_int(L"option: ", 0, 1) == 0) threads = 1;
        qm_print("\n");
    }
    qm_print_w(L"Select a Benchmark Size:");
    qm_print("\n\n");

    // One record serves the whole listing. update_memory runs once, and each row then changes only
    // the digit count before reading memory_needed.
    qz_settings listing;
    set_up(listing, threads);
    listing.update_memory();
    const u64 available = qm_available_memory();
    // A machine that does not tell its free memory counts as unlimited.
    const u64 limit = available ? available : UINT64_MAX;
    print_available(available);

    qm_print_w(L"Option      Decimal Digits          Approx. Memory Needed");
    qm_print_w(L"\n\n");
    // Row i shows table entry i - 1, so options count from 1 and option 0 stays free for the
    // power-of-two menu. The {0, 0} entry ends the loop.
    for (u64 i = 1; qzr_benchmark_standard_sizes[i - 1].digits != 0; i++) {
        listing.set_decimal_digits(qzr_benchmark_standard_sizes[i - 1].digits);
        const u64 need = listing.memory_needed();
        // A size fits only when its need is strictly below the free memory, or below UINT64_MAX
        // when no free memory was reported.
        const bool fits = need < limit;
        qm_print_u64_grouped(i, 3);
        qm_color_green(fits);
        qm_print_u64_grouped(qzr_benchmark_standard_sizes[i - 1].digits, 23);
        qm_print("                ");
        qm_color_yellow(fits);
        print_need(listing, need);
        qm_color_default();
        qm_print("\n");
    }
    qm_print("\n");
    qm_print("  0     ");
    qm_color_cyan(true);
    qm_print_w(L"I prefer SuperPi sizes... (1M, 2M, 4M...)");
    qm_color_default();
    qm_print("\n\n");
    // The bound 15 equals the number of sizes before the terminating entry, so choice - 1 always
    // indexes a real size.
    const u64 choice = qm_read_int(L"option: ", 0, 15);
    if (choice != 0)
        return qzr_benchmark_pi_run(qzr_benchmark_standard_sizes[choice - 1].digits, threads,
                                    qzr_benchmark_standard_sizes[choice - 1].last_ten);

    print_available(available);
    qm_print_w(L"Option      Decimal Digits          Approx. Memory Needed");
    qm_print_w(L"\n\n");
    u64 k = k_pow2_first;
    // The loop stops at the ~0ull sentinel at index 38. On exit k is that index, so the prompt
    // below accepts 20 to 37.
    for (; qzr_benchmark_pow2_sizes[k].digits != ~0ull; k++) {
        listing.set_decimal_digits(qzr_benchmark_pow2_sizes[k].digits);
        const u64 need = listing.memory_needed();
        const bool fits = need < limit;
        qm_print_u64_grouped(k, 3);
        qm_color_green(fits);
        qm_print_w(L"    ");
        qm_print(k_mantissa[k % 10]);
        qm_print(" ");
        qm_print(k_unit[k / 10]);
        qm_print_w(L"   - ");
        qm_print_u64_grouped(qzr_benchmark_pow2_sizes[k].digits, 17);
        qm_print_w(L"            ");
        qm_color_yellow(fits);
        print_need(listing, need);
        qm_color_default();
        qm_print_w(L"\n");
    }
    qm_print_w(L"\n\n");
    const u64 pick = qm_read_int(L"option: ", k_pow2_first, k - 1);
    return qzr_benchmark_pi_run(qzr_benchmark_pow2_sizes[pick].digits, threads,
                                qzr_benchmark_pow2_sizes[pick].last_ten);
}

bool qzr_benchmark_pi_run(u64 digits, u64 threads, u64 expected) {
    qz_settings s;
    set_up(s, threads);
    if (const char* e = s.set_decimal_digits(digits)) qm_fatal(e);
    s.hex = 0;
    s.update_memory();
    // An estimate error is fatal here, while a folder that refuses writes only makes the run
    // return false.
    if (s.estimate_error) qm_fatal(s.estimate_error);
    const app::folder_refusal refused = app::unwritable_folder(s);
    if (refused.what) {
        app::print_folder_refusal(refused);
        return false;
    }
    // The buffer is zero-filled so its text is terminated whatever the computation writes. If
    // fewer than ten characters arrive, last_ten_digits yields 0.
    char result[101] = {};
    qzr_run_computation(s, result, nullptr);
    const u64 last = app::last_ten_digits(result);
    qm_print("\n");
    if (last != expected) {
        qm_print_error("Benchmark Failed. The digits are not correct. Please check your hardware.");
        return false;
    }
    // Correct digits still fail the benchmark when the multiplication reports errors it corrected.
    if (qm_mul_recovered_errors != 0) {
        qm_print_error("The digits are correct, but errors were detected and fixed via ECC.\nAs a "
                       "computation, it is successful. But as a benchmark, it fails.");
        return false;
    }
    qm_print("\n");
    qm_color_green(true);
    qm_print_w(L"Benchmark Successful. The digits appear to be OK.");
    qm_color_default();
    return true;
}
