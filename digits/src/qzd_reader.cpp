// The compressed digit set reader: members are found by the shared name
// prefix and the file number (with or without leading zeros) in the search
// paths, checked against the first member opened, and read one at a time.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "arith/digits.h"
#include "digits/digit_reader.h"
#include "digits/internal/file_errors.h"
#include "support/raid_file.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/heap.h"

namespace NumeralKit {

namespace {

constexpr u64 min_buffer_bytes = 4096;

// This counts the decimal digits of x; for example, 123 gives 3.
u64 decimal_length(u64 x) {
    return digits::u64_text(x).size();
}

bool ends_with_separator(const std::wstring& s) {
    return !s.empty() && (s.back() == L'/' || s.back() == L'\\');
}

} // namespace

// The opened path is split into its folder (the first search path), `Name` (the stem without
// trailing digits) and `max_id_length` (the count of those digits). For example, "d/Pi - 007.qzd"
// gives "d/", "Pi - " and 3. The file's header then fixes the set-wide values.
QZDReader::QZDReader(const std::wstring& path, bool raw, u64 buffer_bytes) {
    if (buffer_bytes < min_buffer_bytes)
        digits::throw_text(qzd_code_parameter, "Requested buffer size is too small.");
    // The name must at least contain ".qzd".
    if (path.size() < 4) throw qm_exception(qzd_code_format, "File name is too short.", {}, path);
    if (path.compare(path.size() - 4, 4, L".qzd") != 0)
        digits::throw_text(qzd_code_extension, "Invalid Extension");
    const size_t cut = path.find_last_of(L"/\\");
    const size_t name_start = cut == std::wstring::npos ? 0 : cut + 1;
    search_paths.push_back(path.substr(0, name_start));
    std::wstring stem = path.substr(name_start, path.size() - 4 - name_start);
    size_t digits_start = stem.size();
    while (digits_start > 0 && stem[digits_start - 1] >= L'0' && stem[digits_start - 1] <= L'9')
        --digits_start;
    max_id_length = stem.size() - digits_start;
    Name = stem.substr(0, digits_start);

    current.open(path);
    Radix = current.radix;
    digits_per_word = current.digits_per_word;
    first_digits = current.first_digits;
    total_digits = current.total_digits;
    digits_per_file = current.digits_per_file;
    // This is the ceiling of `digits_per_file / digits_per_word`, the word count of a full file.
    blocks_per_file = (digits_per_file - 1) / digits_per_word + 1;
    set_raw(raw);
    // The scratch buffer holds `buffer_bytes / 8` words and is handed to `read_chars` as its L.
    bin_buffer_L = buffer_bytes / 8;
    words = static_cast<u64*>(qm_heap_alloc(nullptr, bin_buffer_L * 8, 16));
}

QZDReader::~QZDReader() {
    qm_free(words);
}

// The unpacker is chosen by radix and by raw versus text output. The buffer is cleared before
// switching unpackers.
void QZDReader::set_raw(bool raw) {
    clear_buffer();
    if (Radix == 10)
        unpacker = raw ? CVN_u64_to_raw_r10 : CVN_u64_to_str_r10;
    else if (Radix == 16)
        unpacker = raw ? CVN_u64_to_raw_r16 : CVN_u64_to_str_r16;
}

void QZDReader::add_search_path(std::wstring directory) {
    // A separator is added so that `dir + Name` forms a path.
    if (!directory.empty() && !ends_with_separator(directory)) directory += L'/';
    search_paths.push_back(std::move(directory));
}

// Candidates are tried in each search path in turn, from the unpadded number up to the longest
// width seen. For example, with i = 7 and `max_id_length` 3, it tries "Name7", "Name07" and
// "Name007". The first existing candidate is checked; a mismatch throws without trying the others.
void QZDReader::open_file(u64 i) {
    if (current.is_open() && current.file_id == i) return;
    const std::string number = digits::u64_text(i);
    const u64 longest = std::max<u64>(number.size(), max_id_length);
    for (const std::wstring& dir : search_paths) {
        for (u64 k = number.size(); k <= longest; ++k) {
            const std::wstring candidate =
                dir + Name + std::wstring(k - number.size(), L'0') + raid::widen(number) + L".qzd";
            if (qm_file_exists(candidate.c_str())) {
                check_file_header(candidate, i);
                return;
            }
        }
    }
    digits::throw_text(qzd_code_missing, "Unable to open file #" + number);
}

// The candidate is opened into a local object, so `current` is replaced only if every check
// passes. The first nonzero TotalDigits seen becomes the set's total.
void QZDReader::check_file_header(const std::wstring& path, u64 i) {
    QZDFile f;
    f.open(path);
    if (f.file_version != current.file_version)
        digits::throw_text(qzd_code_inconsistent, "File version does not match.");
    if (f.radix != current.radix)
        digits::throw_text(qzd_code_inconsistent, "Radix does not match.");
    if (f.digits_per_file != current.digits_per_file)
        digits::throw_text(qzd_code_inconsistent, "Digits per file does not match.");
    if (f.digits_per_word != current.digits_per_word)
        digits::throw_text(qzd_code_inconsistent, "Digits per word does not match.");
    if (total_digits == 0)
        total_digits = f.total_digits;
    else if (f.total_digits != 0 && f.total_digits != total_digits)
        digits::throw_text(qzd_code_inconsistent, "Total digit does not match.");
    // Remembering the widest number found lets later lookups try padded names that wide.
    max_id_length = std::max(max_id_length, decimal_length(i));
    current = std::move(f);
}

void QZDReader::read(u64 pos, u8* out, u64 count) {
    if (count == 0) return;
    // The range test avoids computing `pos + count`. With no known total, no bound is applied
    // here.
    if (total_digits != 0 && (pos > total_digits || count > total_digits - pos))
        digits::throw_text(qzd_code_range, "Out of range.");
    while (count > 0) {
        const u64 f = pos / digits_per_file;
        // Each pass reads only up to the end of the file that holds `pos`, then moves on to the
        // next file.
        const u64 file_end = pos - pos % digits_per_file + digits_per_file;
        const u64 part =
            file_end < pos ? count : std::min(count, file_end - pos); // no end past 2^64
        open_file(f);
        current.read_chars(pos, out, part, words, bin_buffer_L, unpacker);
        pos += part;
        out += part;
        count -= part;
    }
}

// Digits fill the tail of the buffer so they always end at `buffer_L`. The read stops at the
// buffer size, the file end or the total. For example, with `buffer_L` 1000, `pos` 1950 and 2000
// digits per file, the length is 50 and the offset is 950.
void QZDReader::reload() {
    make_buffer();
    clear_buffer();
    const u64 pos = iterator_file_offset;
    if (total_digits != 0 && total_digits <= pos)
        digits::throw_text(qzd_code_no_more,
                           "No more digits left: " + digits::u64_text(total_digits));
    u64 end = pos + buffer_L < pos ? ~u64(0) : pos + buffer_L;
    const u64 file_end = pos - pos % digits_per_file + digits_per_file;
    if (file_end > pos) end = std::min(end, file_end);
    if (total_digits != 0) end = std::min(end, total_digits);
    open_file(pos / digits_per_file);
    const u64 length = end - pos;
    const u64 offset = buffer_L - length;
    read(pos, buffer + offset, length);
    iterator_buffer_offset = offset;
}

// Files a to b-1 cover [start, end). For example, with 1000 digits per file, start 1500 and end
// 3000 give files 1 and 2. Missing or unreadable files are listed and give false. If the known
// total is shorter than `end`, the check stops at the first failure.
bool QZDReader::check_range(u64 start, u64 end) {
    const u64 a = start / digits_per_file;
    const u64 b = end / digits_per_file + (end % digits_per_file != 0);
    if (a >= b) return true;
    bool all = true;
    for (u64 f = a; f < b; ++f) {
        try {
            open_file(f);
        } catch (const qm_exception& e) {
            if (e.code == qzd_code_inconsistent) qm_print_error("Corrupt or inconsistent file:\n");
            if (total_digits != 0 && end > total_digits) {
                qm_print_error("This digit stream does not have enough digits.\n");
                return false;
            }
            if (all) qm_print_error("The following needed files are missing or inaccessible:\n");
            all = false;
            qm_print_w(Name + raid::widen(digits::u64_text(f)) + L".qzd");
            qm_print("\n");
        }
    }
    return all;
}

// The position argument is ignored: every position gets the set's header value.
std::string QZDReader::get_first_digits(u64) {
    return first_digits;
}

void QZDReader::print_search_paths() const {
    for (const std::wstring& p : search_paths) {
        qm_print("    ");
        qm_print_w(p);
        qm_print("\n");
    }
}

void QZDReader::print() {
    qm_print("Name:   ");
    qm_print_w(Name);
    qm_print("\nmax_id_length:      ");
    qm_print_u64(max_id_length);
    qm_print("\nSearch Paths:\n");
    print_search_paths();
    qm_print("Radix:              ");
    qm_print_u64(Radix);
    qm_print("\ndigits_per_word:    ");
    qm_print_u64(digits_per_word);
    qm_print("\nfirst_digits:       ");
    qm_print(first_digits);
    qm_print("\ntotal_digits:       ");
    qm_print_u64(total_digits);
    qm_print("\ndigits_per_file:    ");
    qm_print_u64(digits_per_file);
    qm_print("\nblocks_per_file:    ");
    qm_print_u64(blocks_per_file);
    qm_print("\nbin_buffer_L:       ");
    qm_print_u64(bin_buffer_L);
    qm_print("\nbuffer_L:           ");
    qm_print_u64(buffer_L);
    qm_print("\n");
    print_iterators();
}

} // namespace NumeralKit
