// RAID-file objects and their threaded I/O: the member set of one group, the
// core of a swap file, the per-group batch loops with one thread per drive,
// and the fault handling after each batch.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/internal/raid_layout.h"
#include "support/internal/raid_member_file.h"
#include "support/raid_file.h"

// The member files of one swap file in one group, member j on path j (failed
// paths included).
struct qm_R03_group_file {
    qm_R03_group* group = nullptr;
    std::wstring name;
    std::vector<std::unique_ptr<qmf_R03_file>> files;

    // Throws qm_exception ("This raid group has already failed.", or a member
    // file's failure; members already made are closed, and removed only when
    // they were created here).
    qm_R03_group_file(qm_R03_group* group, u64 units, std::wstring&& name, bool open_existing);
    ~qm_R03_group_file();
    qm_R03_group_file(const qm_R03_group_file&) = delete;
    qm_R03_group_file& operator=(const qm_R03_group_file&) = delete;

    // Renames every member; a failure is a qm_error (unrecoverable).
    void rename(const std::wstring& name, bool keep);
};

struct qm_R03_rf_core {
    qm_R03_settings* settings = nullptr;
    std::wstring name;
    std::vector<std::unique_ptr<qm_R03_group_file>> group_files;
    u64 size = 0;
};

// Builds the core's member sets (one per group) and registers it with the
// settings' live set and disk usage.
void qm_R03_rf_open(qm_R03_rf_core& core, qm_R03_settings* settings, u64 bytes, std::wstring&& name,
                    bool open_existing);
// Unregisters and destroys the member sets.
void qm_R03_rf_release(qm_R03_rf_core& core);

class qm_R03_rf : public qm_SFP_sf {
  public:
    qm_R03_rf_core core;

    ~qm_R03_rf() override;
    void rename(const std::wstring& name, bool keep) override;
    void read(u64 pos, u64 stride, u64 len, u64 count, void* buffer) override;
    void write(u64 pos, u64 stride, u64 len, u64 count, const void* buffer) override;
    void set_delete_on_close(bool flag) override;
};

// One strided request over every group, one thread per group.
void qm_R03_rf_read_groups(qm_R03_rf_core& core, u64 pos, u64 stride, u64 len, u64 count,
                           void* buffer);
void qm_R03_rf_write_groups(qm_R03_rf_core& core, u64 pos, u64 stride, u64 len, u64 count,
                            const void* buffer);

// The batch loops of one group.
void qm_raid_read_group(qm_R03_group_file& gf, u64 G, u64 g, u64 pos, u64 stride, u64 len,
                        u64 count, void* buffer);
void qm_raid_write_group(qm_R03_group_file& gf, u64 G, u64 g, u64 pos, u64 stride, u64 len,
                         u64 count, const void* buffer);

// Fault handling after a batch; true: proceed (or done), false: do it again.
bool qmd_rf2_process_raid_la(qm_R03_group_file& gf, u64 r0, u64 rows, u32 mask);
bool qmd_rf2_process_raid_lp(qm_R03_group_file& gf, const qmd_rf2_io& d, u64 windows, u32 mask);
bool qm_raid_write_faults(qm_R03_group_file& gf, u64 r0, u64 rows, u32 mask);

// Console dialogues of the fault paths. Menus of several groups can come up
// at once; each holds qm_raid_console_lock() while it prints and reads.
// Returns 0 (re-attempt) or 1 (flag the drive failed); 3 ends the program.
u32 qm_raid_failure_menu(const std::wstring& path, i32 tolerance);
// Parity mismatch on a clean read: true to read again; "Quit" ends the program.
bool qm_raid_parity_mismatch_menu(const qm_R03_group_file& gf);
void qm_raid_report_multi_fault(qm_R03_group_file& gf, u32 mask);

// Path buffers of a group, parity path last.
std::vector<u8*> qm_raid_group_buffers(const qm_R03_group& g);
