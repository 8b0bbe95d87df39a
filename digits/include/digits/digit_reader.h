// Digit readers: random and sequential access to the fraction digits of the
// program's own digit files, a text file (".txt") or a set of compressed
// files (".qzd"), as characters ('0'..'9', 'a'..'f') or raw digit values.
//
// Stream positions count fraction digits from 0, the first digit after the
// point. Sequential access (set_pos, next_digits) goes through a 64 MiB
// digit buffer refilled by one read per reload; a compressed reader keeps one
// member file of its set open and never crosses a file boundary in a reload.
#pragma once
#include <string>
#include <vector>

#include "digits/qzd_file.h"
#include "support/file.h"
#include "support/types.h"

namespace NumeralKit {

class DigitReader {
  public:
    virtual ~DigitReader();
    virtual void print() = 0;
    virtual u32 get_radix() = 0;
    // Fraction digits available; 0 when the source does not state it.
    virtual u64 get_digits() = 0;
    // Raw values or characters as output; empties the buffer.
    virtual void set_raw(bool raw) = 0;
    // Whether the digits [start, end) can be read.
    virtual bool check_range(u64 start, u64 end) = 0;
    // The leading text: integer part, point and first digits.
    virtual std::string get_first_digits(u64 n) = 0;
    // count digits from stream position pos into out.
    virtual void read(u64 pos, u8* out, u64 count) = 0;
    // Refills the digit buffer from the iterator position.
    virtual void reload();

    void set_pos(u64 pos);
    void clear_buffer();
    void next_digits(u8* out, u64 count);

  protected:
    DigitReader() = default;
    DigitReader(const DigitReader&) = delete;
    DigitReader& operator=(const DigitReader&) = delete;
    void make_buffer();
    // The two iterator lines of print.
    void print_iterators() const;

    u8* buffer = nullptr;
    u64 buffer_L = 0;
    u64 iterator_file_offset = 0;
    u64 iterator_buffer_offset = 0;
};

class TextReader final : public DigitReader {
  public:
    // radix 0: detected from the file's first 64 bytes (the reader then
    // starts with character output until set_raw(true)).
    TextReader(const std::wstring& path, bool raw, u32 radix);
    ~TextReader() override;

    void print() override;
    u32 get_radix() override { return Radix; }
    u64 get_digits() override { return digits_in_file; }
    void set_raw(bool raw) override;
    bool check_range(u64 start, u64 end) override;
    std::string get_first_digits(u64 n) override;
    void read(u64 pos, u8* out, u64 count) override;

  private:
    void set_radix(u32 r);
    void detect_radix();
    void locate_point();

    std::wstring path;
    qm_file file;
    u32 Radix = 0;
    int (*converter)(u8*, u64) = nullptr;
    u64 decimal_place_offset = 0;
    u64 digits_in_file = 0;
};

class QZDReader final : public DigitReader {
  public:
    // Opens the given member of a set; buffer_bytes (>= 4096) is the word
    // buffer through which file words are read.
    QZDReader(const std::wstring& path, bool raw, u64 buffer_bytes);
    ~QZDReader() override;

    void print() override;
    u32 get_radix() override { return Radix; }
    u64 get_digits() override { return total_digits; }
    void set_raw(bool raw) override;
    bool check_range(u64 start, u64 end) override;
    std::string get_first_digits(u64 n) override;
    void read(u64 pos, u8* out, u64 count) override;
    void reload() override;

    // A further directory to search for the members of the set.
    void add_search_path(std::wstring directory);
    const std::wstring& get_name() const { return Name; }
    u64 get_digits_per_file() const { return digits_per_file; }
    u64 get_search_path_count() const { return search_paths.size(); }
    void print_search_paths() const;

  private:
    void open_file(u64 i);
    void check_file_header(const std::wstring& path, u64 i);

    std::wstring Name;
    u64 max_id_length = 0;
    std::vector<std::wstring> search_paths;
    u32 Radix = 0;
    qzd_unpacker unpacker = nullptr;
    u64 digits_per_word = 0;
    std::string first_digits;
    u64 total_digits = 0;
    u64 digits_per_file = 0;
    u64 blocks_per_file = 0;
    QZDFile current;
    u64* words = nullptr;
    u64 bin_buffer_L = 0;
};

// A reader chosen by the path's extension (".txt" or ".qzd", exactly),
// owned by the caller.
DigitReader* open_reader(const std::wstring& path, bool raw, u64 buffer_bytes);

} // namespace NumeralKit
