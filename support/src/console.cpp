// Console output and input over a replaceable sink.
#include "support/console.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/fatal.h"
#include "support/strings.h"
#include "support/version.h"
#include "support/internal/console_internal.h"

namespace {

// Standard output and input, honouring the orientation of each stream.
class qm_stdio_sink final : public qm_console_sink {
  public:
    void write(const char* s, size_t n) override {
        if (fwide(stdout, 0) > 0) {
            for (size_t i = 0; i < n; i++)
                fputwc(static_cast<wchar_t>(static_cast<u8>(s[i])), stdout);
        } else {
            fwrite(s, 1, n, stdout);
        }
    }
    void write_w(const wchar_t* s, size_t n) override {
        if (fwide(stdout, 0) > 0) {
            for (size_t i = 0; i < n; i++)
                fputwc(s[i], stdout);
        } else {
            for (size_t i = 0; i < n; i++)
                fputc(static_cast<u8>(s[i]), stdout);
        }
    }
    void flush() override { fflush(stdout); }
    wint_t read_char() override {
        // Narrow reads keep stdin byte-oriented, so a byte above 127 reads as
        // the character of the same value, the inverse of how paths are
        // narrowed for the system calls.
        if (fwide(stdin, 0) > 0) return fgetwc(stdin);
        int c = getc(stdin);
        return c == EOF ? WEOF : static_cast<wint_t>(static_cast<u8>(c));
    }
};

qm_stdio_sink g_stdio;
qm_console_sink* g_sink = nullptr;

inline qm_console_sink& sink() {
    return g_sink ? *g_sink : g_stdio;
}

// Set when the last line read ended at a carriage return: a line feed right
// after it belongs to the same line end (CR LF) and must not answer the next
// prompt.
bool g_after_cr = false;

// The next input character, with the LF of a CR LF line end dropped.
wint_t next_char() {
    wint_t c = sink().read_char();
    if (g_after_cr) {
        g_after_cr = false;
        if (c == L'\n') c = sink().read_char();
    }
    return c;
}

void put(const char* s) {
    sink().write(s, std::strlen(s));
}
void put(const std::string& s) {
    sink().write(s.data(), s.size());
}

std::string u64_text(u64 x) {
    char b[32];
    snprintf(b, sizeof b, "%" PRIu64, x);
    return b;
}

// Prints text right-aligned in a field; a width above limit first prints the
// excess as blanks. Returns every character printed.
u64 print_field(const std::string& text, u64 width, u64 limit) {
    u64 count = 0;
    if (width > limit) {
        std::string blanks(width - limit, ' ');
        put(blanks);
        count += blanks.size();
        width = limit;
    }
    if (width > text.size()) {
        std::string pad(width - text.size(), ' ');
        put(pad);
        count += pad.size();
    }
    put(text);
    return count + text.size();
}

// Colour sequences reach standard output only when it is a terminal or the
// environment asks for them (ARVONEL_FORCE_COLOR, for tests that check
// colours through a pipe); a file or a pipe gets plain text. A replaced sink
// always gets them.
bool stdout_wants_colour() {
    static const bool wanted = [] {
        const char* force = std::getenv("ARVONEL_FORCE_COLOR");
        if (force && *force && std::strcmp(force, "0") != 0) return true;
        // isatty sets errno for a pipe; printing must not change the errno
        // that an error report is about to show.
        const int saved = errno;
        const bool tty = ::isatty(STDOUT_FILENO) == 1;
        errno = saved;
        return tty;
    }();
    return wanted;
}

// Set once a colour went to standard output: the terminal's own default
// colour is then put back when the program ends.
std::atomic<bool> g_stdout_coloured{false};

void color(const char* seq) {
    if (!g_sink) {
        if (!stdout_wants_colour()) return;
        g_stdout_coloured.store(true, std::memory_order_relaxed);
    }
    put(seq);
    sink().flush();
}

u64 div_round(u64 a, u64 b, bool up) {
    return a / b + (up && a % b ? 1 : 0);
}

} // namespace

void support::restore_terminal_colour() {
    static const char reset[] = "\x1b[0m";
    if (g_stdout_coloured.load(std::memory_order_relaxed))
        (void)!::write(STDOUT_FILENO, reset, sizeof reset - 1);
}

