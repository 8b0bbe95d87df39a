// The text of a checkpoint: how its lines are written and read back.
//
// A checkpoint is one wide text cut into sections. A section begins with a
// header (CR LF, a rule of 64 "=", CR LF, "==> ", its title, CR LF, CR LF)
// and holds lines of a key, a TAB, a value and CR LF. Integers are signed
// decimal ("%ld": unsigned values of 2^63 and more appear negative, all ones
// as "-1"; doubles as their 64-bit pattern). Reads never look at the keys:
// values are taken by position, one per line.
//
// "=" and "*" are structural ("=" begins a section's rule, "*" the end
// marker), and a line ends at LF, so no title or value may hold "=", "*", CR
// or LF: writing one is a fatal stop (values are refused where they are
// entered; this is the backstop).
//
// Positions are pointers into a NUL-terminated text; null means "none".
// Running into the terminating NUL where a character was expected is the
// fatal stop "Unexpected end of string.".
#pragma once
#include <string>

#include "support/types.h"

// The rule of a section header: 64 "=".
inline constexpr u64 qzg_CPR_rule_length = 64;

// Appends CR LF, the rule, CR LF, "==> ", the title, CR LF, CR LF.
void qzg_CPR_write_header(std::wstring& text, const wchar_t* title);
// Appends key, TAB, value, CR LF.
void qzg_CPR_write_field(std::wstring& text, const wchar_t* key, const std::wstring& value);
// Appends key, TAB, the value in signed decimal, CR LF.
void qzg_CPR_write_field_i64(std::wstring& text, const wchar_t* key, i64 value);

// From pos: null when a "*" comes first (no further section); at the first
// "=" skips the rule, title and blank lines and returns the section's body.
const wchar_t* qzg_CPR_skip_to_section(const wchar_t* pos);
// Past the next TAB, an optional "-" and decimal digits up to LF (CR
// ignored); returns the position after the LF. A line without TAB is the
// stop "Unexpected end of line.", any other character "Invalid Digit.". The
// value wraps modulo 2^64 as it accumulates.
const wchar_t* qzg_CPR_parse_int(const wchar_t* pos, i64* out);
// Past the next TAB, every character up to LF but CR; returns the position
// after the LF, or null when a "*" ends the value first.
const wchar_t* qzg_CPR_parse_string(const wchar_t* pos, std::wstring& out);
// Appends the next section (from its first "=" to the "=" or "*" that
// follows its rule and title) to out and returns the position of that "="
// or "*"; null when a "*" comes before any "=".
const wchar_t* qzg_CPR_cut_section(const wchar_t* pos, std::wstring& out);

namespace checkpoint {

// The position just past the next LF (a line skipped unread).
const wchar_t* skip_line(const wchar_t* pos);

// True when the text holds none of "=", "*", CR, LF.
bool value_text_ok(const std::wstring& text);
// The backstop: the fatal stop naming the value when it holds one of them.
void require_value_text(const std::wstring& text);

// A loaded checkpoint is input: its hash catches accidents, not edits, so
// every value is checked before it is used. The stop for a value outside what
// the program accepts there: "Value out of range - Checkpoint corrupted.",
// then the key, the value and what is accepted.
[[noreturn]] void invalid_value(const char* key, i64 value, const std::string& accepted);
// The stop above unless lo <= value <= hi (accepted: "lo to hi").
void require_range(const char* key, i64 value, i64 lo, i64 hi);
// The same stop for a text value (a path); its control characters are shown
// as "?".
[[noreturn]] void invalid_text(const char* key, const std::wstring& value,
                               const std::string& accepted);

} // namespace checkpoint
