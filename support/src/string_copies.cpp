// Zero-terminated copies and joins of narrow and wide texts, allocated from a
// heap, or from malloc through the null heap (with guard words either way).
#include <cwchar>

#include "support/fatal.h"
#include "support/strings.h"

namespace {

template <class C> C* alloc_text(qm_heap* heap, u64 length) {
    return static_cast<C*>(qm_heap_alloc(heap, (length + 1) * sizeof(C), alignof(C)));
}

// Character conversions of the copies: a wide character keeps its low byte,
// a narrow one widens with its sign.
template <class To, class From> To convert(From c) {
    return static_cast<To>(c);
}
template <> wchar_t convert<wchar_t, char>(char c) {
    return static_cast<wchar_t>(static_cast<signed char>(c));
}

// A heap copy of s's n characters and its terminator, converted to To.
template <class To, class From> To* copy_text(qm_heap* heap, const From* s, u64 n) {
    To* d = alloc_text<To>(heap, n);
    for (u64 i = 0; i <= n; i++)
        d[i] = convert<To>(s[i]);
    return d;
}

template <class C> C* checked(C* p) {
    if (!p) qm_alloc_failure();
    return p;
}

bool ends_in_separator(const wchar_t* dir, u64 n) {
    return n > 0 && (dir[n - 1] == L'/' || dir[n - 1] == L'\\');
}

} // namespace

char* qm_strdup(qm_heap* heap, const char* s) {
    return copy_text<char>(heap, s, qm_strlen(s));
}

wchar_t* qm_wcsdup(qm_heap* heap, const wchar_t* s) {
    return copy_text<wchar_t>(heap, s, qm_wcslen(s));
}

wchar_t* qm_str_to_wcs(qm_heap* heap, const char* s) {
    return copy_text<wchar_t>(heap, s, qm_strlen(s));
}

char* qm_wcs_to_str(qm_heap* heap, const wchar_t* s) {
    return copy_text<char>(heap, s, qm_wcslen(s));
}

wchar_t* qm_wcscat_dup(qm_heap* heap, const wchar_t* a, const wchar_t* b) {
    const u64 na = qm_wcslen(a), nb = qm_wcslen(b);
    wchar_t* d = alloc_text<wchar_t>(heap, na + nb);
    for (u64 i = 0; i < na; i++)
        d[i] = a[i];
    for (u64 i = 0; i <= nb; i++)
        d[na + i] = b[i];
    return d;
}

wchar_t* qm_path_join_heap(qm_heap* heap, const wchar_t* dir, const wchar_t* name) {
    if (!dir) dir = L"";
    const u64 nd = qm_wcslen(dir), nn = qm_wcslen(name);
    const u64 sep = nd > 0 && !ends_in_separator(dir, nd) ? 1 : 0;
    wchar_t* d = alloc_text<wchar_t>(heap, nd + sep + nn);
    for (u64 i = 0; i < nd; i++)
        d[i] = dir[i];
    if (sep) d[nd] = L'/';
    for (u64 i = 0; i <= nn; i++)
        d[nd + sep + i] = name[i];
    return d;
}

char* qm_strdup_checked(qm_heap* heap, const char* s) {
    return checked(qm_strdup(heap, s));
}
wchar_t* qm_wcsdup_checked(qm_heap* heap, const wchar_t* s) {
    return checked(qm_wcsdup(heap, s));
}
wchar_t* qm_str_to_wcs_checked(qm_heap* heap, const char* s) {
    return checked(qm_str_to_wcs(heap, s));
}
char* qm_wcs_to_str_checked(qm_heap* heap, const wchar_t* s) {
    return checked(qm_wcs_to_str(heap, s));
}
wchar_t* qm_wcscat_dup_checked(qm_heap* heap, const wchar_t* a, const wchar_t* b) {
    return checked(qm_wcscat_dup(heap, a, b));
}

std::wstring qm_path_join(std::wstring&& dir, const wchar_t* name) {
    std::wstring out = std::move(dir);
    dir.clear();
    if (!out.empty() && !ends_in_separator(out.c_str(), out.size())) out += L'/';
    out += name;
    return out;
}
