// String builders and conversions.
//
// Three ways to build text: growable buffers from a qm_heap (qm_strbuf,
// qm_wstrbuf), zero-terminated copies and joins allocated from a heap (or from
// malloc through the null heap; release them with qm_free), and the standard
// string classes. Wide characters are 32-bit; 16-bit strings hold UTF-16 code
// units without surrogate handling.
#pragma once
#include <string>

#include "support/heap.h"
#include "support/types.h"

// A growable character buffer, not zero-terminated. Starts at capacity 16 and
// doubles when full; blocks come from the heap given to each operation (null:
// malloc), which must be the same heap for the buffer's whole life.
template <class C> struct qm_basic_strbuf {
    C* data = nullptr;
    u64 length = 0;   // characters in use
    u64 capacity = 0; // characters allocated
};
using qm_strbuf = qm_basic_strbuf<char>;
using qm_wstrbuf = qm_basic_strbuf<wchar_t>;

// Initial capacity of a new buffer, in characters.
constexpr u64 qm_strbuf_initial_capacity = 16;

void qm_strbuf_init(qm_heap* heap, qm_strbuf* b);
void qm_wstrbuf_init(qm_heap* heap, qm_wstrbuf* b);
void qm_strbuf_clear(qm_heap* heap, qm_strbuf* b);
void qm_wstrbuf_clear(qm_heap* heap, qm_wstrbuf* b);
// Hands the block to the caller (qm_free it) and zeroes the buffer. A released
// buffer must be initialised again before the next append (appending to it is
// a fatal invalid-parameters stop).
char* qm_strbuf_release(qm_heap* heap, qm_strbuf* b);
wchar_t* qm_wstrbuf_release(qm_heap* heap, qm_wstrbuf* b);

void qm_strbuf_append_char(qm_heap* heap, qm_strbuf* b, char c);
void qm_wstrbuf_append_char(qm_heap* heap, qm_wstrbuf* b, wchar_t c);
// Narrow text; into a wide buffer each byte is widened with sign extension.
void qm_strbuf_append_cstr(qm_heap* heap, qm_strbuf* b, const char* s);
void qm_wstrbuf_append_cstr(qm_heap* heap, qm_wstrbuf* b, const char* s);
// Wide text; into a narrow buffer each character is cut to its low 8 bits.
void qm_strbuf_append_wcstr(qm_heap* heap, qm_strbuf* b, const wchar_t* s);
void qm_wstrbuf_append_wcstr(qm_heap* heap, qm_wstrbuf* b, const wchar_t* s);
void qm_strbuf_append_u64(qm_heap* heap, qm_strbuf* b, u64 x);
void qm_wstrbuf_append_u64(qm_heap* heap, qm_wstrbuf* b, u64 x);
void qm_strbuf_append_i64(qm_heap* heap, qm_strbuf* b, i64 x);
void qm_wstrbuf_append_i64(qm_heap* heap, qm_wstrbuf* b, i64 x);
// Digits with a "," after every three counted from the right.
void qm_strbuf_append_grouped(qm_heap* heap, qm_strbuf* b, u64 x);
void qm_wstrbuf_append_grouped(qm_heap* heap, qm_wstrbuf* b, u64 x);
// Three decimals, truncated: 2.5 -> "2.500", 0.0004 -> "0.000".
void qm_strbuf_append_f3(qm_heap* heap, qm_strbuf* b, double x);
void qm_wstrbuf_append_f3(qm_heap* heap, qm_wstrbuf* b, double x);
// n decimals, rounded without carrying into the integer part (0.9999 with two
// decimals gives "0.99"); with n = 0 the text ends with the ".".
void qm_wstrbuf_append_fixed(qm_heap* heap, qm_wstrbuf* b, double x, u32 decimals);
// A byte size in the compact format ("1.50 KB", "146 KB", "0.99 MB"); snap
// rounds values just below a round binary size up to it.
void qm_strbuf_append_size(qm_heap* heap, qm_strbuf* b, u64 bytes, bool snap);
void qm_wstrbuf_append_size(qm_heap* heap, qm_wstrbuf* b, u64 bytes, bool snap);
void qm_strbuf_append_bytes(qm_heap* heap, qm_strbuf* b, const void* bytes, u64 n);
// Appends the characters of s up to the delimiter, dropping carriage returns.
// Returns the position after the delimiter, or the position of the
// terminating zero when there is none (so a further call appends nothing).
const char* qm_strbuf_append_field(qm_heap* heap, qm_strbuf* b, const char* s, char delimiter);

// The compact size text on its own.
std::string qm_size_text(u64 bytes, bool snap);

// Heap copies, zero-terminated, from the heap or from malloc (null heap);
// release with qm_free. Allocation failure is a fatal stop.
char* qm_strdup(qm_heap* heap, const char* s);
wchar_t* qm_wcsdup(qm_heap* heap, const wchar_t* s);
wchar_t* qm_str_to_wcs(qm_heap* heap, const char* s); // bytes sign-extended
char* qm_wcs_to_str(qm_heap* heap, const wchar_t* s); // low 8 bits of each character
wchar_t* qm_wcscat_dup(qm_heap* heap, const wchar_t* a, const wchar_t* b);
// dir (null counts as empty), "/" unless dir is empty or ends in "/" or "\",
// then name.
wchar_t* qm_path_join_heap(qm_heap* heap, const wchar_t* dir, const wchar_t* name);
char* qm_strdup_checked(qm_heap* heap, const char* s);
wchar_t* qm_wcsdup_checked(qm_heap* heap, const wchar_t* s);
wchar_t* qm_str_to_wcs_checked(qm_heap* heap, const char* s);
char* qm_wcs_to_str_checked(qm_heap* heap, const wchar_t* s);
wchar_t* qm_wcscat_dup_checked(qm_heap* heap, const wchar_t* a, const wchar_t* b);

// Standard strings.
std::wstring qm_path_join(std::wstring&& dir, const wchar_t* name);
// ASCII conversions: a character above 127 prints the error line and throws a
// qm_exception carrying the same text; the partly built result is discarded.
std::wstring qmb_STR_a_to_w_direct(const std::string& s);
std::string qmb_STR_w_to_a_direct(const std::wstring& s);
std::wstring qm_u16_to_wstring(const std::u16string& s);
std::u16string qm_wstring_to_u16(const std::wstring& s);
// Decimal text with a "," between groups of three digits, counted from the
// least significant end; a leading "-" stays.
std::string qm_u64_to_string_grouped(u64 x);
std::string qm_to_string_grouped(i64 x);
std::wstring qm_to_wstring_grouped(i64 x);

// Small helpers.
u64 qm_strlen(const char* s);
u64 qm_wcslen(const wchar_t* s);
// 1 when the same pointer or equal character by character, else 0.
i32 qm_str_equal(const char* a, const char* b);
i32 qm_wstr_equal(const wchar_t* a, const wchar_t* b);
// Reads decimal digits from the start of s (none gives 0) into *value;
// returns the position of the first non-digit.
const char* qm_parse_u64(const char* s, u64* value);
// The position after the next tab. A terminating zero first is the fatal
// stop "Unexpected end of string.", a line feed first "Unexpected end of line.".
const wchar_t* qm_skip_field(const wchar_t* s);
// (i32)(a * 100000 + 0.5) - (i32)(b * 100000 + 0.5).
i32 qm_compare_fixed5(double a, double b);
// k minus the number of doublings of 2a needed to reach b, never below 0.
i32 qm_depth_reduce(i32 k, u64 a, u64 b);
