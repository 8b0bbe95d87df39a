// Reading one compressed digit file: parsing and checking its header,
// reading words of its body and digits of its range.
//
// A .qzd file may come from anywhere, so nothing in it is trusted: header
// lines and the header as a whole are bounded, every header number must be
// a plain decimal number that fits 64 bits, the NUL that ends the header
// must follow its "EndHeader" line, the file's digit range must fit 64 bits
// and the body must hold exactly the words the header describes. Decimal
// words are checked to lie below 10^19 as they are read, so no digit outside
// the radix ever reaches a caller.
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "digits/internal/file_errors.h"
#include "digits/qzd_file.h"
#include "support/console.h"
#include "support/contract.h"
#include "support/fatal.h"

namespace {

// Bounds of a header: no line the writer makes comes near them.
constexpr u64 max_header_line = 1024;
constexpr u64 max_header_bytes = 65536;
// A decimal word holds 19 digits, so any value of 10^19 or more in a radix-10 body is not a valid
// word. A u64 reaches about 1.8 × 10^19, so such values can occur in a file.
constexpr u64 ten_19 = 10000000000000000000ull;

// This is marked noreturn so callers can use it as the whole body of an `if`. It always throws
// with `qzd_code_format` and attaches the file's path.
[[noreturn]] void format_error(const std::string& detail, const std::wstring& path) {
    throw qm_exception(qzd_code_format, "Invalid File Format", detail, path);
}

// A header number: decimal digits only, at least one, below 2^64.
u64 parse_number(const std::string& value, const char* key, const std::wstring& path) {
    // An empty value is rejected here. "Base:" avoids this check by mapping an empty value to 0
    // before calling.
    if (value.empty()) format_error(std::string("Empty number in the header line ") + key, path);
    u64 x = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            format_error(std::string("Invalid number in the header line ") + key, path);
        // Overflow is caught on both the multiply and the add. For "18446744073709551616" (2^64),
        // the first 19 digits give 1844674407370955161. Times 10 that is 18446744073709551610,
        // which still fits. Adding the final 6 overflows, so the call throws.
        if (__builtin_mul_overflow(x, u64(10), &x) ||
            __builtin_add_overflow(x, static_cast<u64>(c - '0'), &x))
            format_error(std::string("Number too large in the header line ") + key, path);
    }
    return x;
}

} // namespace

// The self-assignment guard matters: without it, `close()` would shut the handle that is then
// copied back. `o.file` is reset to an empty `qm_file` so that `o`'s destructor cannot close the
// handle this object now owns.
QZDFile& QZDFile::operator=(QZDFile&& o) {
    if (this == &o) return *this;
    close();
    path = std::move(o.path);
    file = o.file;
    o.file = qm_file{};
    file_version = std::move(o.file_version);
    radix = o.radix;
    first_digits = std::move(o.first_digits);
    total_digits = o.total_digits;
    digits_per_file = o.digits_per_file;
    file_id = o.file_id;
    digits_per_word = o.digits_per_word;
    words_in_this_file = o.words_in_this_file;
    data_offset = o.data_offset;
    return *this;
}

// The destructor releases the handle through `close()`, the same path `open` uses before reusing
// the object.
QZDFile::~QZDFile() {
    close();
}

void QZDFile::close() {
    qm_file_close(&file);
}

// Bytes are read one at a time. Every byte, including '\r' and '\n', is added to the shared
// `*header_bytes`, so the whole-header bound also covers the first line. The '\r' is dropped so
// that the writer's CRLF lines compare equal to "EndHeader". The per-line bound counts only the
// kept characters. End of file inside the header throws.
std::string QZDFile::read_line(u64* header_bytes) {
    std::string line;
    for (;;) {
        u8 c;
        if (qm_file_read(&file, &c, 1) != 1) digits::throw_errno("Unexpected End of File", path);
        if (++*header_bytes > max_header_bytes) format_error("The header is too long.", path);
        if (c == '\n') return line;
        if (c == '\r') continue;
        if (line.size() >= max_header_line) format_error("A header line is too long.", path);
        line.push_back(static_cast<char>(c));
    }
}

