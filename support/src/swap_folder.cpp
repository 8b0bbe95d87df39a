// Swap-folder checks: the writability test, the names of scratch files and
// saved numbers, and the clean-up of what an earlier run left behind.
#include "support/swap_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/exit_cleanup.h"
#include "support/file.h"
#include "support/raid_file.h"
#include "support/random.h"
#include "support/strings.h"

namespace {

constexpr wchar_t probe_name[] = L"pathcheck.qsf";
constexpr wchar_t scratch_prefix[] = L"qzr_";
constexpr wchar_t scratch_suffix[] = L".sf";
constexpr wchar_t checkpoint_word[] = L"checkpoint";
constexpr size_t scratch_min_length = 7;
constexpr size_t checkpoint_min_length = 18;
constexpr size_t checkpoint_at = 4;
constexpr wchar_t number_prefix[] = L"qzr_checkpoint";
constexpr wchar_t number_suffix[] = L".qsf";
// Characters of a torn first checkpoint read for its identity.
constexpr std::size_t torn_read_limit = 1 << 20;

bool is_digit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}
bool is_alnum(wchar_t c) {
    return is_digit(c) || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// The entries of a folder (its narrow name, "." for the working directory),
// each byte widened to a character, in the order the system gives them;
// false when it cannot be listed.
bool list_folder(const std::string& narrow, std::vector<std::wstring>& names) {
    DIR* d = ::opendir(narrow.c_str());
    if (!d) return false;
    while (const dirent* e = ::readdir(d)) {
        std::wstring w;
        for (const char* c = e->d_name; *c; c++)
            w += static_cast<wchar_t>(static_cast<unsigned char>(*c));
        names.push_back(std::move(w));
    }
    ::closedir(d);
    return true;
}

// The folder's entries; "" lists the working directory.
std::vector<std::wstring> entries_of(const std::wstring& folder) {
    std::vector<std::wstring> names;
    list_folder(folder.empty() ? std::string(".") : raid::narrow(folder), names);
    return names;
}

// What goes before an entry's name to reach it: the folder's narrow name
// with its separator; nothing for the working directory.
std::string name_prefix(const std::wstring& folder) {
    return folder.empty() ? std::string() : raid::narrow(qm_path_join(std::wstring(folder), L""));
}

} // namespace

bool support::is_scratch_name(const std::wstring& n) {
    if (n.size() < scratch_min_length) return false;
    if (n.compare(0, 4, scratch_prefix) != 0) return false;
    if (n.compare(n.size() - 3, 3, scratch_suffix) != 0) return false;
    const bool checkpoint =
        n.size() >= checkpoint_min_length && n.compare(checkpoint_at, 10, checkpoint_word) == 0;
    return !checkpoint;
}

bool support::is_series_start_name(const std::wstring& n) {
    // The swap-mode block sum keeps its in-memory tail as "qzf_Pstart.sf",
    // "qzf_Qstart.sf", "qzf_Rstart.sf" or "qzf_Tstart.sf" until it is saved.
    return n.size() == 13 && n.compare(0, 4, L"qzf_") == 0 && n.compare(5, 8, L"start.sf") == 0 &&
           (n[4] == L'P' || n[4] == L'Q' || n[4] == L'R' || n[4] == L'T');
}

