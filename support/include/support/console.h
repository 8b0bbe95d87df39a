// Console output and input.
//
// Every user-visible character goes through this layer. By default it writes to
// the process's standard output, honouring the stream's orientation (the front
// end makes stdout wide-oriented at start-up), and reads standard input.
// Tests install a qm_console_sink to capture output and script input without
// touching stdout, which GoogleTest itself writes narrow text to.
//
// End of input at any prompt is a fatal stop ("Unexpected end of input.",
// exit status 1); only the "Press ENTER to continue . . ." prompt of
// qm_pause_exit accepts it as an answer.
#pragma once
#include <cwchar>
#include <string>

#include "support/types.h"

// Where console text goes and where input comes from.
class qm_console_sink {
  public:
    virtual ~qm_console_sink() = default;
    virtual void write(const char* s, size_t n) = 0;      // narrow bytes
    virtual void write_w(const wchar_t* s, size_t n) = 0; // wide characters
    virtual void flush() = 0;
    // Next input character, or WEOF at end of input.
    virtual wint_t read_char() = 0;
};

// Installs a sink (null restores standard output/input); returns the previous
// one (null when it was standard I/O).
qm_console_sink* qm_console_set_sink(qm_console_sink* sink);
qm_console_sink* qm_console_get_sink();

// Text and colour.
void qm_print(const char* text);
void qm_print_w(const wchar_t* text);
void qm_print(const std::string& text);
void qm_print_w(const std::wstring& text);
void qm_color_red(bool bright);
void qm_color_green(bool bright);
void qm_color_yellow(bool bright);
void qm_color_blue(bool bright);
void qm_color_purple(bool bright);
void qm_color_cyan(bool bright);
void qm_color_default();
void qm_color_by_letter(char letter);
void qm_print_g(double x);
void qm_print_f3(double x);
void qm_print_pointer(const void* p);
void qm_print_hex32(const u8 bytes[32]);

// Numbers; each returns the number of characters printed.
u64 qm_print_u64(u64 x);
u64 qm_print_i64(i64 x);
u64 qm_print_u64_width(u64 x, u64 width);
u64 qm_print_i64_width(i64 x, u64 width);
u64 qm_print_u64_grouped(u64 x, u64 width);
u64 qm_print_u32_grouped(u32 x, u64 width);
u64 qm_print_i32_grouped(i32 x, u64 width);

// Arrays: "{a,b,c}\n".
void qm_print_u64_array(const u64* a, u64 n); // n >= 1
void qm_print_u64_list(const u64* a, u64 n);  // n may be 0
void qm_print_u8_array(const u8* a, u64 n);
void qm_print_u32_array(const u32* a, u64 n);
void qm_print_i32_array(const i32* a, u64 n);
void qm_print_i64_array(const i64* a, u64 n);
void qm_print_u32_array_reversed(const u32* a, u64 n);
void qm_print_u64_array_reversed(const u64* a, u64 n);

// Option lines of the settings and report screens.
void qm_print_option(const char* label, const char* value, char color);
void qm_print_option_w(const wchar_t* label, const wchar_t* value, char color);
void qm_print_option_g(const char* label, const char* unit, char color, double x);
void qm_print_option_i(const char* label, u64 x, const char* unit, char color);
void qm_print_option_grouped(const char* label, u64 x, const char* unit, char color);
void qm_print_time_api();
void qm_print_file_api();
void qm_print_thread_api();

// Byte sizes with three significant digits: mode 1 rounds up, mode -1 snaps
// values just below a round binary size, any other mode truncates.
void qm_print_size(u64 bytes, i32 mode);
std::string qm_format_bytes(u64 bytes, i32 mode);
std::wstring qm_format_bytes_w(u64 bytes, i32 mode);

// Input.
//
// Every answer is one whole line (LF, or CR LF as one line end). A number or
// a size is taken only when the whole line, trailing blanks aside, is one: an
// empty line, letters, a sign, a blank in front, "1e6" or "1,000,000" are
// refused with a line that gives the accepted range or form, and asked
// again. End of input is a fatal stop ("Unexpected end of input.").
//
// Prompts until a whole number low <= n <= high is entered. With the full
// range 0..2^64-1 it is the press-ENTER prompt and accepts any line (a
// number on it is returned, anything else gives 0); number prompts over the
// whole 64-bit range use qm_read_number.
u64 qm_read_int(const wchar_t* prompt, u64 low, u64 high);
// Prompts until a whole number low <= n <= high is entered, for every range.
u64 qm_read_number(const wchar_t* prompt, u64 low, u64 high);
void qm_read_line_w(wchar_t* buffer, u64 capacity);
void qm_read_line_w_safe(wchar_t* buffer, u64 capacity);
// One whole line, echoed in bright cyan: every character up to its LF,
// control characters included, so that a caller can refuse them rather than
// have the line cut short at the first one and the rest answer the next
// prompt. A CR right before the LF (or before the end of input) belongs to
// the line end; a CR anywhere else is a character of the line. Empty lines
// before the first character are skipped. At most `limit` characters are
// kept; returns the length of the whole line. End of input before any
// character is a fatal stop. Path prompts read their answers with it.
u64 qm_read_line_whole(std::wstring& out, u64 limit);
// Reads a byte size such as "1.5G", "768MB", "2 g", "12": digits, an
// optional fraction, optional blanks and an optional unit letter K, M, G, T,
// P or E (powers of 1024, either case, optionally followed by B). The
// prompt (none when null) is printed before every attempt; a line of another
// form or a value beyond 64 bits is refused and read again.
u64 qm_read_size(const wchar_t* prompt);
u64 qm_read_size();
u64 qm_read_k();

// How a size text reads.
enum class qm_size_answer { ok, not_a_size, too_large };
// Parses a size text as qm_read_size does: *out is set only for ok.
qm_size_answer qm_parse_size(const wchar_t* text, u64* out);

// Information screens.
void qm_print_banner();
void qm_print_about();
void qm_print_warning();