// Move-assigning a default `QZDFile` clears every field. A header that lacks a key then leaves the
// default value, not the value from a previously opened file.
void QZDFile::open(std::wstring path_) {
    close();
    *this = QZDFile();
    path = std::move(path_);
    if (qm_file_try_open_read(nullptr, &file, path.c_str()))
        digits::throw_errno("Unable to open file.", path);
    // Any failure below closes the file before rethrowing, so a failed `open` leaves the object
    // closed.
    try {
        // The first line names the format; it is not examined.
        u64 header_bytes = 0;
        // This loop skips the first line. Its bytes count toward `header_bytes`, and the later
        // check that the NUL lies past "EndHeader" depends on that count.
        for (;;) {
            u8 c;
            if (qm_file_read(&file, &c, 1) != 1) {
                qm_print_errno();
                digits::throw_errno("Invalid File Format", path);
            }
            if (++header_bytes > max_header_line) format_error("The first line is too long.", path);
            if (c == '\n') break;
        }
        // Blank lines, which the writer puts between entries, are skipped. Unknown keys are
        // ignored, and a repeated key overwrites the earlier value. Reaching end of file before
        // "EndHeader" throws inside `read_line`.
        for (;;) {
            const std::string line = read_line(&header_bytes);
            if (line.empty()) continue;
            if (line == "EndHeader") break;
            // The key is everything before the first tab. For example, "Base:\t10" gives key
            // "Base:" and value "10". A line with no tab becomes a key with an empty value; for
            // "TotalDigits:" that empty value then throws in `parse_number`.
            const size_t tab = line.find('\t');
            const std::string key = line.substr(0, tab);
            const std::string value =
                tab == std::string::npos ? std::string() : line.substr(tab + 1);
            if (key == "FileVersion:") {
                file_version = value;
            } else if (key == "Base:") {
                // An empty "Base:" becomes 0. The radix check further down then rejects it as
                // unsupported.
                const u64 r = value.empty() ? 0 : parse_number(value, "Base:", path);
                // The radix field is a u32, so a larger number is rejected here instead of being
                // truncated by the cast.
                if (r > 0xFFFFFFFFu)
                    format_error("Number too large in the header line Base:", path);
                radix = static_cast<u32>(r);
            } else if (key == "FirstDigits:") {
                first_digits = value;
            } else if (key == "TotalDigits:") {
                total_digits = parse_number(value, "TotalDigits:", path);
            } else if (key == "Blocksize:") {
                digits_per_file = parse_number(value, "Blocksize:", path);
            } else if (key == "BlockID:") {
                file_id = parse_number(value, "BlockID:", path);
            }
        }

        // The body starts after the first NUL, which must follow the
        // "EndHeader" line.
        qm_file_seek(&file, 0);
        // This is a second scan from byte 0. `data_offset` counts every byte up to and including
        // the first NUL, so it ends as the offset of the first body word. For the writer's header,
        // the "\r\n" and NUL after "EndHeader\r\n" make it 3 more than `header_bytes`.
        data_offset = 0;
        for (;;) {
            u8 c;
            if (qm_file_read(&file, &c, 1) != 1)
                throw qm_exception::from_errno(errno, nullptr, "Error Reading File");
            ++data_offset;
            if (c == 0) break;
            // The NUL scan has its own bound, so a file with no NUL near its start fails here
            // instead of being scanned to the end.
            if (data_offset > max_header_bytes) format_error("The header is too long.", path);
        }
        // A NUL that appears inside or before the "EndHeader" line is found earlier by this scan
        // than the line reader reached. In that case `data_offset` is not greater than
        // `header_bytes`, and the file is rejected.
        if (data_offset <= header_bytes)
            format_error("The header ends before \"EndHeader\".", path);

        // Only the two listed version strings are accepted; a missing "FileVersion:" line is
        // reported separately.
        if (file_version.empty())
            throw qm_exception(qzd_code_format, "No version # found.", {}, path);
        if (file_version != "1.0.0" && file_version != "1.1.0")
            throw qm_exception(qzd_code_format,
                               "This .qzd file is of a later format version.\nThis version of the "
                               "NumeralKit is unable to view this file.",
                               {}, path);
        // This check also guarantees `digits_per_file` is nonzero. The ceiling divisions below and
        // the reader's `pos / digits_per_file` rely on that.
        if (digits_per_file < 100) digits::throw_text(qzd_code_format, "Invalid Digits per File");
        if (radix != 10 && radix != 16) digits::throw_text(qzd_code_radix, "Unsupported Radix");
        // 19 decimal digits fit a u64 because 10^19 - 1 < 2^64. 16 hex digits are exactly 64 bits.
        digits_per_word = radix == 10 ? 19 : 16;
        const u64 w = digits_per_word;

        // A nonzero TotalDigits smaller than Blocksize shrinks the per-file count. For example,
        // Blocksize 1000 with TotalDigits 250 gives 250, which can be below the 100 checked above.
        if (total_digits != 0 && digits_per_file > total_digits) digits_per_file = total_digits;
        u64 start, end;
        // `start` is the file's first digit and `end` is one past its last. `end` is marked as
        // overflowing whenever `start` already did.
        const bool start_overflows = __builtin_mul_overflow(digits_per_file, file_id, &start);
        const bool end_overflows =
            start_overflows || __builtin_add_overflow(start, digits_per_file, &end);
        // A TotalDigits of 0 means no total was recorded, so the file must hold a full block. For
        // example, 1000 digits with w = 19 gives (999)/19 + 1 = 53 words.
        if (total_digits == 0) {
            if (end_overflows)
                format_error("The file's digits lie beyond 2^64 digits (BlockID too large).", path);
            words_in_this_file = (digits_per_file - 1) / w + 1;
        } else {
            // With a known total, the file must start below it. The error message shows ~0 for any
            // bound that overflowed.
            if (start_overflows || total_digits <= start) {
                const u64 s = start_overflows ? ~u64(0) : start;
                const u64 e = end_overflows ? ~u64(0) : end;
                digits::throw_text(
                    qzd_code_range,
                    "This file is out of range.\nStart:        " + digits::u64_text(s) +
                        "\nEnd:          " + digits::u64_text(e) +
                        "\nTotal Digits: " + digits::u64_text(total_digits) + "\n");
            }
            // The file's digits stop at the total if that comes first. With an overflowed `end`,
            // the total, which is below 2^64, is the bound. For example, total 2500, 1000 digits
            // per file and BlockID 2 give start 2000 and last 2500, so (499)/19 + 1 = 27 words.
            const u64 last = end_overflows ? total_digits : std::min(end, total_digits);
            words_in_this_file = (last - start - 1) / w + 1;
        }

        // The body must hold exactly the words the header describes.
        struct stat st;
        // `fstat` on the descriptor behind the stdio stream gives the file size without moving the
        // read position.
        if (fstat(fileno(file.fp), &st) != 0)
            throw qm_exception::from_errno(errno, nullptr, "Error Reading File");
        const u64 size = static_cast<u64>(st.st_size);
        // The body is whatever follows the header. This is 0 if the file is somehow shorter than
        // `data_offset`.
        const u64 body = size - std::min(size, data_offset);
        // The first test keeps `data_offset + 8 * words_in_this_file` within 64 bits. Only after
        // that is the size comparison exact.
        if (words_in_this_file > (~u64(0) - data_offset) / 8 || body < 8 * words_in_this_file)
            throw qm_exception(qzd_code_inconsistent, "Corrupt or inconsistent file",
                               "The file is truncated: its header describes " +
                                   digits::u64_text(words_in_this_file) +
                                   " words, its body holds " + digits::u64_text(body / 8) + ".",
                               path);
        // Trailing bytes are rejected as well, so the body size must equal the described words
        // exactly.
        if (body != 8 * words_in_this_file)
            throw qm_exception(qzd_code_inconsistent, "Corrupt or inconsistent file",
                               "The file holds " + digits::u64_text(body - 8 * words_in_this_file) +
                                   " bytes past the words its header describes.",
                               path);
    } catch (...) {
        close();
        throw;
    }
}