qm_console_sink* qm_console_set_sink(qm_console_sink* s) {
    qm_console_sink* old = g_sink;
    g_sink = s;
    g_after_cr = false;
    return old;
}

qm_console_sink* qm_console_get_sink() {
    return g_sink;
}

void qm_print(const char* text) {
    put(text);
    sink().flush();
}
void qm_print_w(const wchar_t* text) {
    sink().write_w(text, std::wcslen(text));
    sink().flush();
}
void qm_print(const std::string& text) {
    put(text);
    sink().flush();
}
void qm_print_w(const std::wstring& text) {
    sink().write_w(text.data(), text.size());
    sink().flush();
}

void qm_color_red(bool bright) {
    color(bright ? "\x1b[01;31m" : "\x1b[22;31m");
}
void qm_color_green(bool bright) {
    color(bright ? "\x1b[01;32m" : "\x1b[22;32m");
}
void qm_color_yellow(bool bright) {
    color(bright ? "\x1b[01;33m" : "\x1b[22;33m");
}
void qm_color_blue(bool bright) {
    color(bright ? "\x1b[01;34m" : "\x1b[22;34m");
}
void qm_color_purple(bool bright) {
    color(bright ? "\x1b[01;35m" : "\x1b[22;35m");
}
void qm_color_cyan(bool bright) {
    color(bright ? "\x1b[01;36m" : "\x1b[22;36m");
}
void qm_color_default() {
    color("\x1b[01;37m");
}

void qm_color_by_letter(char letter) {
    switch (letter) {
    case 'B':
        qm_color_blue(true);
        break;
    case 'G':
        qm_color_green(true);
        break;
    case 'P':
        qm_color_purple(true);
        break;
    case 'R':
        qm_color_red(true);
        break;
    case 'T':
        qm_color_cyan(true);
        break;
    case 'Y':
        qm_color_yellow(true);
        break;
    case 'b':
        qm_color_blue(false);
        break;
    case 'g':
        qm_color_green(false);
        break;
    case 'p':
        qm_color_purple(false);
        break;
    case 'r':
        qm_color_red(false);
        break;
    case 't':
        qm_color_cyan(false);
        break;
    case 'y':
        qm_color_yellow(false);
        break;
    default:
        qm_color_default();
        break;
    }
}

void qm_print_g(double x) {
    char b[64];
    snprintf(b, sizeof b, "%g", x);
    put(b);
}
void qm_print_f3(double x) {
    char b[400];
    snprintf(b, sizeof b, "%0.3f", x);
    put(b);
}
void qm_print_pointer(const void* p) {
    char b[32];
    snprintf(b, sizeof b, "%p", p);
    put(b);
}
void qm_print_hex32(const u8 bytes[32]) {
    static const char hex[] = "0123456789abcdef";
    char b[65];
    for (int i = 0; i < 32; i++) {
        b[2 * i] = hex[bytes[i] & 15];
        b[2 * i + 1] = hex[bytes[i] >> 4];
    }
    b[64] = 0;
    put(b);
}

u64 qm_print_u64(u64 x) {
    std::string t = u64_text(x);
    put(t);
    return t.size();
}
u64 qm_print_i64(i64 x) {
    std::string t = x < 0 ? "-" + u64_text(0 - static_cast<u64>(x)) : u64_text(static_cast<u64>(x));
    put(t);
    return t.size();
}
u64 qm_print_u64_width(u64 x, u64 width) {
    return print_field(u64_text(x), width, 50);
}
u64 qm_print_i64_width(i64 x, u64 width) {
    std::string t = x < 0 ? "-" + u64_text(0 - static_cast<u64>(x)) : u64_text(static_cast<u64>(x));
    return print_field(t, width, 51);
}
u64 qm_print_u64_grouped(u64 x, u64 width) {
    return print_field(qm_u64_to_string_grouped(x), width, 50);
}
u64 qm_print_u32_grouped(u32 x, u64 width) {
    return qm_print_u64_grouped(x, width);
}
u64 qm_print_i32_grouped(i32 x, u64 width) {
    if (x < 0) {
        put("-");
        return 1 + qm_print_u64_grouped(0 - static_cast<u64>(static_cast<i64>(x)), width);
    }
    return qm_print_u64_grouped(static_cast<u64>(x), width);
}

