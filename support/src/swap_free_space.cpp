// Whether swap files fit the free space of the configured folders, checked
// before any of them is made: a file that cannot fit would fill the volume
// and fail part way, or leave a file that cannot be used.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <map>
#include <string>

#include "support/console.h"
#include "support/internal/raid_member_file.h"
#include "support/raid_file.h"
#include "support/strings.h"

namespace {

// "64.0 MB (67,108,864 bytes)": the rounded size and the exact count.
std::string figure(u64 bytes, i32 mode) {
    return qm_format_bytes(bytes, mode) + " (" + qm_u64_to_string_grouped(bytes) + " bytes)";
}

// Bytes of the saved numbers of a checkpoint in the folder.
u64 checkpoint_bytes(const char* folder) {
    u64 bytes = 0;
    DIR* d = ::opendir(folder);
    if (!d) return 0;
    const std::string dir = std::string(folder) + "/";
    while (const dirent* e = ::readdir(d)) {
        struct stat st;
        if (std::string(e->d_name).rfind("qzr_checkpoint", 0) == 0 &&
            ::stat((dir + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            bytes += static_cast<u64>(st.st_size);
    }
    ::closedir(d);
    return bytes;
}

} // namespace

u64 qm_R03_settings::member_rows(u64 bytes) const {
    if (groups.empty()) return 0;
    const u64 super = groups.size() * groups[0].stripe_bytes();
    return super == 0 ? 0 : bytes / super + (bytes % super != 0);
}

u64 qm_R03_settings::member_reach(u64 group, u64 path, u64 member_bytes) const {
    const qm_R03_group& g = groups[group];
    const u64 block = g.block, dp = g.data_paths();
    if (block == 0) return UINT64_MAX;
    // Member byte m of data path j is logical byte t GL + g L + j block + o
    // (t = m / block, o = m mod block); the parity path covers byte o of
    // every data path of its row, so its first gap counts from path 0.
    const u64 L = dp * block, GL = groups.size() * L;
    return member_bytes / block * GL + group * L + (path < dp ? path * block : 0) +
           member_bytes % block;
}

std::string qm_R03_settings::free_space_refusal(u64 bytes, bool resumed) const {
    const u64 rows = member_rows(bytes);
    struct volume {
        std::wstring folder; // the first configured folder on it
        u64 needed = 0;
        u64 free = 0;
        bool known = false;
    };
    std::map<u64, volume> volumes; // by device
    for (const qm_R03_group& g : groups) {
        for (const qm_R03_path& p : g.paths) {
            // A drive flagged failed is never written: its group goes on
            // from parity, however full that drive is.
            if (p.status < 0) continue;
            const std::string n = raid::narrow(p.path);
            const char* folder = n.empty() ? "." : n.c_str();
            struct stat st;
            struct statvfs vfs;
            if (::stat(folder, &st) != 0 || ::statvfs(folder, &vfs) != 0) continue;
            volume& v = volumes[static_cast<u64>(st.st_dev)];
            if (!v.known) {
                v.folder = p.path.empty() ? L"." : p.path;
                v.free = static_cast<u64>(vfs.f_bavail) * static_cast<u64>(vfs.f_frsize);
                v.known = true;
            }
            v.needed += rows * g.block;
            if (resumed) v.free += checkpoint_bytes(folder);
        }
    }
    std::string why;
    for (const auto& [dev, v] : volumes) {
        if (v.needed <= v.free) continue;
        if (!why.empty()) why += "\n";
        why += "Not enough free space for the swap files in \"";
        why += raid::narrow(v.folder);
        why += "\": " + figure(v.needed, 1) + " needed, " + figure(v.free, 0) + " free.";
    }
    return why;
}