// Hex words use all 64 bits, so every value is valid and only radix 10 needs a check. One bad word
// anywhere in the range throws for the whole read.
void QZDFile::check_words(const u64* words, u64 n) const {
    if (radix != 10) return;
    for (u64 i = 0; i < n; ++i)
        if (words[i] >= ten_19)
            throw qm_exception(qzd_code_inconsistent, "Corrupt or inconsistent file",
                               "A word of the body is not a 19-digit decimal number.", path);
}

void QZDFile::read_words(u64 pos, u64* out, u64 n) {
    // The bounds test is written as `n <= words` and `pos <= words - n`, so `pos + n` is never
    // computed and cannot wrap. For example, with 27 words, `pos` 20 and `n` 7 passes, but `n` 8
    // fails.
    if (n <= words_in_this_file && pos <= words_in_this_file - n) {
        // Word `pos` lies 8 bytes per word past the header. A short read throws instead of
        // returning partial data.
        qm_file_seek(&file, data_offset + 8 * pos);
        if (qm_file_read(&file, out, 8 * n) != 8 * n)
            throw qm_exception::from_errno(errno, nullptr, "Error Reading File");
        check_words(out, n);
        return;
    }
    qm_print_error("Internal Error: Read out of Bounds");
    digits::throw_text(qzd_code_range, "QZDFile::read_words(qm_fL pos,qm_u64 *T,qm_pL L)\n"
                                       "Read out of bounds.\nRequested Range: " +
                                           digits::u64_text(pos) + " - " +
                                           digits::u64_text(pos + n) + "\nAvailable Range: 0 - " +
                                           digits::u64_text(words_in_this_file));
}