bool support::is_saved_number_name(const std::wstring& n) {
    const size_t lp = sizeof number_prefix / sizeof(wchar_t) - 1;
    const size_t ls = sizeof number_suffix / sizeof(wchar_t) - 1;
    if (n.size() < lp + ls || n.compare(0, lp, number_prefix) != 0 ||
        n.compare(n.size() - ls, ls, number_suffix) != 0)
        return false;
    // digits "_" digits "_" letters-and-digits, each part non-empty.
    size_t i = lp;
    const size_t end = n.size() - ls;
    for (int part = 0; part < 3; ++part) {
        const size_t from = i;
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

bool support::folder_holds_saved_numbers(const std::wstring& folder) {
    for (const std::wstring& n : entries_of(folder))
        if (is_saved_number_name(n)) return true;
    return false;
}

std::string support::new_run_identity() {
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    for (int half = 0; half < 2; ++half) {
        const u64 bits = random_u64();
        for (int shift = 60; shift >= 0; shift -= 4)
            id += hex[(bits >> shift) & 0xF];
    }
    return id;
}

bool support::is_run_identity(const std::string& text) {
    if (text.size() != run_identity_digits) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string support::torn_commit_identity() {
    const auto present = [](const wchar_t* name) {
        return ::access(raid::narrow(name).c_str(), F_OK) == 0;
    };
    if (present(checkpoint_file_name)) return {};
    FILE* f = std::fopen(raid::narrow(checkpoint_new_file_name).c_str(), "rb");
    if (!f) return {};
    // The identity line comes early, in "Compute Parameters": a file cut
    // short by the kill still has it, and a file far longer than any
    // checkpoint is not read to its end.
    std::wstring text;
    unsigned char unit[2];
    while (text.size() < torn_read_limit && std::fread(unit, 1, 2, f) == 2)
        text += static_cast<wchar_t>(unit[0] | unit[1] << 8);
    std::fclose(f);
    const std::wstring key = std::wstring(L"\r\n") + identity_key + L"\t";
    const std::size_t at = text.find(key);
    if (at == std::wstring::npos) return {};
    const std::size_t from = at + key.size();
    const std::size_t end = text.find(L"\r\n", from);
    if (end == std::wstring::npos) return {};
    std::string id;
    for (std::size_t i = from; i < end; ++i)
        id += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return is_run_identity(id) ? id : std::string();
}

bool support::saved_numbers_reclaimable(const std::wstring& folder, const std::string& held,
                                        const std::string& own) {
    if (!held.empty()) return held == own || held == torn_commit_identity();
    // No marker names them: in the working folder beside a torn first
    // commit they are that commit's, whose markers went when its program
    // stopped with no checkpoint in place (or when a later program that
    // claimed the folder ended before it ran).
    if (torn_commit_identity().empty()) return false;
    struct stat here, there;
    const std::string n = folder.empty() ? std::string(".") : raid::narrow(folder);
    return ::stat(".", &here) == 0 && ::stat(n.c_str(), &there) == 0 &&
           here.st_dev == there.st_dev && here.st_ino == there.st_ino;
}

void support::remove_run_leftovers(const std::wstring& folder, const std::set<std::wstring>* keep) {
    const std::string dir = name_prefix(folder);
    for (const std::wstring& n : entries_of(folder)) {
        const bool number = keep && is_saved_number_name(n) && keep->count(n) == 0;
        // unlink, not remove: a folder that happens to carry such a name stays.
        if (number || is_scratch_name(n) || is_series_start_name(n))
            ::unlink((dir + raid::narrow(n)).c_str());
    }
}

i32 support::folder_write_error(qm_heap* heap, const wchar_t* folder) {
    // The probe is always a file of its own: made exclusively and never
    // through a link, so a file or a link already at its name (the user's,
    // or another program's probe) is left as it is and the probe takes
    // another name, made from the process id.
    const std::wstring pid = std::to_wstring(::getpid());
    const std::wstring names[] = {probe_name, L"pathcheck." + pid + L".qsf",
                                  L"pathcheck." + pid + L".1.qsf", L"pathcheck." + pid + L".2.qsf"};
    i32 error = EEXIST;
    for (const std::wstring& name : names) {
        wchar_t* path = qm_path_join_heap(heap, folder, name.c_str());
        qm_file f;
        error = support::file_try_create_private(heap, &f, path, true);
        if (error == 0) qm_file_close_delete(&f);
        qm_free(path);
        if (error != EEXIST) break;
    }
    return error;
}

i32 qm_path_check_writable(qm_heap* heap, const wchar_t* folder) {
    return support::folder_write_error(heap, folder) != 0 ? 1 : 0;
}

void qm_R03_clear_scratch_path(const wchar_t* folder) {
    // The folder with its trailing separator, ready for the names below.
    const std::wstring dir = qm_path_join(std::wstring(folder ? folder : L""), L"");
    char* narrow = qm_wcs_to_str_checked(nullptr, dir.c_str());
    std::vector<std::wstring> names;
    const bool listed = list_folder(narrow, names);
    qm_free(narrow);
    if (!listed) return;
    for (const std::wstring& n : names)
        if (support::is_scratch_name(n)) qm_file_remove((dir + n).c_str());
}
