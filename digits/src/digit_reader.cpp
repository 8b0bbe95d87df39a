// Sequential access shared by the digit readers, and the choice of a reader
// by the file name's extension.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "digits/digit_reader.h"
#include "digits/internal/file_errors.h"
#include "support/console.h"
#include "support/heap.h"

namespace NumeralKit {

namespace {

constexpr u64 digit_buffer_L = 0x4000000; // 64 MiB

} // namespace

DigitReader::~DigitReader() {
    qm_free(buffer);
}

// The buffer is made once, on the first reload; a nonzero buffer_L marks it as made, so later
// calls return at once.
void DigitReader::make_buffer() {
    if (buffer_L != 0) return;
    buffer = static_cast<u8*>(qm_heap_alloc(nullptr, digit_buffer_L, 16));
    buffer_L = digit_buffer_L;
}

// Setting the buffer offset to buffer_L marks the buffer as used up, so the next next_digits()
// reloads from iterator_file_offset.
void DigitReader::clear_buffer() {
    iterator_buffer_offset = buffer_L;
}

void DigitReader::reload() {
    make_buffer();
    clear_buffer();
    const u64 total = get_digits();
    if (total == 0)
        digits::throw_text(qzd_code_state,
                           "DigitReader::reload() does not support unknown sizes.\nYou must "
                           "override this function when total_digits could be 0.");
    const u64 pos = iterator_file_offset;
    if (pos >= total) {
        digits::throw_text(qzd_code_no_more, "No more digits left: " + digits::u64_text(total));
    }
    // The digits are read into the tail of the buffer, so it always ends at buffer_L. With 10
    // digits left, length is 10 and offset is buffer_L - 10, and those 10 are copied before the
    // next reload.
    const u64 length = std::min(buffer_L, total - pos);
    const u64 offset = buffer_L - length;
    read(pos, buffer + offset, length);
    iterator_buffer_offset = offset;
}

// Copies in pieces, reloading whenever the buffered digits run out; reading past the last digit
// throws from reload().
void DigitReader::next_digits(u8* out, u64 count) {
    while (count > 0) {
        if (iterator_buffer_offset >= buffer_L) reload();
        const u64 k = std::min(buffer_L - iterator_buffer_offset, count);
        std::memcpy(out, buffer + iterator_buffer_offset, k);
        iterator_buffer_offset += k;
        iterator_file_offset += k;
        out += k;
        count -= k;
    }
}

void DigitReader::print_iterators() const {
    qm_print("Iterator File Offset:   ");
    qm_print_u64(iterator_file_offset);
    qm_print("\nIterator Buffer Offset: ");
    qm_print_u64(iterator_buffer_offset);
    qm_print("\n");
}

void DigitReader::set_pos(u64 pos) {
    const u64 total = get_digits();
    // pos may equal total, the end position. A total of 0 skips the check.
    if (total != 0 && pos > total) digits::throw_text(qzd_code_range, "Out of range.");
    iterator_file_offset = pos;
    clear_buffer();
}

DigitReader* open_reader(const std::wstring& path, bool raw, u64 buffer_bytes) {
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) throw qm_exception(0, "No Extension found.", {}, path);
    const std::wstring extension = path.substr(dot);
    // Extensions are matched exactly, case included, from the last dot.
    if (extension == L".txt") return new TextReader(path, raw, 0);
    if (extension == L".qzd") return new QZDReader(path, raw, buffer_bytes);
    throw qm_exception(0, "Unrecognized Extension", {}, path);
}

} // namespace NumeralKit