// `pos` is a digit index across the whole set, not within this file. `buffer` is the caller's
// scratch space of L words. `unpacker` turns words into `digits_per_word` bytes each. Exactly
// `count` bytes are written to `out`.
void QZDFile::read_chars(u64 pos, u8* out, u64 count, u64* buffer, u64 L, qzd_unpacker unpacker) {
    // L must be at least 1 because `chunk` is taken as a minimum with L. A zero chunk would stop
    // the loop from advancing.
    QM_ASSERT(L >= 1);
    if (count == 0) return;
    const u64 w = digits_per_word;
    const u64 start = digits_per_file * file_id; // checked at open
    // These end bounds repeat the computation in `open`: `end` saturates if it overflows and is
    // then clamped to a known total.
    u64 end = start + digits_per_file;
    if (end < start) end = ~u64(0);
    if (total_digits != 0 && total_digits < end) end = total_digits;
    // The range test again avoids computing `pos + count`. A request must lie wholly inside this
    // file's digits.
    if (pos < start || pos >= end || count > end - pos)
        digits::throw_text(qzd_code_range, "void QZDFile::read_chars()\nRead out of bounds.\n"
                                           "Requested Range: " +
                                               digits::u64_text(pos) + " - " +
                                               digits::u64_text(pos + count) +
                                               "\nAvailable Range: " + digits::u64_text(start) +
                                               " - " + digits::u64_text(end));
    // `r` is the offset within the file, `a` is the first word, `b` is one past the last word, `s`
    // is the number of digits to skip in word `a`, and `t` is the number of digits used from word
    // b-1 (1 to w). For example, with w = 19, r = 30 and count = 50: a = 1, b = 5, s = 11, t = 4.
    const u64 r = pos - start;
    const u64 a = r / w;
    const u64 b = (r + count - 1) / w + 1;
    const u64 s = r - a * w;
    const u64 t = (r + count) - (b - 1) * w;
    // This holds one word's digits; 19 is the larger of the two word widths.
    u8 one[19];
    u64 word;
    // When both ends fall in one word, t - s digits are copied. For example, r = 5, count = 3
    // gives a = 0, b = 1, s = 5, t = 8, so 3 digits.
    if (b - a == 1) {
        read_words(a, &word, 1);
        unpacker(one, &word, 1);
        std::memcpy(out, one + s, t - s);
        return;
    }
    // Whole words go straight into out; a partly used first or last word
    // passes through the one-word temporary.
    const u64 full_end = t < w ? b - 1 : b;
    // `cur` is the word index of `buffer[0]`, `chunk` is how many words the buffer holds now, and
    // `idx` is the next unconsumed buffer slot.
    u64 cur = a, chunk = std::min(b - a, L), idx = 0;
    read_words(cur, buffer, chunk);
    if (s > 0) {
        unpacker(one, buffer, 1);
        std::memcpy(out, one + s, w - s);
        out += w - s;
        idx = 1;
    }
    for (;;) {
        // Whole words are unpacked only up to `full_end` and the end of the loaded chunk. Taking
        // the example above with L = 2: word 1 gives 8 digits, then word 2 and word 3 give 19
        // each, and word 4 gives 4, for 50 in total.
        const u64 stop = std::min(cur + chunk, full_end);
        if (stop > cur + idx) {
            const u64 k = stop - (cur + idx);
            unpacker(out, buffer + idx, k);
            out += k * w;
            idx += k;
        }
        // The partial last word is handled only when it is already loaded. Otherwise a refill
        // brings it in as the chunk's first word, and this test is met on the next pass.
        if (cur + idx == b - 1 && t < w && idx < chunk) {
            unpacker(one, buffer + idx, 1);
            std::memcpy(out, one, t);
            return;
        }
        if (cur + idx >= b) return;
        // The next chunk starts right after the current one and never reaches past `b`.
        cur += chunk;
        chunk = std::min(b - cur, L);
        idx = 0;
        read_words(cur, buffer, chunk);
    }
}

// This dumps the path and each parsed header field, one per line, including the derived word count
// and body offset.
void QZDFile::print() const {
    qm_print_w(path);
    qm_print("\nfile_version:       ");
    qm_print(file_version);
    qm_print("\nradix:              ");
    qm_print_u64(radix);
    qm_print("\nfirst_digits:       ");
    qm_print(first_digits);
    qm_print("\ntotal_digits:       ");
    qm_print_u64(total_digits);
    qm_print("\ndigits_per_file:    ");
    qm_print_u64(digits_per_file);
    qm_print("\nfile_id:            ");
    qm_print_u64(file_id);
    qm_print("\ndigits_per_word:    ");
    qm_print_u64(digits_per_word);
    qm_print("\nwords_in_this_file: ");
    qm_print_u64(words_in_this_file);
    qm_print("\ndata_offset:        ");
    qm_print_u64(data_offset);
    qm_print("\n");
}
