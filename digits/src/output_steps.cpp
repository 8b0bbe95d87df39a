// Steps shared by the digit output's writers.
#include "digits/internal/output_steps.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "arith/digits.h"
#include "digits/digit_writer.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/fork_join.h"

namespace digits {

void log_event(qzr_digit_job& job, const char* text) {
    qz_EventLog::append(&job.log, text);
}

void require_in_range(i64 magnitude) {
    if (static_cast<u64>(magnitude) > 1) qm_fatal("Number is out of range.");
}

void require_in_range(const qob_cdi_GFP& x) {
    require_in_range(x.exp + static_cast<i64>(x.L));
}

u64 integer_word(const qob_cdi_GFP& x) {
    return x.exp + static_cast<i64>(x.L) == 1 ? x.words[-x.exp] : 0;
}

std::string first_digits_r16(const u64 top[4], u64 digits, u64 integer) {
    std::string text;
    CVN_fixed_to_string_r16(text, static_cast<i64>(std::min<u64>(digits, 50)), top + 4, 4, integer);
    return text;
}

std::string first_digits_r16(const qob_cdi_GFP& x, u64 digits, u64 integer) {
    const u64 n = static_cast<u64>(-x.exp);
    u64 top[4] = {};
    const u64 k = std::min<u64>(n, 4);
    if (k) std::memcpy(top + 4 - k, x.words + n - k, 8 * k);
    return first_digits_r16(top, digits, integer);
}

u64 last_digits_offset(u64 D) {
    return D <= 100 ? 0 : (D - 51) / 50 * 50;
}

void keep_last_digits(qzr_digit_job& job, const u8* from_offset, u64 D) {
    const u64 o = last_digits_offset(D);
    for (u64 i = o; i < D; ++i)
        job.last_digits[i - o] = static_cast<char>('0' + from_offset[i - o]);
    job.last_digits[D - o] = 0;
    job.last_digits_start = o;
}

void verify_or_stop(u64 R, u64 B, NumeralKit::DigitWriter& written) {
    if (R == B || R - B == 1 || B - R == 1) return;
    qm_color_red(true);
    qm_print("R = ");
    qm_print_u64(R);
    qm_print("\nB = ");
    qm_print_u64(B);
    qm_print("\n");
    // The digits failed verification: nothing of them takes a final name.
    written.discard();
    qm_fatal("Base Conversion Failed: Checksum Mismatch");
}

std::unique_ptr<NumeralKit::DigitWriter>
write_digit_files(qzr_digit_job& job, u32 radix, const std::string& first, u8* raw, u64 count) {
    // A writer that fails removes its own files on the way out.
    std::unique_ptr<NumeralKit::DigitWriter> writer(qzr_open_digit_writer(job, radix, first));
    writer->write(raw, count);
    writer->finish();
    return writer;
}

namespace {

// A range [lo, hi) of the words fills the 19 (hi - lo) bytes from 19 (W -
// hi) on and counts those of them below D. At 10^8 digits the conversion
// and the count took 0.3 s on one thread, the longest stretch of the output
// that no other thread shared.
struct raw_range {
    u8* raw;
    const u64* words;
    u64 W, D;
    u64 lo, hi;
    u64 counts[10];
    u32 depth;
    u8* scratch; // the fork-join's slices (none)
};

u64 raw_range_task(qm_thread* th) {
    auto* R = static_cast<raw_range*>(th->param);
    if (R->depth > 0 && R->hi - R->lo > raw_split_words) {
        auto h = qm_fork_join(raw_range_task, *R, 0, [R](raw_range& a, raw_range& b) {
            a.hi = b.lo = R->lo + (R->hi - R->lo) / 2;
        });
        for (int d = 0; d < 10; ++d)
            R->counts[d] = h.first.counts[d] + h.second.counts[d];
    } else {
        const u64 begin = 19 * (R->W - R->hi);
        CVN_cdi_to_raw_r10(R->raw + begin, R->words + R->lo, R->hi - R->lo);
        const u64 end = std::min(19 * (R->W - R->lo), R->D);
        for (u64 i = begin; i < end; ++i)
            ++R->counts[R->raw[i]];
    }
    th->finished = 1;
    return 0;
}

} // namespace

void raw_digits_r10(u8* raw, const u64* words, u64 W, u64 D, u64 threads, u64 counts[10]) {
    raw_range all{raw,    words, W, D, 0, W, {}, static_cast<u32>(qm_thread_depth_for(threads)),
                  nullptr};
    qm_thread_run_inline(raw_range_task, &all);
    for (int d = 0; d < 10; ++d)
        counts[d] += all.counts[d];
}

} // namespace digits
