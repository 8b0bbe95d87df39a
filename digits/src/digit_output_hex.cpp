// Hexadecimal digits of a result held in memory: straight from its 64-bit
// fraction words, 16 digits per word, no conversion.
#include <algorithm>
#include <cstring>
#include <memory>

#include "arith/digits.h"
#include "digits/digit_output.h"
#include "digits/internal/output_steps.h"
#include "support/console.h"
#include "support/heap.h"

void qzr_write_hex_digits_B(qzr_digit_job& job, const qob_cdi_GFP& x) {
    const u64 H = job.hex;
    if (H == 0) return;
    qm_print("Writing Hexadecimal Digits:   ");
    digits::log_event(job, "Writing hexadecimal Digits");
    digits::require_in_range(x);
    const u64 integer = digits::integer_word(x);
    const u64 n = static_cast<u64>(-x.exp);
    const std::string first = digits::first_digits_r16(x, H, integer);

    // Digits past the stored words of the value are zeros.
    const u64 bytes = std::max(16 * n, H);
    // Freed also when the digit file cannot be written.
    const support::heap_owner<u8> raw(static_cast<u8*>(qm_heap_alloc(job.heap, bytes, 16)));
    if (n) CVN_cdi_to_raw_r16(raw.get(), x.words, n);
    std::memset(raw.get() + 16 * n, 0, bytes - 16 * n);
    for (u64 i = 0; i < H; ++i)
        ++job.hex_counts[raw.get()[i]];
    // No check follows: the files take their names as soon as they are
    // written.
    digits::write_digit_files(job, 16, first, raw.get(), H)->publish();
    qm_print_u64_grouped(H, 0);
    qm_print("  digits written\n\n");
}
