// String builders and conversions.
#include "support/strings.h"

#include <cstdio>

std::string qm_to_string_grouped(i64 x) {
    char b[32];
    std::snprintf(b, sizeof b, "%ld", static_cast<long>(x));
    std::string s = b;
    std::string out;
    size_t start = 0;
    if (s[0] == '-') {
        out = "-";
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
    std::string s = qm_to_string_grouped(x);
    return std::wstring(s.begin(), s.end());
}