namespace {
template <class T, class F> void print_array(const T* a, u64 n, bool reversed, F text) {
    std::string s = "{";
    for (u64 i = 0; i < n; i++) {
        if (i) s += ',';
        s += text(a[reversed ? n - 1 - i : i]);
    }
    s += "}\n";
    put(s);
}
std::string i64_text(i64 x) {
    return x < 0 ? "-" + u64_text(0 - static_cast<u64>(x)) : u64_text(static_cast<u64>(x));
}
} // namespace

void qm_print_u64_array(const u64* a, u64 n) {
    if (n == 0) qm_invalid_parameters_fail();
    print_array(a, n, false, u64_text);
}
void qm_print_u64_list(const u64* a, u64 n) {
    print_array(a, n, false, u64_text);
}
void qm_print_u8_array(const u8* a, u64 n) {
    print_array(a, n, false, [](u8 v) { return u64_text(v); });
}
void qm_print_u32_array(const u32* a, u64 n) {
    print_array(a, n, false, [](u32 v) { return u64_text(v); });
}
void qm_print_i32_array(const i32* a, u64 n) {
    print_array(a, n, false, [](i32 v) { return i64_text(v); });
}
void qm_print_i64_array(const i64* a, u64 n) {
    print_array(a, n, false, i64_text);
}
void qm_print_u32_array_reversed(const u32* a, u64 n) {
    print_array(a, n, true, [](u32 v) { return u64_text(v); });
}
void qm_print_u64_array_reversed(const u64* a, u64 n) {
    print_array(a, n, true, u64_text);
}

void qm_print_option(const char* label, const char* value, char c) {
    qm_color_default();
    qm_print(label);
    qm_color_by_letter(c);
    qm_print(value);
    qm_color_default();
    qm_print("\n");
}
void qm_print_option_w(const wchar_t* label, const wchar_t* value, char c) {
    qm_color_default();
    qm_print_w(label);
    qm_color_by_letter(c);
    qm_print_w(value);
    qm_color_default();
    qm_print("\n");
}
void qm_print_option_g(const char* label, const char* unit, char c, double x) {
    qm_color_default();
    qm_print(label);
    qm_color_by_letter(c);
    qm_print_g(x);
    qm_print(" ");
    qm_print(unit);
    qm_color_default();
    qm_print("\n");
}
void qm_print_option_i(const char* label, u64 x, const char* unit, char c) {
    qm_color_default();
    qm_print(label);
    qm_color_by_letter(c);
    qm_print_u64(x);
    qm_print(" ");
    qm_print(unit);
    qm_color_default();
    qm_print("\n");
}
void qm_print_option_grouped(const char* label, u64 x, const char* unit, char c) {
    qm_color_default();
    qm_print(label);
    qm_color_by_letter(c);
    qm_print_u64_grouped(x, 0);
    qm_print(" ");
    qm_print(unit);
    qm_color_default();
    qm_print("\n");
}
void qm_print_time_api() {
    qm_print_option("Time:      \t", "POSIX", 'G');
}
void qm_print_file_api() {
    qm_print_option("File IO:   \t", "Default", 'R');
}
void qm_print_thread_api() {
    qm_print_option("Threads:   \t", "POSIX", 'G');
}

std::string qm_format_bytes(u64 x, i32 mode) {
    static const char* const units[] = {" bytes", " KB", " MB", " GB", " TB", " PB", " EB", " ZB"};
    const bool up = mode == 1;
    if (x <= 999) return u64_text(x) + " bytes";
    if (x <= 1023) {
        u64 q = (100 * x + (up ? 1023 : 0)) / 1024;
        if (q >= 100) return "1.00 KB";
        return "0." + u64_text(q) + " KB";
    }
    u64 y = x;
    int s = 0;
    if (x > 18446744073709551ull) { // the largest value whose product with 1000 fits
        y = div_round(x, 1024, up);
        s = 1;
    }
    if (mode == -1) y = support::snap_size(y);
    int t = 1;
    unsigned __int128 p = 1024;
    while (!(static_cast<unsigned __int128>(1000) * p > y)) {
        t++;
        p *= 1024;
    }
    const int u = s + t;
    unsigned __int128 num = static_cast<unsigned __int128>(1000) * y;
    u64 v = static_cast<u64>(num / p + (up && num % p ? 1 : 0));
    if (v <= 999) {
        u64 q = div_round(v, 10, up);
        if (q >= 100) return std::string("1.00") + units[u];
        return "0." + u64_text(q) + units[u];
    }
    v = div_round(v, 10, up);
    if (v <= 999) {
        std::string frac = u64_text(v % 100);
        if (frac.size() < 2) frac = "0" + frac;
        return u64_text(v / 100) + "." + frac + units[u];
    }
    v = div_round(v, 10, up);
    if (v <= 999) return u64_text(v / 10) + "." + u64_text(v % 10) + units[u];
    v = div_round(v, 10, up);
    if (v <= 999) return " " + u64_text(v) + units[u];
    return std::string("0.98") + units[u + 1];
}

