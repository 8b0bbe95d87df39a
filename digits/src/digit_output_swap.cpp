// Digit output of a result whose words lie in a swap file: the same files
// and job statistics as the in-memory writers, with the words read, and the
// decimal words converted, a chunk at a time.
//
// Hexadecimal: 16 digits per fraction word, read from the top in chunks of
// c = F / 48 words (F the heap's free space; 24 bytes per word for the word
// and its digits, half of F), the rest of F left to a compressed writer's
// buffer. Decimal: the fraction converted into W = D / 19 + 3 words of radix
// 10^19 in "qzr_R.sf" with ML bytes of working memory, written in chunks of
// c = F / 54 words (27 bytes each), hashed from the file, and verified by the
// swap-file check against the binary words.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "arith/digits.h"
#include "arith/hash.h"
#include "arith/swap_word_kernels.h"
#include "arith_num/num_GFP_swap.h"
#include "digits/digit_output.h"
#include "digits/internal/output_backend.h"
#include "digits/internal/output_steps.h"
#include "digits/radix_check.h"
#include "digits/radix_swap.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/status.h"
#include "support/strings.h"

namespace {

// The fraction words of x below the point: -e, or none when e >= 0.
u64 fraction_words(const qof_cdi_GFP& x) {
    return x.exp < 0 ? static_cast<u64>(-x.exp) : 0;
}

// The byte position just past the fraction words in x's file.
u64 fraction_end(const qof_cdi_GFP& x) {
    return x.data_offset + 8 * fraction_words(x);
}

u64 integer_word(const qof_cdi_GFP& x) {
    return x.mag() == 1 ? x.word_at(0) : 0;
}

// Words of a chunked write: c = floor(F / per_word) words of the heap's free
// space F; fewer than 16 is the fatal "Memory Allocation Failure.".
u64 chunk_words(qzr_digit_job& job, u64 per_word) {
    const u64 c = qm_heap_free_space(job.heap) / per_word;
    if (c < 16) qm_alloc_failure();
    return c;
}

// Writes `count` digits of the fraction of x, `per` digits a word, reading
// the words from the top down in chunks of c words, counting every digit
// written, and rewriting the line "<label><written>  digits written".
// Returns the finished writer, its files under the run's temporary names; a
// failure (a write, or a read of x) removes the files it made, as the writer
// unwinds, and passes on.
std::unique_ptr<NumeralKit::DigitWriter> write_chunks(qzr_digit_job& job, const qof_cdi_GFP& x,
                                                      u32 radix, u64 count,
                                                      const std::string& first, u64 c, u64* counts,
                                                      const char* label) {
    const u64 per = radix == 10 ? 19 : 16;
    u8* raw = static_cast<u8*>(qm_heap_alloc(job.heap, per * c, 16));
    u64* words = static_cast<u64*>(qm_heap_alloc(job.heap, 8 * c, 16));
    std::unique_ptr<NumeralKit::DigitWriter> writer;
    try {
        writer.reset(qzr_open_digit_writer(job, radix, first));
        i64 q = 0;
        for (u64 written = 0; written < count;) {
            const u64 n = std::min(count - written, per * c);
            const u64 k = (n + per - 1) / per;
            q -= static_cast<i64>(k);
            x.read_words(words, q, k);
            if (radix == 10)
                CVN_cdi_to_raw_r10(raw, words, k);
            else
                CVN_cdi_to_raw_r16(raw, words, k);
            for (u64 i = 0; i < n; ++i)
                ++counts[raw[i]];
            writer->write(raw, n);
            written += n;
            qz_global_status()->clear_line();
            qm_print(label);
            qm_print_u64_grouped(written, 0);
            qm_print("  digits written");
        }
        qm_print("\n\n");
        writer->finish();
    } catch (...) {
        qm_free(words);
        qm_free(raw);
        throw;
    }
    qm_free(words);
    qm_free(raw);
    return writer;
}

// A block of ML bytes from the heap, none for 0.
void* working_memory(qzr_digit_job& job) {
    return job.ML ? qm_heap_alloc(job.heap, job.ML, 16) : nullptr;
}

// What the last failure of a conversion or check should add when the
// working memory is below what its memory query names for this size.
std::string memory_note(const char* what, int status, u64 ML, u64 need) {
    if (status != 0 || need <= ML) return {};
    return "The working memory of " + qm_u64_to_string_grouped(ML) + " bytes is below the " +
           qm_u64_to_string_grouped(need) + " bytes the " + what + " needs.";
}

} // namespace

