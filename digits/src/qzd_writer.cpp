// The compressed digit set writer: hands each call's digits to the current
// file, opening the next file only when digits arrive for it, so a set whose
// digit count is a multiple of digits_per_file ends with a full file and no
// empty one. Completed members wait under their temporary names; finish
// renames them all, so the names of an older set are taken over only by a
// complete new one.
#include <exception>

#include "digits/digit_writer.h"
#include "digits/internal/file_errors.h"
#include "support/heap.h"

namespace NumeralKit {

namespace {

constexpr u64 min_buffer_bytes = 4096;
constexpr u64 one_file = ~u64(0);

} // namespace

QZDWriter::QZDWriter(std::wstring directory_, std::wstring base_name_, std::string first_digits_,
                     u64 digits_per_file_, u64 first_file, u32 radix_, u64 buffer_bytes,
                     u64* buffer_, qzd_release release_)
    : directory(std::move(directory_)), base_name(std::move(base_name_)), radix(radix_),
      first_digits(std::move(first_digits_)), digits_per_file(digits_per_file_),
      next_file(first_file) {
    if (buffer_bytes < min_buffer_bytes)
        digits::throw_text(qzd_code_parameter, "Requested buffer size is too small.");
    if (radix != 10 && radix != 16) digits::throw_text(qzd_code_radix, "Unsupported Radix");
    if (!directory.empty() && directory.back() != L'/' && directory.back() != L'\\')
        directory += L'/';
    if (digits_per_file != one_file) {
        directory += base_name + L'/';
        placed_.folder = digits::make_set_folder(directory);
    }
    words_L = buffer_bytes / 8;
    if (buffer_) {
        words = buffer_;
        buffer_given = 1;
        release = release_;
    } else {
        words = static_cast<u64*>(qm_heap_alloc(nullptr, words_L * 8, 16));
    }
}

QZDWriter::~QZDWriter() {
    // Destroyed by an exception on its way out, the writer did not get all
    // its digits: no file of it is a digit file.
    if (std::uncaught_exceptions() > 0) {
        release_buffer();
        if (!finished) abandon();
        return;
    }
    try {
        finish();
    } catch (const qm_exception& e) {
        qm_print_exception(e);
    }
}

void QZDWriter::release_buffer() {
    if (!words) return;
    if (!buffer_given)
        qm_free(words);
    else if (release)
        release(words);
    words = nullptr;
    words_L = 0;
}

void QZDWriter::abandon() {
    current.abandon();
    for (digits::partial_file& member : completed)
        member.discard();
    completed.clear();
    placed_.remove();
    placed_ = {};
}

void QZDWriter::finish() {
    try {
        release_buffer();
        current.close();
        digits::partial_file last = current.take_completed();
        if (!last.temporary.empty()) completed.push_back(std::move(last));
        for (digits::partial_file& member : completed)
            placed_.files.push_back(member.put_in_place());
        completed.clear();
        finished = true;
    } catch (...) {
        // A set with a member missing looks complete to whoever reads the
        // others: those this writer put in place go too.
        abandon();
        throw;
    }
}

std::wstring QZDWriter::member_name(const std::wstring& base, u64 i) {
    const std::string number = digits::u64_text(i);
    return base + L" - " + std::wstring(number.begin(), number.end()) + L".qzd";
}

std::wstring QZDWriter::file_path(u64 i) const {
    return directory + member_name(base_name, i);
}

void QZDWriter::open_next_file(u64 i) {
    if (digits_per_file != one_file) {
        // Another run whose set failed may have removed the folder it made
        // since: this writer makes it again, and it is this writer's then.
        digits::placed_file made = digits::make_set_folder(directory);
        if (!made.path.empty()) placed_.folder = std::move(made);
    }
    current = QZDFileWriter(file_path(i), first_digits, digits_per_file, i, radix, true);
}

void QZDWriter::write(u8* digits, u64 count) {
    try {
        for (;;) {
            if (!current.is_open()) open_next_file(next_file++);
            const u64 took = current.write_chars(digits, count, words, words_L);
            if (!current.is_open()) completed.push_back(current.take_completed());
            if (took == count) return;
            digits += took;
            count -= took;
        }
    } catch (...) {
        abandon();
        throw;
    }
}

} // namespace NumeralKit
