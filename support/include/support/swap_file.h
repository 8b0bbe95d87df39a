// Swap-file interfaces.
//
// In swap mode the words of large numbers live in swap files. qm_SFP_sfd is
// the storage device: configuration, I/O buffers, the disk space that live
// swap files take, and the making of swap files. qm_SFP_sf is one swap file:
// a byte-addressed array read and written in strided runs, renamed, and
// deleted when destroyed (unless kept by a rename).
//
// Contract of read (write mirrors it, the buffer being the source):
//   - count blocks of len bytes; block k is the file range
//     [pos + k * stride, pos + k * stride + len);
//   - the buffer is packed: block k is buffer bytes [k * len, (k + 1) * len);
//   - stride >= len (else a fatal invalid-parameters stop), so blocks may
//     touch but never overlap;
//   - no alignment or minimum size applies to positions, lengths or buffer;
//   - every byte touched lies inside the file's extent;
//   - the call returns when the transfer is complete and reports nothing:
//     faults are handled inside the device.
//
// Concurrency: no locks. At most one read or write may be in progress on one
// device at a time, whatever file it concerns (the I/O buffers belong to the
// device). Creating, opening, renaming and destroying files must not run
// alongside each other or alongside I/O.
#pragma once
#include <string>

#include "support/heap.h"
#include "support/types.h"

class qm_SFP_sf {
  public:
    virtual ~qm_SFP_sf() {}
    // Gives the file a new name; keep = true makes it survive its object.
    virtual void rename(const std::wstring& name, bool keep) = 0;
    virtual void read(u64 pos, u64 stride, u64 len, u64 count, void* buffer) = 0;
    virtual void write(u64 pos, u64 stride, u64 len, u64 count, const void* buffer) = 0;
    virtual void set_delete_on_close(bool flag) = 0;
    // The logical bytes [0, n) that the file's storage holds now, at most
    // the size it was made or opened with. A file on a volume that could
    // not reserve its space may hold less than its size, but always the
    // bytes written to it; a file whose storage was cut short holds less.
    virtual u64 stored_bytes() = 0;
};

class qm_SFP_sfd {
  public:
    u64 min_io = 0; // advice for callers that choose transfer sizes, in bytes
    // The folder whose file system failed the last sync_kept ("" is the
    // working directory): the stop that follows names the drive.
    std::wstring sync_failed_folder;

    virtual ~qm_SFP_sfd() {}
    virtual void reset() = 0;
    virtual bool is_valid() = 0;
    virtual void noop_4() {}
    virtual u64 get_buffer_total() { return 0; }
    // Bytes of the swap files that exist now, and the largest such value.
    virtual u64 get_disk_usage() = 0;
    virtual u64 get_peak_disk_usage() = 0;
    virtual u64 get_disk_usage_checked() = 0;
    virtual u64 get_peak_disk_usage_checked() = 0;
    // peak := max(peak, bytes)
    virtual void note_disk_usage(u64 bytes) = 0;
    virtual u64 set_min_io(u64 n) {
        min_io = n;
        return n;
    }
    // Gives the device its I/O buffers (null heap: the process heap); the
    // device is ready afterwards while its configuration is valid.
    virtual void allocate_buffers(qm_heap* heap) = 0;
    // Null on success, else an error text.
    virtual const char* set_default() = 0;
    virtual const char* configure(u64 bytes_needed) { return nullptr; }
    // A file over storage that already exists / a new file (a null name is
    // replaced by a generated one). Both refuse while the device is not ready
    // (qm_sfd_throw_not_ready). The device must outlive every file it made.
    virtual qm_SFP_sf* open_file(u64 bytes, const std::wstring& name) = 0;
    virtual qm_SFP_sf* create_file(u64 bytes, const wchar_t* name) = 0;
    // Waits until the words, sizes and names of the files kept by a rename
    // (and everything else written) are on the storage devices: a checkpoint
    // that names such files is written only after this. 0, or the errno of
    // the failure (and sync_failed_folder set). Nothing to wait for by
    // default.
    virtual i32 sync_kept() { return 0; }
};

// The refusal of open_file and create_file on a device that is not ready:
// prints the error line "This raid file descriptor is not ready to use." and
// throws a qm_exception carrying that text.
[[noreturn]] void qm_sfd_throw_not_ready();

// A swap file and a byte offset inside it: where a swap-mode number lives.
struct qm_sf_pointer {
    qm_SFP_sf* file = nullptr;
    u64 offset = 0;
};

// open_file / create_file, returned as (file, 0).
qm_sf_pointer qm_sfd_open_file(qm_SFP_sfd* sfd, u64 bytes, const wchar_t* name);
qm_sf_pointer qm_sfd_create_file(qm_SFP_sfd* sfd, u64 bytes, const wchar_t* name);

// Deletes the file's storage and destroys the object; null does nothing.
void qm_sf_destroy(qm_SFP_sf* file, u64 base);
// Nothing for a null name, else rename(name, keep).
void qm_sf_rename(qm_SFP_sf* file, u64 base, const wchar_t* name, bool keep);

// One contiguous run of len bytes at base + pos; nothing at all when len = 0.
void qm_sf_read(qm_SFP_sf* file, u64 base, u64 pos, u64 len, void* buffer);
void qm_sf_write(qm_SFP_sf* file, u64 base, u64 pos, u64 len, const void* buffer);
// Strided runs at base + pos; nothing at all when len = 0 or count = 0.
void qm_sf_read_strided(qm_SFP_sf* file, u64 base, u64 pos, u64 stride, u64 len, u64 count,
                        void* buffer);
void qm_sf_write_strided(qm_SFP_sf* file, u64 base, u64 pos, u64 stride, u64 len, u64 count,
                         const void* buffer);

// Strided read of count blocks of len bytes at logical positions
// pos + k * stride (file position base + logical position); every byte whose
// logical position is at or past `end` reads as zero and is not read from the
// file. The whole buffer (len * count bytes) is filled.
void qm_sf_read_window(qm_SFP_sf* file, u64 base, u64 pos, u64 end, u64 stride, u64 len, u64 count,
                       void* buffer);
// Strided write of the same blocks, storing only the bytes whose logical
// position x lies in [lo, hi), each at file position base + (x - lo). No other
// byte of the file changes; at most three calls (head, whole blocks, tail).
void qm_sf_write_window(qm_SFP_sf* file, u64 base, u64 pos, u64 lo, u64 hi, u64 stride, u64 len,
                        u64 count, const void* buffer);

u64 qm_sfd_get_min_io(qm_SFP_sfd* sfd);
u64 qm_sfd_get_disk_usage(qm_SFP_sfd* sfd);
u64 qm_sfd_get_peak_disk_usage(qm_SFP_sfd* sfd);
u64 qm_sfd_get_disk_usage_checked(qm_SFP_sfd* sfd);
u64 qm_sfd_get_peak_disk_usage_checked(qm_SFP_sfd* sfd);
void qm_sfd_note_disk_usage(qm_SFP_sfd* sfd, u64 bytes);

void qm_print_raidfile_api();