std::wstring qm_format_bytes_w(u64 bytes, i32 mode) {
    std::string s = qm_format_bytes(bytes, mode);
    return std::wstring(s.begin(), s.end());
}

void qm_print_size(u64 bytes, i32 mode) {
    put(qm_format_bytes(bytes, mode));
}

// ---------------------------------------------------------------- input
//
// Answers are whole lines. A number prompt takes a line only when all of it
// (trailing blanks and a CR aside) is the answer: an empty line, a stray
// letter, a sign or a blank in front are refused with the accepted form and
// asked again, never read as 0. Only the press-ENTER prompt takes any line.

namespace {

// Longest answer kept for parsing; a longer line is refused whole.
constexpr u64 answer_limit = 256;

// One answer line without its line end: false at end of input before any
// character. At most answer_limit characters are kept; *too_long tells
// whether the line had more.
bool read_answer(std::wstring& out, bool* too_long) {
    out.clear();
    *too_long = false;
    bool got_any = false;
    for (;;) {
        const wint_t c = next_char();
        if (c == WEOF) return got_any;
        got_any = true;
        if (c == L'\n') return true;
        if (c == L'\r') {
            g_after_cr = true;
            return true;
        }
        if (out.size() < answer_limit)
            out += static_cast<wchar_t>(c);
        else
            *too_long = true;
    }
}

void drop_trailing_blanks(std::wstring& s) {
    while (!s.empty() && (s.back() == L' ' || s.back() == L'\t'))
        s.pop_back();
}

bool is_digit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

enum class number_text { ok, not_a_number, too_large };

// Decimal digits and nothing else.
number_text parse_number(const std::wstring& s, u64* out) {
    if (s.empty()) return number_text::not_a_number;
    u64 n = 0;
    bool overflow = false;
    for (wchar_t c : s) {
        if (!is_digit(c)) return number_text::not_a_number;
        const u64 d = static_cast<u64>(c - L'0');
        if (n > (UINT64_MAX - d) / 10)
            overflow = true;
        else
            n = 10 * n + d;
    }
    if (overflow) return number_text::too_large;
    *out = n;
    return number_text::ok;
}

// The accepted range in words: "from 1 to 4", "of at least 2", or nothing
// for the whole 64-bit range.
std::string range_words(u64 low, u64 high) {
    if (high == UINT64_MAX) {
        if (low == 0) return {};
        return " of at least " + qm_u64_to_string_grouped(low);
    }
    return " from " + qm_u64_to_string_grouped(low) + " to " + qm_u64_to_string_grouped(high);
}

// One refusal line in bright yellow.
void refuse_answer(const std::string& text) {
    qm_color_yellow(true);
    qm_print(text);
    qm_color_default();
    qm_print("\n");
}

// Prints the prompt and reads one answer in bright cyan; end of input is a
// fatal stop unless it counts as an answer (returned as false).
bool prompt_answer(const wchar_t* prompt, std::wstring& line, bool* too_long, bool end_is_answer) {
    qm_print_w(prompt);
    qm_color_cyan(true);
    const bool got = read_answer(line, too_long);
    qm_color_default();
    if (!got && !end_is_answer) qm_fatal("Unexpected end of input.");
    return got;
}

} // namespace

u64 support::read_int(const wchar_t* prompt, u64 low, u64 high, bool end_is_answer) {
    if (low == 0 && high == UINT64_MAX) {
        // The press-ENTER prompt: any line will do. A number on it is still
        // returned for the callers that read one this way.
        std::wstring line;
        bool too_long = false;
        if (!prompt_answer(prompt, line, &too_long, end_is_answer)) return 0;
        drop_trailing_blanks(line);
        u64 n = 0;
        return !too_long && parse_number(line, &n) == number_text::ok ? n : 0;
    }
    return qm_read_number(prompt, low, high);
}

