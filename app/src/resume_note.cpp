// The stop note of a resume: where the checkpoint is and what to do with it.
#include "app/internal/resume_note.h"

#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "checkpoint/cpr_file.h"
#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/file.h"
#include "support/raid_file.h"
#include "support/run_record.h"
#include "support/swap_folder.h"

namespace {

constexpr wchar_t k_block_title[] = L"Raid-File 0/3 Settings";
constexpr wchar_t k_path_key[] = L"        Path       :\t";
// The first figure after the block: the block was read through.
constexpr wchar_t k_after_block[] = L"ML                :\t";

std::string join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string working_folder() {
    char b[4096];
    return ::getcwd(b, sizeof b) ? std::string(b) : std::string(".");
}

// The file's 16-bit units widened, as far as it can be read; empty when it
// cannot be, or when it is no regular file: the note is made before the
// loader has looked at the file, and the open of a FIFO must not wait for
// a writer (nor a link be read that the loader refuses).
std::wstring file_text() {
    std::wstring text;
    qm_file f;
    if (support::file_try_open_regular(nullptr, &f, support::checkpoint_file_name, false) != 0)
        return text;
    unsigned char unit[2];
    const bool refused =
        support::injected_read_error(raid::narrow(support::checkpoint_file_name).c_str()) != 0;
    while (!refused && std::fread(unit, 1, 2, f.fp) == 2)
        text += static_cast<wchar_t>(unit[0] | unit[1] << 8);
    qm_file_close(&f);
    return text;
}

bool starts_with(const std::wstring& s, const wchar_t* prefix) {
    return s.compare(0, std::char_traits<wchar_t>::length(prefix), prefix) == 0;
}

// The swap files of a folder, by the names the program gives them: saved
// numbers, scratch files and the series' start files; -1 when it cannot be
// listed (errno tells why).
long swap_files_in(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return -1;
    long n = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::wstring name = raid::widen(e->d_name);
        if (support::is_saved_number_name(name) || support::is_scratch_name(name) ||
            support::is_series_start_name(name))
            ++n;
    }
    ::closedir(d);
    return n;
}

// The folder's line of the note. With the computation's identity known, its
// files are counted only where the folder's marker names it; a folder whose
// marker names another computation, or that holds swap files without a
// marker, is named as another computation's. A marker that cannot be read
// tells nobody's: the folder is named with the reason. Without the
// identity, the folder is only named.
std::string folder_line(const std::string& folder, const std::string& identity) {
    if (identity.empty()) return "  " + folder;
    const long n = swap_files_in(folder);
    if (n < 0) return "  " + folder + " cannot be listed (" + support::errno_reason(errno) + ")";
    raid::marker_fields m;
    int error = 0;
    const raid::marker_state marker = raid::read_marker(raid::widen(folder), m, &error);
    if (marker == raid::marker_state::unreadable)
        return "  " + folder +
               " (its marker, qzr_SwapPathID.txt, cannot be read: " + support::errno_reason(error) +
               ")";
    const bool own = marker == raid::marker_state::read && m.identity == identity;
    const std::string count = std::to_string(n) + (n == 1 ? " file in " : " files in ") + folder;
    // A marker cut short names nobody, this computation included: its files
    // may well be this computation's, and nothing here tells.
    if (marker == raid::marker_state::read && raid::marker_cut_short_anywhere(m, identity))
        return "  " + count +
               " (its marker, qzr_SwapPathID.txt, is cut short: check that they are this "
               "computation's)";
    if (!own && (marker != raid::marker_state::absent || n > 0))
        return "  (not those in " + folder + ": they are another computation's)";
    return "  " + count;
}

// The computation's identity, when the text is a whole checkpoint of this
// version whose hash holds; otherwise none can be trusted to tell its
// folders (a damaged file, one of another version).
std::string trusted_identity(const std::wstring& text) {
    const std::wstring version = L"Program Version: \t" + checkpoint::version_text() + L"\r\n";
    const std::size_t v = text.find(L"Program Version: ");
    if (v == std::wstring::npos || text.compare(v, version.size(), version) != 0 ||
        !checkpoint::seal_holds(text))
        return {};
    const std::wstring key = std::wstring(L"\r\n") + support::identity_key + L"\t";
    const std::size_t at = text.find(key);
    if (at == std::wstring::npos) return {};
    const std::size_t from = at + key.size();
    const std::wstring value = text.substr(from, text.find(L"\r\n", from) - from);
    const std::string id = raid::narrow(value);
    return support::is_run_identity(id) && raid::widen(id) == value ? id : std::string();
}

} // namespace

