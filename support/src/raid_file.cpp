// RAID-file objects: the member set of one group, the swap file's core with
// its registration in the device's bookkeeping, and the swap-file device's
// operations.
#include <algorithm>
#include <cstdio>

#include <sys/stat.h>

#include "support/internal/raid_io.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/strings.h"

namespace {

const char* const rename_reason =
    "File renaming exceptions are unrecoverable because the swap file\n"
    "cannot be reliably returned to a consistent state.";

// Files opened from existing members belong to someone else (a checkpoint):
// a failure while opening their siblings must leave them on disk.
void keep_members(qm_R03_group_file& gf) {
    for (auto& f : gf.files)
        f->delete_on_close = false;
}

// A member of a RAID 3 group that could not be made: the group goes on
// without the drive while its parity still covers one.
void drive_lost_notice(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(raid::console_lock());
    qm_print_error("This drive has been flagged as failed. Continuing from parity.\n\n");
    qm_print("File: ");
    qm_color_yellow(true);
    qm_print_w(path);
    qm_color_default();
    qm_print("\n\n");
}

} // namespace

qm_R03_group_file::qm_R03_group_file(qm_R03_group* group_, u64 units, std::wstring&& name_,
                                     bool open_existing)
    : group(group_) {
    // Before any member: a refused name is no lost drive of a RAID 3 group.
    raid::check_member_name(name_);
    const bool raid3 = group->type == raid::type_raid3;
    if (raid3) {
        i32 tolerance = 1 - group->failed;
        if (tolerance < 0) {
            qm_exception e(tolerance, "This raid group has already failed.", {}, std::move(name_));
            throw e;
        }
    }
    // A drive flagged here, and its status before, to undo when the set
    // cannot be made after all.
    qm_R03_path* flagged = nullptr;
    i32 flagged_status = 0;
    try {
        for (auto& p : group->paths) {
            auto f = std::make_unique<qmf_R03_file>();
            // A drive flagged failed gets no member: no read or write
            // reaches it (its share comes from parity), and trying it for
            // every file would only fail again the same way (a read-only
            // drive: one refusal per file) or make files nothing writes.
            // One taken without its marker (it could not be read) has,
            // besides, a folder that nothing proved this computation's:
            // nothing in it is opened or made.
            if (p.status < 0) {
                f->path = qm_path_join(std::wstring(p.path), name_.c_str()); // for messages
                files.push_back(std::move(f));
                continue;
            }
            f->dir = p.folder;
            try {
                f->open_or_create(group->block, units, p.path, name_, open_existing, true);
            } catch (const qm_exception& e) {
                if (!raid3 || group->tolerance_left() < 1) throw;
                // The member stays closed, and the drive is flagged: named
                // once here, it is not tried again for later files.
                {
                    std::lock_guard<std::mutex> lock(raid::console_lock());
                    qm_print_exception(e);
                }
                drive_lost_notice(f->path);
                flagged = &p;
                flagged_status = p.status;
                p.status = -1;
                group->failed += 1;
            }
            files.push_back(std::move(f));
        }
    } catch (...) {
        if (flagged) {
            flagged->status = flagged_status;
            group->failed -= 1;
        }
        if (open_existing) keep_members(*this);
        files.clear();
        throw;
    }
    name = std::move(name_);
    group->live.insert(this);
}

qm_R03_group_file::~qm_R03_group_file() {
    if (group) group->live.erase(this); // null once its device is gone
    files.clear();
}

void qm_R03_group_file::rename(const std::wstring& new_name, bool keep) {
    // A refused name changes nothing: no member is renamed yet, so it is no
    // unrecoverable failure.
    raid::check_member_name(new_name);
    try {
        for (u64 j = 0; j < files.size(); j++)
            files[j]->rename(group->paths[j].path, new_name, keep);
    } catch (qm_exception& e) {
        throw qm_error(std::move(e), rename_reason);
    }
    name = new_name;
}

void qm_R03_rf::open(raid::file_core& core, qm_R03_settings* settings, u64 bytes,
                     std::wstring&& name, bool open_existing) {
    core.settings = settings;
    core.size = bytes;
    const u64 units = settings->member_rows(bytes);
    try {
        for (auto& g : settings->groups)
            core.group_files.push_back(
                std::make_unique<qm_R03_group_file>(&g, units, std::wstring(name), open_existing));
    } catch (...) {
        if (open_existing)
            for (auto& gf : core.group_files)
                keep_members(*gf);
        core.group_files.clear();
        core.settings = nullptr;
        throw;
    }
    core.name = std::move(name);
    settings->live.insert(&core);
    settings->disk_usage += core.size;
    settings->peak_disk_usage = std::max(settings->peak_disk_usage, settings->disk_usage);
}

void qm_R03_rf::release(raid::file_core& core) {
    // A core whose opening failed was never registered.
    if (core.settings && core.settings->live.erase(&core) != 0)
        core.settings->disk_usage -= core.size;
    core.group_files.clear();
    core.name.clear();
}

void raid::detach_live_files(qm_R03_settings& s) {
    // The files outlive the groups; they must not reach back into them.
    for (file_core* c : s.live) {
        c->settings = nullptr;
        s.disk_usage -= c->size;
    }
    s.live.clear();
    for (auto& g : s.groups) {
        for (qm_R03_group_file* gf : g.live)
            gf->group = nullptr;
        g.live.clear();
    }
}

namespace {

// I/O and renames of a file whose groups are gone would reach freed records.
void require_device(const raid::file_core& core) {
    if (!core.settings) qm_fatal("This raid file descriptor is not ready to use.");
}

} // namespace

