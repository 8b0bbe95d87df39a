// Writing and reading the lines of a checkpoint text.
#include "checkpoint/cpr_text.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "support/fatal.h"

namespace {

constexpr wchar_t CR = 13, LF = 10, TAB = 9;

// Every scan below stops here on a NUL, so a text that ends before the expected line or marker is
// a fatal stop and is never read past.
[[noreturn]] void end_of_string() {
    qm_fatal("Unexpected end of string.");
}

// The position just past the next TAB of this line.
const wchar_t* past_tab(const wchar_t* p) {
    // A field line must hold key, TAB and value on one line; reaching LF before the TAB is a fatal
    // stop.
    for (;; ++p) {
        if (*p == 0) end_of_string();
        if (*p == LF) qm_fatal("Unexpected end of line.");
        if (*p == TAB) return p + 1;
    }
}

} // namespace

// CR is passed over as an ordinary character, so a CRLF line ends at its LF and the result is the
// first character of the next line.
const wchar_t* checkpoint::skip_line(const wchar_t* p) {
    for (;; ++p) {
        if (*p == 0) end_of_string();
        if (*p == LF) return p + 1;
    }
}

// '=' opens a section's rule and '*' makes the section and string readers return null, so a value
// holding either would be read back as structure.
bool checkpoint::value_text_ok(const std::wstring& text) {
    for (wchar_t c : text)
        if (c == L'=' || c == L'*' || c == CR || c == LF) return false;
    return true;
}

void checkpoint::require_value_text(const std::wstring& text) {
    if (value_text_ok(text)) return;
    std::wstring why = L"A checkpoint value may not contain \"=\", \"*\", CR or LF:\n\n";
    for (wchar_t c : text)
        why += c == CR || c == LF ? L' ' : c;
    qm_fatal_w(why.c_str());
}

void checkpoint::invalid_value(const char* key, i64 value, const std::string& accepted) {
    const std::string why =
        std::string("Value out of range - Checkpoint corrupted.\n\nKey:       ") + key +
        "\nValue:     " + std::to_string(value) + "\nAccepted:  " + accepted;
    qm_fatal(why.c_str());
}

void checkpoint::invalid_text(const char* key, const std::wstring& value,
                              const std::string& accepted) {
    std::wstring why = L"Value out of range - Checkpoint corrupted.\n\nKey:       ";
    why.append(key, key + std::strlen(key));
    why += L"\nValue:     ";
    for (wchar_t c : value)
        why += c < 0x20 || c == 0x7F ? L'?' : c;
    why += L"\nAccepted:  ";
    why.append(accepted.begin(), accepted.end());
    qm_fatal_w(why.c_str());
}

void checkpoint::require_range(const char* key, i64 value, i64 lo, i64 hi) {
    // Both ends are inclusive: lo 0 and hi 1 accept exactly 0 and 1.
    if (value >= lo && value <= hi) return;
    invalid_value(key, value, std::to_string(lo) + " to " + std::to_string(hi));
}

// The header is a blank line, a rule of '=' characters, a "==> " title line and a blank line, each
// ending in CRLF; qzg_CPR_skip_to_section skips the last three of them.
void qzg_CPR_write_header(std::wstring& text, const wchar_t* title) {
    checkpoint::require_value_text(title);
    text += L"\r\n";
    text.append(qzg_CPR_rule_length, L'=');
    text += L"\r\n==> ";
    text += title;
    text += L"\r\n\r\n";
}

void qzg_CPR_write_field(std::wstring& text, const wchar_t* key, const std::wstring& value) {
    checkpoint::require_value_text(value);
    text += key;
    text += TAB;
    text += value;
    text += L"\r\n";
}

void qzg_CPR_write_field_i64(std::wstring& text, const wchar_t* key, i64 value) {
    char digits[24];
    // 24 bytes hold the longest value, "-9223372036854775808" (20 characters), and the NUL; digits
    // and '-' need no value check.
    std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(value));
    text += key;
    text += TAB;
    for (const char* c = digits; *c; ++c)
        text += static_cast<wchar_t>(*c);
    text += L"\r\n";
}

const wchar_t* qzg_CPR_skip_to_section(const wchar_t* p) {
    for (;; ++p) {
        if (*p == 0) end_of_string();
        if (*p == L'*') return nullptr;
        // A '*' met before any '=' means no further section, and null is returned.
        if (*p == L'=') break;
    }
    // The rule line, the "==> " title line and the blank line.
    for (int line = 0; line < 3; ++line)
        p = checkpoint::skip_line(p);
    return p;
}

const wchar_t* qzg_CPR_parse_int(const wchar_t* p, i64* out) {
    p = past_tab(p);
    bool negative = false;
    if (*p == L'-') {
        negative = true;
        ++p;
    }
    // Unsigned, so that a value of 20 digits wraps instead of overflowing.
    u64 v = 0;
    for (;; ++p) {
        const wchar_t c = *p;
        if (c == 0) end_of_string();
        if (c == LF) break;
        // A CR is skipped wherever it appears, so "12\r\n" reads as 12.
        if (c == CR) continue;
        if (c < L'0' || c > L'9') qm_fatal("Invalid Digit.");
        // For "-12", v is 12; 0 - v wraps to 2^64 - 12, which the cast turns into -12.
        v = v * 10 + static_cast<u64>(c - L'0');
    }
    *out = static_cast<i64>(negative ? 0 - v : v);
    return p + 1;
}

const wchar_t* qzg_CPR_parse_string(const wchar_t* p, std::wstring& out) {
    p = past_tab(p);
    out.clear();
    for (;; ++p) {
        const wchar_t c = *p;
        if (c == 0) end_of_string();
        // A '*' inside the value means no further field, and null is returned.
        if (c == L'*') return nullptr;
        if (c == LF) return p + 1;
        if (c != CR) out += c;
    }
}

const wchar_t* qzg_CPR_cut_section(const wchar_t* p, std::wstring& out) {
    for (;; ++p) {
        if (*p == 0) end_of_string();
        if (*p == L'*') return nullptr;
        if (*p == L'=') break;
    }
    // The rule, its line break and the "==" that opens the title line.
    const wchar_t* q = p;
    // This skips the rule, its CRLF and the "==" of "==> ", so the scan below cannot stop at the
    // section's own '='.
    while (*q == L'=' || *q == CR || *q == LF)
        ++q;
    for (;; ++q) {
        if (*q == 0) end_of_string();
        if (*q == L'=' || *q == L'*') break;
    }
    // The whole section from its rule is copied; q is left at the next section's '=' or the '*'
    // that ends the text.
    out.append(p, q);
    return q;
}
