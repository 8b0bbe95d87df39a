// The compressed digit set writer: hands each call's digits to the current
// file, opening the next file only when digits arrive for it, so a set whose
// digit count is a multiple of digits_per_file ends with a full file and no
// empty one. The members are written, each synced, in a folder of the run's
// own inside the set's folder; publish commits that folder and puts its
// members in place (digits/internal/set_placement.h), so the names of an
// older set are taken over only by a complete, verified new set.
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
        set = digits::partial_set(directory + base_name);
        directory += base_name + L'/';
        set.create();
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
        abandon();
        return;
    }
    try {
        publish();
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

bool QZDWriter::is_set() const {
    return digits_per_file != one_file;
}

void QZDWriter::abandon() {
    current.abandon();
    single.discard();
    set.discard();
    published = true;
}

void QZDWriter::finish() {
    if (finished) return;
    try {
        release_buffer();
        current.close();
        if (is_set()) {
            // The members' names reach the disk with the folder.
            set.complete();
        } else {
            digits::partial_file last = current.take_completed();
            if (!last.temporary.empty()) single = std::move(last);
        }
        finished = true;
    } catch (...) {
        // A set with a member missing looks complete to whoever reads the
        // others: none of it stays.
        abandon();
        throw;
    }
}

void QZDWriter::publish() {
    if (published) return;
    finish();
    published = true;
    if (is_set())
        set.put_in_place();
    else
        single.put_in_place();
}

void QZDWriter::discard() {
    abandon();
}

std::wstring QZDWriter::member_name(const std::wstring& base, u64 i) {
    const std::string number = digits::u64_text(i);
    return base + L" - " + std::wstring(number.begin(), number.end()) + L".qzd";
}

std::wstring QZDWriter::file_path(u64 i) const {
    return directory + member_name(base_name, i);
}

void QZDWriter::open_next_file(u64 i) {
    current = QZDFileWriter(file_path(i), first_digits, digits_per_file, i, radix, true,
                            is_set() ? set.temporary : std::wstring());
}

void QZDWriter::write(u8* digits, u64 count) {
    try {
        for (;;) {
            if (!current.is_open()) open_next_file(next_file++);
            const u64 took = current.write_chars(digits, count, words, words_L);
            if (!current.is_open() && !is_set()) single = current.take_completed();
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
