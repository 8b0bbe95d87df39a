// The text digit file writer: the integer part and point, then one
// character per digit, each write converted in the caller's buffer and
// written with a single fwrite, so no copy is made.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "arith/digits.h"
#include "digits/digit_writer.h"
#include "digits/internal/file_errors.h"
#include "support/heap.h"

namespace NumeralKit {

namespace {

constexpr u64 text_buffer_bytes = 0x4000000; // 64 MiB

} // namespace

DigitWriter::~DigitWriter() {
    qm_free(buffer);
}

TextWriter::TextWriter(const std::wstring& path_, const std::string& first_digits, bool raw,
                       u32 radix)
    : path(path_) {
    target = digits::partial_file(path);
    target.create(file);
    if (!first_digits.empty()) {
        const size_t point = first_digits.find('.');
        if (point == std::string::npos) {
            target.discard(file);
            digits::throw_text(qzd_code_parameter, "No decimal place was found.");
        }
        if (qm_file_write(&file, first_digits.data(), point + 1) != point + 1) fail_write();
    }
    if (raw) {
        if (radix == 10) {
            converter = CVN_raw_to_str_r10;
        } else if (radix == 16) {
            converter = CVN_raw_to_str_r16;
        } else {
            target.discard(file);
            digits::throw_text(qzd_code_radix, "Unsupported Radix");
        }
    }
}

TextWriter::~TextWriter() {
    // Destroyed by an exception on its way out, the writer did not get all
    // its digits: what it wrote is no digit file.
    if (std::uncaught_exceptions() > 0) {
        discard();
        return;
    }
    try {
        publish();
    } catch (const qm_exception& e) {
        qm_print_exception(e);
    }
}

void TextWriter::fail_write() {
    const int err = errno;
    target.discard(file);
    errno = err;
    digits::throw_write_error(path);
}

void TextWriter::finish() {
    if (!file.path) return;
    try {
        if (fill > 0) flush();
    } catch (...) {
        target.discard(file);
        throw;
    }
    // The character buffer is not needed while the digits wait for their
    // check.
    qm_free(buffer);
    buffer = nullptr;
    capacity = 0;
    target.complete(file);
}

void TextWriter::publish() {
    if (published) return;
    finish();
    published = true;
    target.put_in_place();
}

void TextWriter::discard() {
    published = true;
    target.discard(file);
}

void TextWriter::write(u8* digits, u64 count) {
    if (fill > 0 && digits != buffer) flush();
    if (count == 0) return;
    if (converter) converter(digits, count);
    if (qm_file_write(&file, digits, count) != count) fail_write();
}

void TextWriter::flush() {
    if (!buffer) {
        buffer = static_cast<u8*>(qm_heap_alloc(nullptr, text_buffer_bytes, 16));
        capacity = text_buffer_bytes;
        return;
    }
    const u64 n = fill;
    fill = 0;
    write(buffer, n);
}

void TextWriter::append(const u8* characters, u64 count) {
    while (count > 0) {
        if (fill == capacity) flush();
        const u64 k = std::min(capacity - fill, count);
        std::memcpy(buffer + fill, characters, k);
        fill += k;
        appended += k;
        characters += k;
        count -= k;
    }
}

} // namespace NumeralKit
