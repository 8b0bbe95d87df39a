// The names of saved numbers' swap files.
#include "checkpoint/cpr_file.h"

namespace {

bool is_digit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}
bool is_alnum(wchar_t c) {
    return is_digit(c) || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

} // namespace

bool checkpoint::is_number_name(const std::wstring& n) {
    const u64 lp = sizeof number_name_prefix / sizeof(wchar_t) - 1;
    const u64 ls = sizeof number_name_suffix / sizeof(wchar_t) - 1;
    if (n.size() < lp + ls || n.compare(0, lp, number_name_prefix) != 0 ||
        n.compare(n.size() - ls, ls, number_name_suffix) != 0)
        return false;
    // digits "_" digits "_" letters-and-digits, each part non-empty.
    u64 i = lp;
    const u64 end = n.size() - ls;
    for (int part = 0; part < 3; ++part) {
        const u64 from = i;
        while (i < end && (part < 2 ? is_digit(n[i]) : is_alnum(n[i])))
            ++i;
        if (i == from) return false;
        if (part < 2) {
            if (i == end || n[i] != L'_') return false;
            ++i;
        }
    }
    return i == end;
}
