// The record of a saved number in a frame's text, as the replay and the
// check of a loaded checkpoint read it: the bare name line, then "    file:"
// TAB the name, and B, T, exp, L, AL, sign and hash, one per line, read by
// position.
#pragma once
#include <string>

#include "support/types.h"

namespace checkpoint {

// The key of a record's second line, which names the number's file.
inline constexpr wchar_t record_file_key[] = L"    file:\t";
inline constexpr u64 record_file_key_length = sizeof record_file_key / sizeof(wchar_t) - 1;

struct number_record {
    std::wstring name;
    i64 B = 0, T = 0, exp = 0, L = 0, AL = 0, sign = 0, hash = 0;
};

// True when the line at pos (a line start) is a record's "    file:" line.
bool is_record_file_line(const wchar_t* pos);
// Reads the record whose "    file:" line starts at pos and returns the
// position after its last line. The text stops as the text primitives do
// (cpr_text.h) when a line is missing or malformed.
const wchar_t* read_number_record(const wchar_t* pos, number_record& out);

} // namespace checkpoint
