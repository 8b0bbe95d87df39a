// Steps shared by the hexadecimal and the decimal digit output.
#include "digits/internal/output_steps.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "arith/digits.h"
#include "digits/digit_writer.h"
#include "support/fatal.h"
#include "support/file.h"

namespace digits {

void log_event(qzr_digit_job& job, const char* text) {
    qz_EventLog::append(&job.log, text);
}

void require_in_range(const qob_cdi_GFP& x) {
    if (static_cast<u64>(x.exp + static_cast<i64>(x.L)) > 1) qm_fatal("Number is out of range.");
}

u64 integer_word(const qob_cdi_GFP& x) {
    return x.exp + static_cast<i64>(x.L) == 1 ? x.words[-x.exp] : 0;
}

std::string first_digits_r16(const qob_cdi_GFP& x, u64 digits, u64 integer) {
    const u64 n = static_cast<u64>(-x.exp);
    u64 top[4] = {};
    const u64 k = std::min<u64>(n, 4);
    if (k) std::memcpy(top + 4 - k, x.words + n - k, 8 * k);
    std::string text;
    CVN_fixed_to_string_r16(text, static_cast<i64>(std::min<u64>(digits, 50)), top + 4, 4, integer);
    return text;
}

void remove_digit_files(const qzr_digit_job& job, u32 radix, u64 digits) {
    std::wstring subdirectory;
    for (const std::wstring& path : qzr_digit_file_paths(job, radix, digits, &subdirectory))
        qm_file_remove(path.c_str());
    if (!subdirectory.empty()) qm_file_remove(subdirectory.c_str());
}

void write_digit_files(qzr_digit_job& job, u32 radix, const std::string& first, u8* raw,
                       u64 count) {
    try {
        std::unique_ptr<NumeralKit::DigitWriter> writer(qzr_open_digit_writer(job, radix, first));
        writer->write(raw, count);
        writer->finish();
    } catch (...) {
        remove_digit_files(job, radix, count);
        throw;
    }
}

} // namespace digits
