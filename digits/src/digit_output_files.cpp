// Names of the digit files of a result and the writer for the job's format.
//
// Base name: the constant's name, " - Dec - " or " - Hex - ", and the
// algorithm's short name ("Pi - Dec - Chudnovsky"). A text file is
// directory + base + ".txt"; a compressed file or set is named by its
// writer (base + " - " + i + ".qzd"), a set in a subdirectory named
// directory + base.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "digits/digit_output.h"
#include "support/fatal.h"
#include "support/raid_file.h"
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

std::wstring directory_of(const wchar_t* path) {
    std::wstring dir = path ? path : L"";
    if (!dir.empty() && dir.back() != L'/' && dir.back() != L'\\') dir += L'/';
    return dir;
}

std::wstring base_name(const std::string& name, const std::string& algorithm, u32 radix) {
    return qmb_STR_a_to_w_direct(name) + infix(radix) + qmb_STR_a_to_w_direct(algorithm);
}

// 0, or why the set's folder name cannot take the set.
int set_name_error(const std::string& set) {
    struct stat st;
    if (::lstat(set.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISLNK(st.st_mode)) {
        if (::stat(set.c_str(), &st) != 0) return errno;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    } else if (!S_ISDIR(st.st_mode)) {
        return ENOTDIR;
    }
    return ::access(set.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

} // namespace

NumeralKit::DigitWriter* qzr_open_digit_writer(qzr_digit_job& job, u32 radix,
                                               const std::string& first_digits) {
    const std::wstring base = base_name(job.name, job.algorithm_short_name, radix);
    const std::wstring dir = directory_of(job.path);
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

int digits::output_name_error(const wchar_t* path, const std::string& name,
                              const std::string& algorithm_short_name, u64 hex, u64 digits_per_file,
                              std::wstring* where) {
    const std::wstring dir = directory_of(path);
    for (const u32 radix : {10u, 16u}) {
        if (radix == 16 && hex == 0) continue;
        const std::wstring base = dir + base_name(name, algorithm_short_name, radix);
        if (digits_per_file != 0 && digits_per_file != ~u64(0)) {
            if (const int e = set_name_error(raid::narrow(base))) {
                *where = base;
                return e;
            }
            continue;
        }
        const std::wstring file = base + (digits_per_file == 0 ? L".txt" : L" - 0.qzd");
        struct stat st;
        if (::lstat(raid::narrow(file).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            *where = file;
            return EISDIR;
        }
    }
    return 0;
}
