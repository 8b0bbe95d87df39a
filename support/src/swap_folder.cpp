// Swap-folder checks: the writability test and the clean-up of swap files
// left behind by an earlier run.
#include "support/swap_folder.h"

#include <dirent.h>
#include <string>
#include <vector>

#include "support/file.h"
#include "support/strings.h"

namespace {

constexpr wchar_t probe_name[] = L"pathcheck.qsf";
constexpr wchar_t scratch_prefix[] = L"qzr_";
constexpr wchar_t scratch_suffix[] = L".sf";
constexpr wchar_t checkpoint_word[] = L"checkpoint";
constexpr size_t scratch_min_length = 7;
constexpr size_t checkpoint_min_length = 18;
constexpr size_t checkpoint_at = 4;

bool is_scratch_name(const std::wstring& n) {
    if (n.size() < scratch_min_length) return false;
    if (n.compare(0, 4, scratch_prefix) != 0) return false;
    if (n.compare(n.size() - 3, 3, scratch_suffix) != 0) return false;
    const bool checkpoint =
        n.size() >= checkpoint_min_length && n.compare(checkpoint_at, 10, checkpoint_word) == 0;
    return !checkpoint;
}

} // namespace

i32 support::folder_write_error(qm_heap* heap, const wchar_t* folder) {
    wchar_t* path = qm_path_join_heap(heap, folder, probe_name);
    // The probe is made fresh, never through a link planted at its name: a
    // leftover probe (or a link) is removed first, which removes the link
    // itself and never what it points to.
    qm_file_remove(path);
    qm_file f;
    const i32 error = support::file_try_create_private(heap, &f, path, true);
    if (error == 0) qm_file_close_delete(&f);
    qm_free(path);
    return error;
}

i32 qm_path_check_writable(qm_heap* heap, const wchar_t* folder) {
    return support::folder_write_error(heap, folder) != 0 ? 1 : 0;
}

void qm_R03_clear_scratch_path(const wchar_t* folder) {
    // The folder with its trailing separator, ready for the names below.
    const std::wstring dir = qm_path_join(std::wstring(folder ? folder : L""), L"");
    char* narrow = qm_wcs_to_str_checked(nullptr, dir.c_str());
    DIR* d = ::opendir(narrow);
    qm_free(narrow);
    if (!d) return;
    std::vector<std::wstring> names;
    while (const dirent* e = ::readdir(d)) {
        std::wstring w;
        for (const char* c = e->d_name; *c; c++)
            w += static_cast<wchar_t>(static_cast<unsigned char>(*c));
        names.push_back(std::move(w));
    }
    ::closedir(d);
    for (const std::wstring& n : names)
        if (is_scratch_name(n)) qm_file_remove((dir + n).c_str());
}
