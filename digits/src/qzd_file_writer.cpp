// Writing one compressed digit file: the header in one write, whole words
// packed straight from the caller's digits through its buffer, a one-word
// partial buffer only at the edges of a call or of the file, and the
// TotalDigits field patched in place when the file closes before it is full.
#include <cinttypes>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include "arith/digits.h"
#include "digits/internal/file_errors.h"
#include "digits/qzd_file.h"
#include "support/contract.h"
#include "support/fatal.h"

namespace {

// Twenty characters are reserved for TotalDigits because any u64 has at most 20 decimal digits.
// That lets `close` overwrite the field in place without moving the body. Until then the field
// parses as 0, which `QZDFile::open` treats as a file without a recorded total.
constexpr char total_zero[] = "00000000000000000000";

} // namespace

QZDFileWriter::QZDFileWriter(std::wstring path_, const std::string& first_digits, u64 blocksize_,
                             u64 block_id_, u32 radix_, bool keep_temporary_,
                             const std::wstring& run_folder)
    : path(std::move(path_)), keep_temporary(keep_temporary_), radix(radix_), blocksize(blocksize_),
      block_id(block_id_) {
    // `blocksize` must be at least 1 for the `(blocksize - 1)` in the word count below.
    QM_ASSERT(blocksize >= 1);
    char number[32];
    // The header uses CRLF lines with blank lines between entries, followed by "EndHeader", a
    // blank line and a NUL. This is the layout `QZDFile::open` parses, and it puts the NUL after
    // the "EndHeader" line as the reader requires.
    std::string header = "#Compressed Digit File\r\n\r\n";
    header += "FileVersion:\t1.1.0\r\n\r\n";
    std::snprintf(number, sizeof number, "%d", static_cast<int>(radix));
    header += std::string("Base:\t") + number + "\r\n\r\n";
    header += "FirstDigits:\t" + first_digits + "\r\n\r\n";
    header += "TotalDigits:\t";
    // This records the byte offset where the 20-digit field starts, so `close` can seek straight
    // to it.
    total_digits_offset = header.size();
    header += total_zero;
    header += "\r\n\r\n";
    header += "Blocksize:\t" + digits::u64_text(blocksize) + "\r\n";
    header += "BlockID:\t" + digits::u64_text(block_id) + "\r\n\r\n";
    header += "EndHeader\r\n\r\n";
    header.push_back('\0');

    // Without a run folder, the partial file sits beside `path`. Otherwise it goes into the run
    // folder under the last component of `path`.
    if (run_folder.empty()) {
        target = digits::partial_file(path);
    } else {
        const size_t slash = path.rfind(L'/');
        target = digits::partial_file(path, run_folder,
                                      slash == std::wstring::npos ? path : path.substr(slash + 1));
    }
    target.create(file);
    // A short write abandons the partial file before throwing.
    if (qm_file_write(&file, header.data(), header.size()) != header.size()) fail_write();
    // An unsupported radix abandons the already created file before throwing, so no partial file
    // is left behind.
    if (radix == 10) {
        digits_per_word = 19;
        packer = CVN_raw_to_u64_r10;
    } else if (radix == 16) {
        digits_per_word = 16;
        packer = CVN_raw_to_u64_r16;
    } else {
        abandon();
        digits::throw_text(qzd_code_radix, "Unsupported Radix");
    }
    // This is the number of words a full block needs. For example, blocksize 1000 with w = 19
    // gives 53 words.
    words_in_this_file = (blocksize - 1) / digits_per_word + 1;
}

QZDFileWriter& QZDFileWriter::operator=(QZDFileWriter&& o) {
    if (this == &o) return *this;
    close();
    // A completed file that its owner did not take would be litter.
    target.discard();
    path = std::move(o.path);
    // `o.file` is emptied so that `o`'s destructor cannot close the handle this object took over.
    file = o.file;
    o.file = qm_file{};
    target = std::move(o.target);
    keep_temporary = o.keep_temporary;
    radix = o.radix;
    digits_per_word = o.digits_per_word;
    packer = o.packer;
    words_in_this_file = o.words_in_this_file;
    blocksize = o.blocksize;
    block_id = o.block_id;
    total_digits_offset = o.total_digits_offset;
    words_written = o.words_written;
    digits_written = o.digits_written;
    std::memcpy(partial, o.partial, sizeof partial);
    partial_count = o.partial_count;
    return *this;
}

