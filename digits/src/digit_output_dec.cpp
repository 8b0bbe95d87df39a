// Decimal digits of a result held in memory: convert the fraction to W base
// 10^19 words, write the first D digits, then verify the conversion.
//
// The verification needs no second conversion: R, the hash of the W words
// as one base-10^19 number, must equal B, the hash of floor(F 10^(19 W))
// computed from the binary fraction alone, or differ from it by one (the
// truncation of F may lower the last digit). The guard digits past D give
// T, which turns R into the binary hash of the written digits.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "arith/digits.h"
#include "arith/hash.h"
#include "digits/digit_output.h"
#include "digits/internal/output_backend.h"
#include "digits/internal/output_steps.h"
#include "digits/radix_check.h"
#include "digits/radix_convert.h"
#include "digits/radix_swap.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/heap.h"
#include "support/status.h"
#include "support/thread_profile.h"

namespace digits {

output_backend& decimal_backend() {
    static output_backend backend{qmp_CBRv2_ci_btrf, qmp_CBRv2_ci_check, qmd_CBRv2_ci_btrf,
                                  qmd_CBRv2_ci_check};
    return backend;
}

} // namespace digits

namespace {

constexpr u64 all_ones = ~u64(0);

// A heap block of `bytes`, or none for 0; a size that cannot be planned
// stops the run.
support::heap_owner<void> reserve(qzr_digit_job& job, u64 bytes, const char* what) {
    if (bytes == all_ones) {
        std::string text = std::string(what) + ": no multiplication algorithm reaches this size.";
        qm_fatal(text.c_str());
    }
    return support::heap_owner<void>(bytes ? qm_heap_alloc(job.heap, bytes, 16) : nullptr);
}

} // namespace

u64 qzr_binary_hash(u64 R, u64 T, u64 N, u64 D, u64 integer_word) {
    const u64 p = qm_m61_prime;
    u64 A = qm_m61_sub(R, T);
    A = qm_m61_mul(A, qm_m61_pow_small(10, static_cast<i64>(D) - static_cast<i64>(N)));
    u64 i = (integer_word & p) + (integer_word >> 61);
    if (i > p - 1) i -= p;
    const u64 I = qm_m61_mul(i, qm_m61_pow_small(10, static_cast<i64>(D)));
    return qm_m61_add(I, A);
}

void qzr_write_dec_digits_B(qzr_digit_job& job, const qob_cdi_GFP& x) {
    const digits::output_backend& backend = digits::decimal_backend();
    qm_status* status = qz_global_status();
    qzr_time_mark(job.time_marks);
    qm_print("Base Converting:\n");
    digits::log_event(job, "Base Converting");
    digits::require_in_range(x);

    const u64 D = job.dec;
    const u64 W = D / 19 + 3;
    const u64 N = 19 * W;
    const u64 n = static_cast<u64>(-x.exp);
    const u64* fraction_end = x.words + n;
    // The blocks are owned so that a digit file that cannot be written (a
    // full disk throws) leaves none of them in the heap.
    support::heap_owner<u64> out_block(static_cast<u64*>(qm_heap_alloc(job.heap, 8 * W, 16)));
    u64* const out = out_block.get();
    support::heap_owner<void> workspace = reserve(
        job, qmp_CBRv2_ci_btrf_memory(qzr_radix_r10, W, job.threads), "Radix Conversion Failed");
    job.stopwatch.start();
    digits::with_attempts(
        job, "Radix Conversion Failed - Reattempting...", "Radix Conversion Failed", {}, [&] {
            return backend.convert(job.tables, qzr_radix_r10, out + W, W, nullptr, fraction_end, n,
                                   workspace.get(), job.threads, status);
        });
    workspace.reset();
    job.stopwatch.stop();
    qm_profile_report("Base Converting");
    qm_print("\n");
    qm_print("Writing Decimal Digits:   ");
    digits::log_event(job, "Writing Decimal Digits");

    const u64 integer = digits::integer_word(x);
    std::string first;
    CVN_fixed_to_string_r10(first, static_cast<i64>(std::min<u64>(D, 50)), out + W, W, integer);
    support::heap_owner<u8> raw_block(static_cast<u8*>(qm_heap_alloc(job.heap, N, 16)));
    u8* const raw = raw_block.get();
    digits::raw_digits_r10(raw, out, W, D, job.threads, job.dec_counts);
    digits::keep_last_digits(job, raw + digits::last_digits_offset(D), D);
    // The files wait under the run's temporary names until the digits pass
    // the verification.
    const std::unique_ptr<NumeralKit::DigitWriter> written =
        digits::write_digit_files(job, 10, first, raw, D);
    // The text writer turned the written digits into characters in place;
    // the guard digits are still raw values.
    u64 T = 0;
    for (u64 i = D; i < N; ++i)
        T = qm_m61_add(qm_m61_mul(T, 10), raw[i]);
    raw_block.reset();
    qm_print_u64_grouped(D, 0);
    qm_print("  digits written\n\n");
    qm_profile_report("Writing Decimal Digits");
    qm_print("Verifying Base Conversion...");
    digits::log_event(job, "Verifying Base Conversion");
    qm_print("\n");

    const u64 R = qm_hash_words64_radix(qzr_radix_r10, out, W, 0);
    out_block.reset();
    job.binary_hash = qzr_binary_hash(R, T, N, D, integer);

    support::heap_owner<void> work = reserve(
        job, qmp_CBRv2_ci_check_memory(qzr_radix_r10, W, job.threads), "Verification Failed");
    u64 B = 0;
    digits::with_attempts(job, "Verification Failed - Reattempting...", "Verification Failed", {},
                          [&] {
                              return backend.check(job.tables, qzr_radix_r10, W, fraction_end, n,
                                                   &B, work.get(), job.threads, status);
                          });
    work.reset();
    digits::verify_or_stop(R, B, *written);
    written->publish();
}
