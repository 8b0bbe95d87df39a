// The swap configuration of a resumed run, read back from its checkpoint.
#include <cstring>
#include <type_traits>

#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_text.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/raid_file.h"

namespace {

// The place a marker file names: its leading digits (the group), one
// character skipped, then digits (the path within the group); none reads as 0.
void marker_place(qm_file& marker, u64& group, u64& path) {
    char text[102] = {};
    qm_file_read(&marker, text, 101);
    const char* c = text;
    group = 0;
    path = 0;
    for (; *c >= '0' && *c <= '9'; ++c)
        group = group * 10 + static_cast<u64>(*c - '0');
    if (*c) ++c;
    for (; *c >= '0' && *c <= '9'; ++c)
        path = path * 10 + static_cast<u64>(*c - '0');
}

} // namespace

const wchar_t* qzg_CPR_restore_raid_settings(const wchar_t* p, qm_R03_rfd& d) {
    qm_R03_settings& s = d.settings;
    // The next value into a field of any integer type (the file holds them
    // all as signed decimals).
    auto next = [&p](auto& field) {
        i64 v = 0;
        p = qzg_CPR_parse_int(p, &v);
        field = static_cast<std::remove_reference_t<decltype(field)>>(v);
    };
    p = checkpoint::skip_line(p); // "Raid-File 0/3 Settings"
    u64 groups = 0;
    next(groups);
    next(s.buffer_per_file);
    next(s.buffer_total);
    next(d.min_io);
    for (u64 g = 0; g < groups; ++g) {
        p = checkpoint::skip_line(p); // "    Drive:"
        u32 type = 0;
        next(type);
        qm_R03_group& group = s.groups.emplace_back(type);
        u64 paths = 0;
        next(paths);
        next(group.failed);
        next(group.block);
        next(group.buffer_L);
        for (u64 j = 0; j < paths; ++j) {
            std::wstring path;
            p = qzg_CPR_parse_string(p, path);
            if (!p) qm_fatal("Unexpected end of string.");
            qm_R03_path& record = group.paths.emplace_back(std::move(path));
            next(record.status);
            u64 at_group, at_path;
            marker_place(record.marker, at_group, at_path);
            if (at_group != g || at_path != j) qm_fatal("Raid Files are in the wrong path.");
        }
    }
    return p;
}
