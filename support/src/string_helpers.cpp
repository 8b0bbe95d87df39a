// Small text helpers: lengths, equality, digit parsing, tab-separated fields,
// fixed-point comparison and the thread-depth reduction by work size.
#include "support/fatal.h"
#include "support/strings.h"

u64 qm_strlen(const char* s) {
    u64 n = 0;
    while (s[n])
        n++;
    return n;
}

u64 qm_wcslen(const wchar_t* s) {
    u64 n = 0;
    while (s[n])
        n++;
    return n;
}

i32 qm_str_equal(const char* a, const char* b) {
    if (a == b) return 1;
    for (;; a++, b++) {
        if (*a != *b) return 0;
        if (*a == 0) return 1;
    }
}

i32 qm_wstr_equal(const wchar_t* a, const wchar_t* b) {
    if (a == b) return 1;
    for (;; a++, b++) {
        if (*a != *b) return 0;
        if (*a == 0) return 1;
    }
}

const char* qm_parse_u64(const char* s, u64* value) {
    u64 x = 0;
    for (; *s >= '0' && *s <= '9'; s++)
        x = 10 * x + static_cast<u64>(*s - '0');
    *value = x;
    return s;
}

const wchar_t* qm_skip_field(const wchar_t* s) {
    for (;; s++) {
        if (*s == L'\t') return s + 1;
        if (*s == 0) qm_fatal("Unexpected end of string.");
        if (*s == L'\n') qm_fatal("Unexpected end of line.");
    }
}

i32 qm_compare_fixed5(double a, double b) {
    return static_cast<i32>(a * 100000 + 0.5) - static_cast<i32>(b * 100000 + 0.5);
}

i32 qm_depth_reduce(i32 k, u64 a, u64 b) {
    // Each doubling of 2a that b still needs takes one level off k. Stopping
    // at k keeps the result at 0 and the loop finite for a = 0.
    unsigned __int128 x = static_cast<unsigned __int128>(a) * 2;
    while (k > 0 && x < b) {
        x *= 2;
        k--;
    }
    return k < 0 ? 0 : k;
}
