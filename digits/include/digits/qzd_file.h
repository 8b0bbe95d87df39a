// The compressed digit file (".qzd"): a text header, one NUL byte, then
// little-endian 64-bit words of 19 decimal or 16 hexadecimal digits, the
// first digit most significant.
//
//   "#Compressed Digit File\r\n\r\n"
//   "FileVersion:\t1.1.0\r\n\r\n"
//   "Base:\t10\r\n\r\n"                    (or 16)
//   "FirstDigits:\t3.14159...\r\n\r\n"     (integer part, point, <= 50 digits)
//   "TotalDigits:\t00000000000000000000\r\n\r\n"   (20 digits; 0 = not stated)
//   "Blocksize:\t1000000\r\n"              (digits per file)
//   "BlockID:\t0\r\n\r\n"                  (the file's number in its set)
//   "EndHeader\r\n\r\n" NUL
//   body: ceil(digits / w) words, w = 19 or 16
//
// File i of a set holds fraction digits [i Blocksize, (i + 1) Blocksize);
// the last file's unused low digits are zero digits. TotalDigits is written
// as 0 and patched when a file is closed before it is full (to the set's
// total for its last file), so full files keep 0. A single-file set has
// Blocksize 2^64 - 1 and always states its total.
//
// The reader refuses anything its writer cannot have produced: a header
// number that is empty, not decimal or beyond 64 bits, a header without its
// end mark, a body whose length differs from the words its header
// describes, and a decimal word of 10^19 or more. Every read is bounded by
// the file's own range and the caller's buffer.
#pragma once
#include <string>

#include "digits/partial_file.h"
#include "support/file.h"
#include "support/types.h"

// Exception codes of the digit files.
inline constexpr i32 qzd_code_parameter = static_cast<i32>(0x80000001);
inline constexpr i32 qzd_code_format = static_cast<i32>(0x80001000);
inline constexpr i32 qzd_code_extension = static_cast<i32>(0x80001002);
inline constexpr i32 qzd_code_radix = static_cast<i32>(0x80001003);
inline constexpr i32 qzd_code_no_point = static_cast<i32>(0x80001005);
inline constexpr i32 qzd_code_digit = static_cast<i32>(0x80001006);
inline constexpr i32 qzd_code_inconsistent = static_cast<i32>(0x80002000);
inline constexpr i32 qzd_code_state = static_cast<i32>(0x80004000);
inline constexpr i32 qzd_code_missing = static_cast<i32>(0x80004002);
inline constexpr i32 qzd_code_range = static_cast<i32>(0x80004008);
inline constexpr i32 qzd_code_no_more = static_cast<i32>(0x80008001);

// Turns n packed words into 19n or 16n raw digits or characters.
using qzd_unpacker = void (*)(u8* out, const u64* words, u64 n);
// Packs the raw digits of n words into n words.
using qzd_packer = void (*)(u64* words, const u8* raw, u64 n);

// One compressed file being written.
class QZDFileWriter {
  public:
    QZDFileWriter() = default;
    // Creates the file (re-attempted until it can be created) and writes its
    // header. Throws "Unsupported Radix" for a radix other than 10 or 16,
    // after the header is written. Blocksize >= 1. The file is written under
    // a temporary name and renamed by close (digits/partial_file.h); a
    // failure removes it. keep_temporary: close leaves the completed, synced
    // file under its temporary name, for the owner to take (take_completed)
    // and put in place. run_folder (not empty): the file is a member of a
    // set written under its final name in that folder of the run's own,
    // which close leaves it in (path still names it in messages).
    QZDFileWriter(std::wstring path, const std::string& first_digits, u64 blocksize, u64 block_id,
                  u32 radix, bool keep_temporary = false, const std::wstring& run_folder = {});
    QZDFileWriter(const QZDFileWriter&) = delete;
    QZDFileWriter& operator=(const QZDFileWriter&) = delete;
    // Closes this file, takes over every field of other and leaves it closed.
    QZDFileWriter& operator=(QZDFileWriter&& other);
    // Closes the file; a failure is printed, not thrown (call close first to
    // see it). While an exception unwinds past it, the unfinished file is
    // removed instead.
    ~QZDFileWriter();

    bool is_open() const { return file.path != nullptr; }
    // Takes raw digits for this file, packing whole words through the
    // caller's buffer of L words, and returns how many it took; closes the
    // file when it is full.
    u64 write_chars(const u8* digits, u64 count, u64* buffer, u64 L);
    void write_words(const u64* words, u64 n);
    void flush_partial_word();
    // Flushes the partial word, patches TotalDigits when the file is not
    // full, closes the stream. Nothing for a closed file.
    void close();
    // The 20-character zero-padded decimal text of value.
    static std::string format_u64_20(u64 value);
    static void format_u64_20(char out[20], u64 value);

    u64 digits_in_file() const { return digits_written; }
    // The file that close completed and left under its temporary name (none
    // without keep_temporary); this writer forgets it.
    digits::partial_file take_completed() { return std::move(target); }
    // Removes the unfinished file.
    void abandon();

  private:
    // Removes the file and throws the write error of errno.
    [[noreturn]] void fail_write();

    std::wstring path;
    qm_file file;
    digits::partial_file target;
    bool keep_temporary = false;
    u32 radix = 0;
    u64 digits_per_word = 0;
    qzd_packer packer = nullptr;
    u64 words_in_this_file = 0;
    u64 blocksize = 0;
    u64 block_id = 0;
    u64 total_digits_offset = 0;
    u64 words_written = 0;
    u64 digits_written = 0;
    u8 partial[20] = {};
    u64 partial_count = 0;
};

// One compressed file opened for reading.
class QZDFile {
  public:
    std::wstring path;
    qm_file file;
    std::string file_version;
    u32 radix = 0;
    std::string first_digits;
    u64 total_digits = 0;    // 0 when the file does not state it
    u64 digits_per_file = 0; // Blocksize, reduced to total_digits when smaller
    u64 file_id = 0;         // BlockID
    u64 digits_per_word = 0;
    u64 words_in_this_file = 0;
    u64 data_offset = 0;

    QZDFile() = default;
    QZDFile(const QZDFile&) = delete;
    QZDFile& operator=(const QZDFile&) = delete;
    QZDFile& operator=(QZDFile&& other);
    ~QZDFile();

    bool is_open() const { return file.path != nullptr; }
    // Opens the file and parses and checks its header and body length.
    void open(std::wstring path);
    // Words [pos, pos + n) of the body.
    void read_words(u64 pos, u64* out, u64 n);
    // Digits [pos, pos + count) of the set (pos counted from the set's
    // first fraction digit; the range must lie in this file), through the
    // caller's buffer of L >= 1 words and the unpacker.
    void read_chars(u64 pos, u8* out, u64 count, u64* buffer, u64 L, qzd_unpacker unpacker);
    void print() const;

  private:
    void close();
    std::string read_line(u64* header_bytes);
    void check_words(const u64* words, u64 n) const;
};
