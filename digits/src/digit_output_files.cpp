// Names of the digit files of a result and the writer for the job's format.
//
// Base name: the constant's name, " - Dec - " or " - Hex - ", and the
// algorithm's short name ("Pi - Dec - Chudnovsky"). A text file is
// directory + base + ".txt"; a compressed file or set is named by its
// writer (base + " - " + i + ".qzd"), a set in a subdirectory named
// directory + base.
#include <memory>

#include "digits/digit_output.h"
#include "support/fatal.h"
#include "support/strings.h"

namespace {

// Heap bytes left beside a compressed writer's word buffer: the block's own
// bookkeeping and alignment.
constexpr u64 buffer_reserve_bytes = 80;

const wchar_t* infix(u32 radix) {
    if (radix == 10) return L" - Dec - ";
    if (radix == 16) return L" - Hex - ";
    qm_fatal("Invalid Base");
}

std::wstring directory_of(const qzr_digit_job& job) {
    std::wstring dir = job.path ? job.path : L"";
    if (!dir.empty() && dir.back() != L'/' && dir.back() != L'\\') dir += L'/';
    return dir;
}

std::wstring base_name(const qzr_digit_job& job, u32 radix) {
    return qmb_STR_a_to_w_direct(job.name) + infix(radix) +
           qmb_STR_a_to_w_direct(job.algorithm_short_name);
}

} // namespace

NumeralKit::DigitWriter* qzr_open_digit_writer(qzr_digit_job& job, u32 radix,
                                               const std::string& first_digits) {
    const std::wstring base = base_name(job, radix);
    const std::wstring dir = directory_of(job);
    if (job.digits_per_file == 0)
        return new NumeralKit::TextWriter(dir + base + L".txt", first_digits, true, radix);
    const u64 free = qm_heap_free_space(job.heap);
    const u64 bytes = free > buffer_reserve_bytes ? free - buffer_reserve_bytes : 0;
    void* buffer = bytes ? qm_heap_alloc(job.heap, bytes, 16) : nullptr;
    try {
        return new NumeralKit::QZDWriter(dir, base, first_digits, job.digits_per_file, 0, radix,
                                         bytes, static_cast<u64*>(buffer), qm_free);
    } catch (...) {
        qm_free(buffer);
        throw;
    }
}