u64 qm_read_int(const wchar_t* prompt, u64 low, u64 high) {
    return support::read_int(prompt, low, high, false);
}

u64 qm_read_number(const wchar_t* prompt, u64 low, u64 high) {
    const std::string range = range_words(low, high);
    for (;;) {
        std::wstring line;
        bool too_long = false;
        prompt_answer(prompt, line, &too_long, false);
        drop_trailing_blanks(line);
        u64 n = 0;
        const number_text t = too_long ? number_text::not_a_number : parse_number(line, &n);
        if (t == number_text::ok && n >= low && n <= high) return n;
        if (t == number_text::not_a_number)
            refuse_answer("Please enter a whole number" + range + " (digits only).");
        else
            refuse_answer("This number is out of range: please enter a whole number" +
                          (range.empty() ? std::string(" below 2^64") : range) + ".");
    }
}

u64 support::read_line(wchar_t* buffer, u64 capacity) {
    qm_color_cyan(true);
    u64 len = 0, stored = 0;
    for (;;) {
        wint_t c = next_char();
        if (c == WEOF) {
            if (len == 0) qm_fatal("Unexpected end of input.");
            break;
        }
        if (c <= 31) {
            if (len == 0) continue;
            g_after_cr = c == L'\r';
            break;
        }
        if (stored + 1 < capacity) buffer[stored++] = static_cast<wchar_t>(c);
        len++;
    }
    qm_color_default();
    if (capacity) buffer[stored] = 0;
    return len;
}

void qm_read_line_w(wchar_t* buffer, u64 capacity) {
    support::read_line(buffer, capacity);
}

void qm_read_line_w_safe(wchar_t* buffer, u64 capacity) {
    if (capacity == 0) return;
    qm_read_line_w(buffer, capacity);
}

u64 qm_read_line_whole(std::wstring& out, u64 limit) {
    qm_color_cyan(true);
    out.clear();
    u64 len = 0;
    wint_t c = next_char();
    for (;;) {
        if (c == WEOF) {
            if (len == 0) qm_fatal("Unexpected end of input.");
            break;
        }
        bool line_end = c == L'\n';
        wint_t after = 0;
        if (c == L'\r') {
            // A CR ends the line only right before its LF or the end of
            // input; anywhere else it is a character of the line, for the
            // caller to refuse, and what follows it stays on this line.
            after = next_char();
            line_end = after == L'\n' || after == WEOF;
        }
        if (line_end) {
            if (len > 0) break;
            // An empty line before the answer: skipped.
            c = after == WEOF ? WEOF : next_char();
            continue;
        }
        if (out.size() < limit) out += static_cast<wchar_t>(c);
        len++;
        c = c == L'\r' ? after : next_char();
    }
    qm_color_default();
    return len;
}

namespace {

// The binary exponent of a unit letter, or -1.
int unit_shift(wchar_t c) {
    switch (c) {
    case L'K':
    case L'k':
        return 10;
    case L'M':
    case L'm':
        return 20;
    case L'G':
    case L'g':
        return 30;
    case L'T':
    case L't':
        return 40;
    case L'P':
    case L'p':
        return 50;
    case L'E':
    case L'e':
        return 60;
    default:
        return -1;
    }
}

} // namespace