QZDFileWriter::~QZDFileWriter() {
    // Destroyed by an exception on its way out: an unfinished file is no
    // digit file.
    if (std::uncaught_exceptions() > 0) {
        abandon();
        return;
    }
    // Errors from `close` are printed, not thrown: a destructor that throws while not unwinding
    // would end the program.
    try {
        close();
    } catch (const qm_exception& e) {
        qm_print_exception(e);
    }
    target.discard();
}

void QZDFileWriter::abandon() {
    target.discard(file);
}

// `errno` is saved because `abandon` performs file operations that may change it, and
// `throw_write_error` reports the saved value.
void QZDFileWriter::fail_write() {
    const int err = errno;
    abandon();
    errno = err;
    digits::throw_write_error(path);
}

// The return value is how many digits were taken. It is less than `count` only when the file
// fills, in which case the file is closed and the caller must open the next one. Digits pass one
// at a time through `partial` while it holds pending digits, or when fewer than w remain in the
// call or in the file. For example, with blocksize 1000 and w = 19, the last 12 digits after 988
// take that path.
u64 QZDFileWriter::write_chars(const u8* digits, u64 count, u64* buffer, u64 L) {
    if (!is_open()) digits::throw_text(qzd_code_state, "This file is already closed.");
    if (count == 0) return 0;
    // A file that is full but still open is closed here. It reports 0 digits taken, so the caller
    // moves on to the next file.
    if (digits_written == blocksize) {
        close();
        return 0;
    }
    const u64 w = digits_per_word;
    u64 remaining = count;
    while (digits_written < blocksize) {
        const u64 room = blocksize - digits_written;
        if (partial_count > 0 || remaining < w || room < w) {
            partial[partial_count++] = *digits++;
            --remaining;
            ++digits_written;
            if (partial_count == w) {
                u64 word;
                packer(&word, partial, 1);
                write_words(&word, 1);
                partial_count = 0;
            }
        } else {
            // Only whole words go straight from `digits` through `buffer`, at most L words per
            // pass.
            u64 k = std::min(room, remaining) / w;
            if (k > L) k = L;
            packer(buffer, digits, k);
            write_words(buffer, k);
            digits += k * w;
            remaining -= k * w;
            digits_written += k * w;
        }
        if (remaining == 0) return count;
    }
    close();
    return count - remaining;
}

// This guards against writing more words than the block holds.
void QZDFileWriter::write_words(const u64* words, u64 n) {
    if (n > words_in_this_file - words_written)
        digits::throw_text(qzd_code_state, "Attempted to write beyond the range of this file.");
    if (qm_file_write(&file, words, 8 * n) != 8 * n) fail_write();
    words_written += n;
}

// Unused digit slots are filled with zero bytes before packing, so the last word is still a full
// word.
void QZDFileWriter::flush_partial_word() {
    if (partial_count == 0) return;
    std::memset(partial + partial_count, 0, digits_per_word - partial_count);
    u64 word;
    packer(&word, partial, 1);
    partial_count = 0;
    write_words(&word, 1);
}

void QZDFileWriter::close() {
    if (!is_open()) return;
    try {
        flush_partial_word();
        // Only a short file gets its TotalDigits patched. For example, block 2 of 1000 digits with
        // 500 written gives "00000000000000002500". Full files keep the zeros.
        if (digits_written != blocksize) {
            char total[20];
            format_u64_20(total, block_id * blocksize + digits_written);
            qm_file_seek(&file, total_digits_offset);
            if (qm_file_write(&file, total, 20) != 20) fail_write();
        }
        // The last words reach the disk here; a full disk shows now.
        if (std::fflush(file.fp) != 0) fail_write();
    } catch (...) {
        abandon();
        throw;
    }
    // With `keep_temporary`, the file is completed in its temporary place; otherwise it is
    // published to its target.
    if (keep_temporary)
        target.complete(file);
    else
        target.publish(file);
}

std::string QZDFileWriter::format_u64_20(u64 value) {
    char text[20];
    format_u64_20(text, value);
    return std::string(text, 20);
}

// The value is written right to left as 20 characters with leading zeros and no terminating NUL.
void QZDFileWriter::format_u64_20(char out[20], u64 value) {
    for (int i = 19; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}
