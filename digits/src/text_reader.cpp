// The text digit file reader: the radix from the first letter among the
// first 64 bytes (decimal when none), the fraction from just past the point,
// which must lie within the first 63 bytes.
#include <cinttypes>
#include <cstdio>

#include "arith/digits.h"
#include "digits/digit_reader.h"
#include "digits/internal/file_errors.h"
#include "support/console.h"

namespace NumeralKit {

namespace {

// Bytes that detect_radix scans for a hex letter; if the text runs this long with only digits and
// points, it is read as decimal.
constexpr u64 radix_probe_bytes = 64;
// locate_point throws once this many bytes have been read without finding a point, so the point
// sits within the first 63 bytes.
constexpr u64 point_limit_bytes = 63;

} // namespace

TextReader::TextReader(const std::wstring& path_, bool raw, u32 radix) : path(path_) {
    if (qm_file_try_open_read(nullptr, &file, path.c_str()))
        digits::throw_errno("Unable to open file.", path);
    // The file is open by now, and a throwing constructor never reaches the destructor, so the
    // catch closes the file before rethrowing.
    try {
        // A nonzero radix is taken as given, and set_raw rejects anything but 10 and 16; zero
        // means the radix is detected from the text.
        if (radix != 0) {
            Radix = radix;
            set_raw(raw);
        } else {
            detect_radix();
        }
        locate_point();
    } catch (...) {
        qm_file_close(&file);
        throw;
    }
}

TextReader::~TextReader() {
    qm_file_close(&file);
}

void TextReader::detect_radix() {
    clear_buffer();
    qm_file_seek(&file, 0);
    u32 r = 10;
    // Digits and points are skipped, the first letter a-f gives 16, any other byte throws, and end
    // of file stops with 10: "3.14159" gives 10, "3.243f6a" gives 16 at the 'f'.
    for (u64 i = 0; i < radix_probe_bytes; ++i) {
        u8 c;
        if (qm_file_read(&file, &c, 1) != 1) break;
        if (c == '.' || (c >= '0' && c <= '9')) continue;
        if (c >= 'a' && c <= 'f') {
            r = 16;
            break;
        }
        throw qm_exception(0, "Invalid Digit");
    }
    // set_radix swaps the converter to the new radix only when one is already set.
    set_radix(r);
}

void TextReader::locate_point() {
    qm_file_seek(&file, 0);
    u64 count = 0;
    for (;;) {
        u8 c;
        if (qm_file_read(&file, &c, 1) != 1) digits::throw_errno("Unexpected End of File", path);
        ++count;
        if (c == '.') break;
        if (count >= point_limit_bytes)
            digits::throw_text(qzd_code_no_point, "A decimal place was not found within the first "
                                                  "63 bytes of the file.");
    }
    // The count includes the point, so this is the first fraction digit's byte offset: "3.14"
    // gives 2.
    decimal_place_offset = count;
    const u64 size = qm_file_probe_size(path.c_str());
    // Every byte after the point counts as a digit; a file no longer than the offset has zero.
    digits_in_file = size > count ? size - count : 0;
}

void TextReader::set_radix(u32 r) {
    if (r != 10 && r != 16) digits::throw_text(qzd_code_radix, "Unsupported Radix");
    Radix = r;
    if (converter) set_raw(true);
}

void TextReader::set_raw(bool raw) {
    clear_buffer();
    if (Radix != 10 && Radix != 16) digits::throw_text(qzd_code_radix, "Unsupported Radix");
    if (raw)
        converter = Radix == 10 ? CVN_str_to_raw_r10 : CVN_str_to_raw_r16;
    else
        converter = nullptr;
}

bool TextReader::check_range(u64 start, u64 end) {
    if (start >= end) digits::throw_text(qzd_code_parameter, "Invalid Parameters");
    if (start >= digits_in_file) return false;
    // True only when [start, end) lies wholly within the digits: with 100 digits, [90, 100) passes
    // and [90, 101) does not.
    return end <= digits_in_file;
}

std::string TextReader::get_first_digits(u64 n) {
    if (n == 0) return {};
    std::string text(n, '\0');
    qm_file_seek(&file, 0);
    // Reading from the start includes the integer part and point; a shorter file shrinks the
    // string to what was read.
    text.resize(qm_file_read(&file, text.data(), n));
    return text;
}

void TextReader::read(u64 pos, u8* out, u64 count) {
    // The subtraction form avoids overflowing pos + count, and the first test keeps the
    // subtraction from going below zero.
    if (pos > digits_in_file || count > digits_in_file - pos)
        digits::throw_text(qzd_code_range, "Out of range.");
    qm_file_seek(&file, decimal_place_offset + pos);
    if (qm_file_read(&file, out, count) != count)
        throw qm_exception::from_errno(errno, nullptr, "Error Reading from File");
    // The converter rewrites the bytes in place and returns nonzero on a bad character; the
    // message names the range [pos, pos + count).
    if (converter && converter(out, count))
        digits::throw_text(qzd_code_digit, "Invalid Digit: " + digits::u64_text(pos) + " - " +
                                               digits::u64_text(pos + count));
}

void TextReader::print() {
    qm_print("File: ");
    qm_print_w(path);
    qm_print("\nRadix:                  ");
    qm_print_u64(Radix);
    qm_print("\nDecimal Place Offset:   ");
    qm_print_u64(decimal_place_offset);
    qm_print("\nDigits in File:         ");
    qm_print_u64(digits_in_file);
    qm_print("\n");
    print_iterators();
}

} // namespace NumeralKit