qm_R03_rf::~qm_R03_rf() {
    release(core);
}

void qm_R03_rf::rename(const std::wstring& name, bool keep) {
    require_device(core);
    raid::check_member_name(name);
    core.name = name;
    for (auto& gf : core.group_files)
        gf->rename(name, keep);
}

void qm_R03_rf::read(u64 pos, u64 stride, u64 len, u64 count, void* buffer) {
    require_device(core);
    read_groups(core, pos, stride, len, count, buffer);
}

void qm_R03_rf::write(u64 pos, u64 stride, u64 len, u64 count, const void* buffer) {
    require_device(core);
    write_groups(core, pos, stride, len, count, buffer);
}

void qm_R03_rf::set_delete_on_close(bool flag) {
    for (auto& gf : core.group_files)
        for (auto& f : gf->files)
            f->delete_on_close = flag;
}

u64 qm_R03_rf::stored_bytes() {
    require_device(core);
    const qm_R03_settings& s = *core.settings;
    u64 held = core.size;
    for (u64 g = 0; g < s.groups.size() && g < core.group_files.size(); g++) {
        const auto& files = core.group_files[g]->files;
        for (u64 j = 0; j < files.size(); j++) {
            const qmf_R03_file& f = *files[j];
            if (!f.open) continue;
            struct stat st;
            const u64 size = ::fstat(f.fd, &st) == 0 ? static_cast<u64>(st.st_size) : 0;
            held = std::min(held, s.member_reach(g, j, size));
        }
    }
    return held;
}

// ---------------------------------------------------------------------------
// The device.

qm_R03_rfd::qm_R03_rfd() {
    min_io = 0x100000;
}

qm_R03_rfd::~qm_R03_rfd() {
    if (!settings.live.empty()) {
        qm_color_red(true);
        qm_print("\nAttempting to destroy a file descriptor with active allocations.\n\n");
        qm_color_default();
        qm_print("List of Active Allocations:\n");
        qm_color_yellow(true);
        for (const raid::file_core* c : settings.live) {
            qm_print_w(c->name);
            qm_print("\n");
        }
        qm_color_default();
        raid::detach_live_files(settings);
    }
    settings.clear();
}

void qm_R03_rfd::reset() {
    ready = false;
    raid::detach_live_files(settings);
    settings.clear();
}

bool qm_R03_rfd::is_valid() {
    return settings.is_valid();
}
u64 qm_R03_rfd::get_buffer_total() {
    return settings.buffer_total;
}
u64 qm_R03_rfd::get_disk_usage() {
    return settings.disk_usage;
}
u64 qm_R03_rfd::get_peak_disk_usage() {
    return settings.peak_disk_usage;
}

u64 qm_R03_rfd::get_disk_usage_checked() {
    qm_print_error("Not Implemented Yet");
    return settings.disk_usage;
}

u64 qm_R03_rfd::get_peak_disk_usage_checked() {
    qm_print_error("Not Implemented Yet");
    return settings.peak_disk_usage;
}

void qm_R03_rfd::note_disk_usage(u64 bytes) {
    settings.peak_disk_usage = std::max(settings.peak_disk_usage, bytes);
}

u64 qm_R03_rfd::set_min_io(u64 n) {
    min_io = settings.min_io_bytes(n);
    return min_io;
}

void qm_R03_rfd::allocate_buffers(qm_heap* heap) {
    settings.allocate_all_buffers(heap);
    ready = settings.is_valid();
}

const char* qm_R03_rfd::set_default() {
    const char* e = settings.set_default();
    if (!e) ready = false;
    return e;
}

const char* qm_R03_rfd::configure(u64 bytes_needed) {
    const char* e = qm_R03_rf_configure_menu(settings, bytes_needed);
    if (!e) ready = false;
    return e;
}

namespace {

void refuse_unless_ready(bool ready) {
    if (!ready) qm_sfd_throw_not_ready();
}

} // namespace

qm_SFP_sf* qm_R03_rfd::open_file(u64 bytes, const std::wstring& name) {
    refuse_unless_ready(ready);
    auto f = std::make_unique<qm_R03_rf>();
    qm_R03_rf::open(f->core, &settings, bytes, std::wstring(name), true);
    return f.release();
}

qm_SFP_sf* qm_R03_rfd::create_file(u64 bytes, const wchar_t* name) {
    refuse_unless_ready(ready);
    auto f = std::make_unique<qm_R03_rf>();
    std::wstring n;
    if (name) {
        n = name;
    } else {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(f.get())));
        n = L"qzr_" + qmb_STR_a_to_w_direct(hex) + L".sf";
    }
    qm_R03_rf::open(f->core, &settings, bytes, std::move(n), false);
    return f.release();
}

i32 qm_R03_rfd::sync_kept() {
    // A kept file's members were written through direct I/O and renamed:
    // one sync of each path's file system makes their words, their extents
    // and their new names durable together, at the cost of one flush per
    // file system instead of two per member. Paths that share a file system
    // (folders of one disk) share its sync.
    std::vector<dev_t> synced;
    for (const auto& g : settings.groups)
        for (const auto& p : g.paths) {
            if (!p.marker.fp) continue;
            const int fd = ::fileno(p.marker.fp);
            struct stat st;
            if (::fstat(fd, &st) == 0) {
                if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
                synced.push_back(st.st_dev);
            }
            if (int e = raid::sync_volume(fd, raid::narrow(p.path))) {
                sync_failed_folder = p.path;
                return e;
            }
        }
    return 0;
}
