// Digit writers: the digits of a result, given in pieces as raw digit values
// (0..radix-1, most significant fraction digit first), go to a text digit
// file or to a set of compressed digit files.
//
// Text file: the integer part and the point as the first-digits text gives
// them ("3." for Pi; nothing for an empty text), then one character per
// digit, with no separator, line break or terminator. Compressed set: one
// file of Blocksize 2^64 - 1 in the directory itself, or files of
// digits_per_file digits named "<base> - <i>.qzd" in a subdirectory named
// after the base name (digits/qzd_file.h).
//
// Each file is written under a temporary name of the run's own (a set: in a
// folder of the run's own) and takes its final name only when it is
// complete (digits/partial_file.h): a failed write removes it, and no
// partial file ever carries a digit file's name; a set replaces an earlier
// set of its name whole, in one step.
//
// finish() completes, syncs and closes the files, which stay under the
// run's temporary names (locked and recorded for removal), and reports a
// failure as an exception; publish() then gives them their final names (it
// finishes a writer first that was not finished), discard() removes them.
// So a caller can check the digits between the two and publish only what
// passed. The destructor publishes a writer that was neither published nor
// discarded and prints, rather than throws, what fails then, except while
// an exception unwinds past it: the unfinished files are then removed. A
// write that fails removes every file the writer made. Callers that must
// know that their digits reached the disk call finish() and publish()
// before deleting the writer.
#pragma once
#include <string>
#include <vector>

#include "digits/partial_file.h"
#include "digits/qzd_file.h"
#include "support/file.h"
#include "support/types.h"

namespace NumeralKit {

class DigitWriter {
  public:
    virtual ~DigitWriter();
    // Appends count raw digits (characters for a text writer without
    // converter). A text writer converts the caller's bytes in place.
    virtual void write(u8* digits, u64 count) = 0;
    // Completes, syncs and closes the files under their temporary names;
    // nothing more may be written.
    virtual void finish() = 0;
    // Gives the finished files their final names (finishing them first).
    virtual void publish() = 0;
    // Removes the files; nothing of them takes a final name.
    virtual void discard() = 0;

  protected:
    DigitWriter() = default;
    DigitWriter(const DigitWriter&) = delete;
    DigitWriter& operator=(const DigitWriter&) = delete;

    u8* buffer = nullptr; // character buffer from the general heap, null until used
    u64 capacity = 0;
    u64 appended = 0; // characters appended, a running count
    u64 fill = 0;     // bytes held in the buffer
};

class TextWriter final : public DigitWriter {
  public:
    // Creates the file (re-attempted until it can be created) and writes the
    // first-digits text up to and including its point. raw: the digits
    // given to write are raw values of the radix (10 or 16), else
    // characters (any radix). Throws for a first-digits text without '.' or
    // an unsupported radix with raw input, and for a failed write; the file
    // is removed then.
    TextWriter(const std::wstring& path, const std::string& first_digits, bool raw, u32 radix);
    ~TextWriter() override;

    void write(u8* digits, u64 count) override;
    void finish() override;
    void publish() override;
    void discard() override;
    // The character buffer: flush creates it (64 MiB) on first use, then
    // writes what it holds; append collects characters in it.
    void flush();
    void append(const u8* characters, u64 count);

  private:
    // Removes the file and throws the write error of errno.
    [[noreturn]] void fail_write();

    std::wstring path;
    qm_file file;
    digits::partial_file target;
    void (*converter)(u8*, u64) = nullptr;
    bool published = false; // in place, or discarded
};

// Release operation of a caller's word buffer.
using qzd_release = void (*)(void*);

class QZDWriter final : public DigitWriter {
  public:
    // Throws for a buffer below 4096 bytes or a radix other than 10 or 16.
    // Unless digits_per_file is 2^64 - 1, makes the folder of the run's own
    // in which the set is written (the set's subdirectory is touched only
    // when the set is published). With a null buffer the writer reserves
    // buffer_bytes (rounded down to 8) itself; a caller's buffer is handed
    // to release (when given) at destruction. No file is created yet.
    QZDWriter(std::wstring directory, std::wstring base_name, std::string first_digits,
              u64 digits_per_file, u64 first_file, u32 radix, u64 buffer_bytes, u64* buffer,
              qzd_release release);
    ~QZDWriter() override;

    void write(u8* digits, u64 count) override;
    void finish() override;
    void publish() override;
    void discard() override;
    // The final path of file i of the set.
    std::wstring file_path(u64 i) const;
    // The name of member i of a set: base + " - " + i + ".qzd".
    static std::wstring member_name(const std::wstring& base_name, u64 i);

  private:
    void open_next_file(u64 i);
    void release_buffer();
    // Removes the open member and the completed ones.
    void abandon();
    bool is_set() const;

    std::wstring directory; // with trailing '/', and base name + '/' for a set of files
    std::wstring base_name;
    u32 radix = 0;
    std::string first_digits;
    u64 digits_per_file = 0;
    u64 next_file = 0;
    QZDFileWriter current;
    digits::partial_file single; // the one file, completed (digits_per_file 2^64 - 1)
    digits::partial_set set;     // the run's folder of a set
    bool finished = false;       // every file is complete
    bool published = false;      // ... and in place, or discarded
    u8 buffer_given = 0;
    u64* words = nullptr;
    u64 words_L = 0;
    qzd_release release = nullptr;
};

} // namespace NumeralKit
