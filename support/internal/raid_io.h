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

    // One member file per path. In a RAID 3 group whose parity still covers
    // a drive, a member that cannot be created or opened flags its path as
    // failed (with a notice) and the set goes on without it; a member of a
    // path already flagged is left closed. Otherwise throws qm_exception
    // ("This raid group has already failed.", or the member's failure;
    // members already made are closed, and removed only when they were
    // created here). A name that is not one entry of a folder
    // (raid::check_member_name) is refused before any member, and flags
    // no drive.
    qm_R03_group_file(qm_R03_group* group, u64 units, std::wstring&& name, bool open_existing);
    ~qm_R03_group_file();
    qm_R03_group_file(const qm_R03_group_file&) = delete;
    qm_R03_group_file& operator=(const qm_R03_group_file&) = delete;

    // Renames every member; a failure is a qm_error (unrecoverable). A name
    // that is not one entry of a folder is the qm_exception of
    // raid::check_member_name, with nothing renamed.
    void rename(const std::wstring& name, bool keep);
};

namespace raid {

// The state of one swap file. `settings` is null once its device has dropped
// its groups (reset or destroyed): the file can then only be destroyed.
struct file_core {
    qm_R03_settings* settings = nullptr;
    std::wstring name;
    std::vector<std::unique_ptr<qm_R03_group_file>> group_files;
    u64 size = 0;
};

// Cuts every live file of the settings loose from it and from its groups,
// which are about to be destroyed.
void detach_live_files(qm_R03_settings& s);

// Path buffers of a group, parity path last.
std::vector<u8*> group_buffers(const qm_R03_group& g);

// Parity mismatch on a clean read: prints the report and the menu; true to
// read again ("Quit" ends the program).
bool parity_mismatch_menu(const qm_R03_group_file& gf);

// What a drive thread does with its windows.
enum class drive_job { read, pre_read, write };

// The body of one drive thread over `windows` windows of d: reads every row
// (read), the partly covered first and last rows (pre_read) or writes every
// row (write) of path j. A flagged path does nothing. Returns 0, or the code
// of the qm_exception that stopped it (printed).
u32 drive_worker(qm_R03_group_file& gf, const io_desc& d, u64 windows, u64 j, drive_job job);

} // namespace raid

class qm_R03_rf : public qm_SFP_sf {
  public:
    raid::file_core core;

    ~qm_R03_rf() override;
    // A file whose device dropped its groups stops the program here. A name
    // that is not one entry of a folder is refused with nothing changed.
    void rename(const std::wstring& name, bool keep) override;
    void read(u64 pos, u64 stride, u64 len, u64 count, void* buffer) override;
    void write(u64 pos, u64 stride, u64 len, u64 count, const void* buffer) override;
    void set_delete_on_close(bool flag) override;
    // From the sizes of the open members (a flagged RAID 3 member is rebuilt
    // from the others): the first logical byte some open member lacks, at
    // most the file's size.
    u64 stored_bytes() override;

    // Builds the core's member sets (one per group) and registers it with the
    // settings' live set and disk usage.
    static void open(raid::file_core& core, qm_R03_settings* settings, u64 bytes,
                     std::wstring&& name, bool open_existing);
    // Unregisters and destroys the member sets.
    static void release(raid::file_core& core);
    // One strided request over every group, one thread per group.
    static void read_groups(raid::file_core& core, u64 pos, u64 stride, u64 len, u64 count,
                            void* buffer);
    static void write_groups(raid::file_core& core, u64 pos, u64 stride, u64 len, u64 count,
                             const void* buffer);
};

// The batch loops of one group.
void qm_raid_read_group(qm_R03_group_file& gf, u64 G, u64 g, u64 pos, u64 stride, u64 len,
                        u64 count, void* buffer);
void qm_raid_write_group(qm_R03_group_file& gf, u64 G, u64 g, u64 pos, u64 stride, u64 len,
                         u64 count, const void* buffer);

// One thread per path, the last on the caller's thread; the fault mask of
// the batch (bit j: drive j failed). _w reads the rows a write covers only in
// part.
u32 qm_raid_read_drives(qm_R03_group_file& gf, const raid::io_desc& d, u64 windows);
u32 qm_raid_read_drives_w(qm_R03_group_file& gf, const raid::io_desc& d, u64 windows);
u32 qm_raid_write_drives(qm_R03_group_file& gf, const raid::io_desc& d, u64 windows);

// Fault handling after a batch; true: proceed (or done), false: do it again.
bool qmd_rf2_process_raid_la(qm_R03_group_file& gf, u64 r0, u64 rows, u32 mask);
bool qmd_rf2_process_raid_lp(qm_R03_group_file& gf, const raid::io_desc& d, u64 windows, u32 mask);
bool qm_raid_write_faults(qm_R03_group_file& gf, u64 r0, u64 rows, u32 mask);

// Parity check of buffer rows [r0, r0 + rows) of a healthy RAID 3 group after
// a clean read; rows never written (zero in every path) pass. On a mismatch
// the menu: true to proceed, false to read the batch again.
bool qm_raid_verify_parity(qm_R03_group_file& gf, u64 r0, u64 rows);

// Console dialogues of the fault paths. Menus of several groups can come up
// at once; each holds raid::console_lock() while it prints and reads.
// Returns 0 (re-attempt) or 1 (flag the drive failed); 3 ends the program.
u32 qm_raid_failure_menu(const std::wstring& path, i32 tolerance);
void qm_raid_report_multi_fault(qm_R03_group_file& gf, u32 mask);