void qzr_write_hex_digits_S(qzr_digit_job& job, const qof_cdi_GFP& x) {
    const u64 H = job.hex;
    if (H == 0) return;
    qm_print("Writing Hexadecimal Digits:   ");
    digits::log_event(job, "Writing hexadecimal Digits");
    digits::require_in_range(x.mag());
    u64 top[4];
    x.read_words(top, -4, 4);
    const std::string first = digits::first_digits_r16(top, H, integer_word(x));
    const u64 c = chunk_words(job, 48);
    // No check follows: the files take their names as soon as they are
    // written.
    write_chunks(job, x, 16, H, first, c, job.hex_counts, "Writing Hexadecimal Digits:   ")
        ->publish();
}

void qzr_write_dec_digits_S(qzr_digit_job& job, const qof_cdi_GFP& x) {
    const digits::output_backend& backend = digits::decimal_backend();
    qm_status* status = qz_global_status();
    qzr_time_mark(job.time_marks);
    qm_print("Base Converting:\n");
    digits::log_event(job, "Base Converting");
    digits::require_in_range(x.mag());

    const u64 D = job.dec;
    const u64 W = D / 19 + 3;
    const u64 N = 19 * W;
    const u64 n = fraction_words(x);
    const u64 min_io = qm_sfd_get_min_io(job.device);
    // The decimal words, read back as a fraction of W words in radix 10^19.
    qof_cdi_GFP out;
    out.alloc_file = out.data_file = qm_sfd_create_file(job.device, 8 * W, L"qzr_R.sf").file;
    out.exp = -static_cast<i64>(W);
    out.L = out.AL = W;

    u64 need = 0, disk = 0;
    int planned =
        qmd_CBRv2_ci_btrf_memory(qzr_radix_r10, W, job.ML, min_io, job.threads, &need, &disk);
    void* workspace = working_memory(job);
    job.stopwatch.start();
    digits::with_attempts(
        job, "Radix Conversion Failed - Reattempting...", "Radix Conversion Failed",
        memory_note("conversion", planned, job.ML, need), [&] {
            return backend.convert_swap(job.device, job.tables, qzr_radix_r10, out.data_file, 8 * W,
                                        W, nullptr, x.data_file, fraction_end(x), n, workspace,
                                        job.ML, job.threads, status);
        });
    qm_free(workspace);
    job.stopwatch.stop();
    qm_print("\n");
    qm_print("Writing Decimal Digits:   ");
    digits::log_event(job, "Writing Decimal Digits");

    const u64 integer = integer_word(x);
    u64 top[3];
    out.read_words(top, -3, 3);
    std::string first;
    CVN_fixed_to_string_r10(first, static_cast<i64>(std::min<u64>(D, 50)), top + 3, 3, integer);
    {
        const u64 o = digits::last_digits_offset(D);
        u8 last[100];
        u64 scratch[8];
        out.read_digits_r10(o, D - o, last, scratch);
        digits::keep_last_digits(job, last, D);
    }
    const u64 c = chunk_words(job, 54);
    // The files wait under the run's temporary names until the digits pass
    // the verification.
    const std::unique_ptr<NumeralKit::DigitWriter> written =
        write_chunks(job, out, 10, D, first, c, job.dec_counts, "Writing Decimal Digits:   ");
    qm_print("Verifying Base Conversion...\n");
    digits::log_event(job, "Verifying Base Conversion");

    // The guard digits D .. N - 1 as one decimal integer, mod 2^61 - 1.
    std::vector<u8> guard(N - D);
    {
        u64 scratch[8];
        out.read_digits_r10(D, N - D, guard.data(), scratch);
    }
    u64 T = 0;
    for (u8 digit : guard)
        T = qm_m61_add(qm_m61_mul(T, 10), digit);
    u64 R;
    {
        const u64 words = std::max<u64>(job.ML / 8, 2);
        u64* buffer = static_cast<u64*>(qm_heap_alloc(job.heap, 8 * words, 16));
        qm_status_scope hashing(status);
        hashing.append_text("Hashing Decimal...  ", 'W', 1);
        R = qmd_sf_hash_u64_radix(qzr_radix_r10, out.data_file, 0, W, 0, buffer, words, status);
        qm_free(buffer);
    }
    job.binary_hash = qzr_binary_hash(R, T, N, D, integer);
    qm_sf_destroy(out.data_file, 0);

    u64 check_need = 0;
    planned = qmd_CBRv2_ci_check_memory(qzr_radix_r10, W, job.ML, min_io, job.threads, &check_need,
                                        &disk);
    void* work = working_memory(job);
    u64 B = 0;
    digits::with_attempts(job, "Verification Failed - Reattempting...", "Verification Failed",
                          memory_note("check", planned, job.ML, check_need), [&] {
                              return backend.check_swap(job.device, job.tables, qzr_radix_r10, W,
                                                        x.data_file, fraction_end(x), n, &B, work,
                                                        job.ML, job.threads, status);
                          });
    qm_free(work);
    digits::verify_or_stop(R, B, *written);
    written->publish();
}