app::checkpoint_folders app::read_checkpoint_folders(const std::wstring& text) {
    checkpoint_folders r;
    bool in_block = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(at, end - at);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        at = end + 1;
        if (!in_block) {
            in_block = line == k_block_title;
        } else if (starts_with(line, k_path_key)) {
            r.paths.push_back(line.substr(std::char_traits<wchar_t>::length(k_path_key)));
        } else if (starts_with(line, k_after_block)) {
            r.complete = true;
            break;
        }
    }
    return r;
}

std::string app::resume_stop_note(const std::vector<std::wstring>& foreign) {
    const std::string w = working_folder();
    const std::wstring text = file_text();
    const checkpoint_folders named = read_checkpoint_folders(text);
    const std::string identity = trusted_identity(text);
    const auto absolute = [&w](const std::wstring& p) {
        const std::string f = raid::narrow(p);
        return f.empty() ? w : f[0] == '/' ? f : join(w, f);
    };
    std::vector<std::string> others;
    for (const std::wstring& p : foreign)
        others.push_back(absolute(p));
    // Absolute folders, each once; the working folder first when the file
    // does not tell all of them.
    std::vector<std::string> folders;
    auto add = [&](const std::string& f) {
        for (const std::string& known : folders)
            if (known == f) return;
        for (const std::string& other : others)
            if (other == f) return;
        folders.push_back(f);
    };
    if (!named.complete) add(w);
    for (const std::wstring& p : named.paths)
        add(absolute(p));
    // A run without a configuration of its own keeps its files here; one
    // whose only folders are another computation's has none to count.
    if (named.paths.empty()) add(w);

    std::string note = "The checkpoint \"" + join(w, raid::narrow(support::checkpoint_file_name)) +
                       "\" cannot be resumed.\n"
                       "To go on with this computation, put back undamaged copies of that file "
                       "and of any file named above, and start the program again.\n"
                       "To start afresh, delete it and the computation's swap files "
                       "(qzr_checkpoint*.qsf, qzr_*.sf and the marker qzr_SwapPathID.txt)";
    note += identity.empty() ? " in:" : ":";
    for (const std::string& f : folders)
        note += "\n" + folder_line(f, identity);
    if (folders.empty()) note += "\n  those on this computation's own drives, once mounted";
    if (!named.complete) note += "\n  and those in the computation's swap folders elsewhere.";
    for (const std::string& f : others)
        note += "\n  (not those in " + f + ": they are another computation's)";
    // The working folder's run record names the computation's folders for
    // later runs, which keep naming a folder they cannot reach (a drive not
    // mounted) in case it comes back.
    if (::access(raid::narrow(support::run_record_name).c_str(), F_OK) == 0)
        note += "\nIf one of those folders cannot be reached any more (a drive gone for good), "
                "delete \"" +
                raid::narrow(support::run_record_name) +
                "\" in this folder too: it names the computation's folders for later runs.";
    if (identity.empty())
        note += "\nThe checkpoint cannot tell which files are this computation's: another "
                "computation's may be in these folders. Before you delete anything in one, "
                "check that it is this computation's own (its marker, qzr_SwapPathID.txt, names "
                "the same identity as those of its other folders).";
    return note;
}

std::string app::resume_system_note() {
    const std::string w = working_folder();
    return "The stop above is an error of the system (the error and the file or folder it "
           "names), not a fault in this computation's files: the checkpoint \"" +
           join(w, raid::narrow(support::checkpoint_file_name)) +
           "\" and the computation's swap files are kept as they are.\n"
           "Once the cause is mended (give back access to a file or folder, make a drive "
           "writable again, create or mount a missing folder, free space, mend a drive, end "
           "another program), start the program again in this folder: it resumes the "
           "computation.";
}

std::string app::resume_unproven_note() {
    const std::string w = working_folder();
    return "The checkpoint \"" + join(w, raid::narrow(support::checkpoint_file_name)) +
           "\" and the computation's swap files are kept as they are.\n"
           "Once each marker named above holds its whole text again (or this computation's own "
           "folder is at its path), start the program again in this folder: it resumes the "
           "computation.";
}