qm_size_answer qm_parse_size(const wchar_t* s, u64* out) {
    u64 i = 0;
    bool overflow = false;
    bool digits_seen = false;
    for (; is_digit(*s); s++) {
        digits_seen = true;
        const u64 d = static_cast<u64>(*s - L'0');
        if (i > (UINT64_MAX - d) / 10)
            overflow = true;
        else
            i = 10 * i + d;
    }
    // The fraction is one correctly rounded division of its digits by a power
    // of ten: summing digit times 0.1^k drifts above exact values, so that
    // 0.75K would come out as 769 bytes. Digits past the 19th are below
    // double precision and are skipped.
    double f = 0;
    if (*s == L'.') {
        s++;
        u64 digits = 0;
        double scale = 1;
        for (int k = 0; is_digit(*s); s++, k++) {
            digits_seen = true;
            if (k < 19) {
                digits = 10 * digits + static_cast<u64>(*s - L'0');
                scale *= 10; // exact: every 10^k with k <= 22 is a double
            }
        }
        f = static_cast<double>(digits) / scale;
    }
    if (!digits_seen) return qm_size_answer::not_a_size;
    while (*s == L' ')
        s++;
    const int e = unit_shift(*s);
    if (e >= 0) {
        s++;
        if (*s == L'B' || *s == L'b') s++; // "768MB" as the prompts suggest
    }
    // Nothing may follow but blanks: "5X", "1e6" or "1,000,000" are no sizes.
    while (*s == L' ' || *s == L'\t')
        s++;
    if (*s != 0) return qm_size_answer::not_a_size;
    if (overflow) return qm_size_answer::too_large;
    if (e < 0) {
        *out = i;
        return qm_size_answer::ok;
    }
    if (i >> (64 - e)) return qm_size_answer::too_large;
    const u64 base = i << e;
    const u64 fb = static_cast<u64>(std::ceil(f * static_cast<double>(u64(1) << e)));
    if (base > UINT64_MAX - fb) return qm_size_answer::too_large;
    *out = base + fb;
    return qm_size_answer::ok;
}

u64 qm_read_size(const wchar_t* prompt) {
    for (;;) {
        std::wstring line;
        bool too_long = false;
        if (prompt) qm_print_w(prompt);
        qm_color_cyan(true);
        const bool got = read_answer(line, &too_long);
        qm_color_default();
        if (!got) qm_fatal("Unexpected end of input.");
        u64 v = 0;
        const qm_size_answer t =
            too_long ? qm_size_answer::not_a_size : qm_parse_size(line.c_str(), &v);
        if (t == qm_size_answer::ok) return v;
        if (t == qm_size_answer::too_large)
            refuse_answer("This size is too large: the largest is 16 EB minus one byte.");
        else
            refuse_answer("Please enter a size: a number with an optional unit K, M, G, T, P or "
                          "E (e.g. 768MB, 2.5GB, 4096).");
    }
}

u64 qm_read_size() {
    return qm_read_size(nullptr);
}

u64 qm_read_k() {
    qm_print("\n");
    return qm_read_int(L"k = ", 0, 8);
}

// ---------------------------------------------------------------- screens

void qm_print_banner() {
    qm_color_default();
    char name[64];
    std::snprintf(name, sizeof name, "%-32s\n", "Arvonel v" ARVONEL_VERSION);
    qm_print(name);
    qm_print("https://arvonel.example.org/\n");
    qm_print("Built by the Arvonel developers.\n");
    qm_print("Distribute freely. Please report bugs to the developers.\n\n");
    qm_print("Version: ");
    qm_color_green(true);
    qm_print(ARVONEL_BUILD_TARGET);
    qm_color_default();
    qm_print("\n\n");
}

namespace {
const char* const k_disclaimer =
    "Disclaimer:\n"
    "This program is provided as is, without any warranty. The developers are\n"
    "not responsible for any damage to hardware, software or data that may\n"
    "result from running it.\n\n";
}

void qm_print_about() {
    qm_color_green(true);
    qm_print("About Arvonel:\n\n");
    qm_color_default();
    qm_print("Arvonel v" ARVONEL_VERSION "  -  " ARVONEL_BUILD_TARGET "\n");
    qm_print("Built by the Arvonel developers.\n\n");
    qm_color_cyan(true);
    qm_print("Arvonel computes Pi, e, the Golden Ratio, square roots, logarithms,\n"
             "ArcCoth(n), Zeta(3), the Lemniscate constant, Catalan's constant and the\n"
             "Euler-Mascheroni constant to billions of digits, in memory or on disk.\n\n");
    qm_color_default();
    qm_print("Overclockers: a large computation is a demanding stability test. A single\n"
             "error anywhere will usually be detected and reported.\n\n");
    qm_print(k_disclaimer);
}

void qm_print_warning() {
    qm_color_yellow(true);
    qm_print("A Word of Warning...\n");
    qm_color_cyan(true);
    qm_print("\nLarge multi-threaded computations put every core, the memory and the disks\n"
             "under full load for hours or days. Run them only on hardware that is stable\n"
             "and well cooled.\n\n");
    qm_color_default();
    qm_print(k_disclaimer);
}
