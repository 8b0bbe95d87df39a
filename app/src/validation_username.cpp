// The user line of the report, from the optional "Username.txt": a UTF-16
// file in which a line (never the first) spells "Username", followed by ':'
// or blanks and the name up to the end of that line.
#include "app/internal/unit_scan.h"
#include "app/validation.h"
#include "support/file.h"

namespace {

constexpr u64 k_longest_name = 1001;

} // namespace

std::wstring app::validation_user_name() {
    qm_file f;
    // Never through a link to some other file, nor waiting on a FIFO's open.
    const std::wstring invalid = L"Invalid Username";
    const i32 e = support::file_try_open_regular(nullptr, &f, L"Username.txt", false);
    if (e == support::not_regular_file) return invalid;
    if (e != 0) return L"\"Username.txt\" Not found.";
    keyword_scan scan("Username", 8, false);
    if (!find_keyword(f, scan)) {
        qm_file_close(&f);
        return invalid;
    }
    i32 u = read_unit(f);
    while (u == ':' || u == ' ' || u == '\t')
        u = read_unit(f);
    if (u < 0) {
        qm_file_close(&f);
        return invalid;
    }
    std::wstring name;
    bool ok = true;
    for (; u >= 0 && u != '\r' && u != '\n'; u = read_unit(f)) {
        if (u < 0x20 || u == 0x7F || name.size() == k_longest_name) {
            ok = false;
            break;
        }
        name += static_cast<wchar_t>(u);
    }
    qm_file_close(&f);
    return ok ? name : invalid;
}
