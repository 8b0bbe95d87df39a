// Conversions between narrow, wide and 16-bit strings, and grouped number text.
#include "support/strings.h"

#include <cstdio>

#include "support/exception.h"
#include "support/fatal.h"

namespace {

constexpr char a_to_w_error[] =
    "qmb_STR_a_to_w_direct(): Direct Conversion of > 127 char to wchar_t.";
constexpr char w_to_a_error[] =
    "qmb_STR_w_to_a_direct(): Direct Conversion of > 127 wchar_t to char.";

// Prints the error line and throws it as a program exception, so that the
// top-level handler reports it instead of the process ending in terminate().
[[noreturn]] void non_ascii(const char* text) {
    qm_print_error(text);
    throw qm_exception(0, text);
}

} // namespace

std::wstring qmb_STR_a_to_w_direct(const std::string& s) {
    std::wstring out;
    out.reserve(s.size());
    for (char c : s) {
        if (static_cast<unsigned char>(c) > 127) non_ascii(a_to_w_error);
        out += static_cast<wchar_t>(c);
    }
    return out;
}

std::string qmb_STR_w_to_a_direct(const std::wstring& s) {
    std::string out;
    out.reserve(s.size());
    for (wchar_t c : s) {
        if (static_cast<u32>(c) > 127) non_ascii(w_to_a_error);
        out += static_cast<char>(c);
    }
    return out;
}

std::wstring qm_u16_to_wstring(const std::u16string& s) {
    std::wstring out;
    out.reserve(s.size());
    for (char16_t c : s)
        out += static_cast<wchar_t>(c);
    return out;
}

std::u16string qm_wstring_to_u16(const std::wstring& s) {
    std::u16string out;
    out.reserve(s.size());
    for (wchar_t c : s)
        out += static_cast<char16_t>(static_cast<u32>(c) & 0xFFFF);
    return out;
}

std::string qm_to_string_grouped(i64 x) {
    char b[32];
    std::snprintf(b, sizeof b, "%ld", static_cast<long>(x));
    std::string s = b;
    std::string out;
    size_t start = 0;
    if (s[0] == '-') {
        out.push_back('-');
        start = 1;
    }
    const size_t L = s.size() - start;
    const size_t first = L - 3 * ((L + 2) / 3) + 3;
    out.append(s, start, first);
    for (size_t i = start + first; i < s.size(); i += 3) {
        out += ',';
        out.append(s, i, 3);
    }
    return out;
}

std::wstring qm_to_wstring_grouped(i64 x) {
    return qmb_STR_a_to_w_direct(qm_to_string_grouped(x));
}
