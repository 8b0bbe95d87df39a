// Swap files held in memory.
//
// qm_mem_sfd / qm_mem_sf implement the swap-file interfaces over byte arrays
// in RAM, for tests of code that works on swap files. They keep the same
// contract as the disk-backed device and check it strictly, so that a fault
// in the caller ends in a clear stop instead of passing unnoticed:
//   - stride < len is the invalid-parameters stop;
//   - a byte outside the file's extent (its size rounded up to the device's
//     granule, 1 by default) is an assertion-failure stop;
//   - two reads or writes in progress on one device at once are an
//     assertion-failure stop.
// Files have names; the device keeps the storage of every named file, so a
// file kept by rename(name, true) can be opened again with open_file. A file
// destroyed with delete-on-close set (the default for new files) removes its
// storage. Disk usage counts the logical bytes of the live file objects.
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/swap_file.h"

class qm_mem_sf;

class qm_mem_sfd : public qm_SFP_sfd {
  public:
    // granule: extents are the file sizes rounded up to a multiple of it.
    explicit qm_mem_sfd(u64 granule = 1);
    ~qm_mem_sfd() override;
    qm_mem_sfd(const qm_mem_sfd&) = delete;
    qm_mem_sfd& operator=(const qm_mem_sfd&) = delete;

    // Drops every stored file that no live object uses and clears the ready flag.
    void reset() override;
    bool is_valid() override { return true; }
    u64 get_buffer_total() override { return buffer_total; }
    u64 get_disk_usage() override { return usage_; }
    u64 get_peak_disk_usage() override { return peak_; }
    u64 get_disk_usage_checked() override;
    u64 get_peak_disk_usage_checked() override;
    void note_disk_usage(u64 bytes) override;
    // Makes the device ready (it holds no buffers of its own).
    void allocate_buffers(qm_heap* heap) override;
    const char* set_default() override;
    qm_SFP_sf* open_file(u64 bytes, const std::wstring& name) override;
    qm_SFP_sf* create_file(u64 bytes, const wchar_t* name) override;

    // What get_buffer_total reports.
    u64 buffer_total = u64{64} << 20;
    // A new device is ready; reset and set_default clear the flag,
    // allocate_buffers sets it again.
    bool ready = true;

    // For tests: whether a file of that name has storage, how many do and
    // their names, the live file objects, and how many read and write calls
    // reached the device.
    bool file_exists(const std::wstring& name) const;
    u64 stored_file_count() const { return store_.size(); }
    std::vector<std::wstring> stored_names() const;
    u64 live_file_count() const { return live_.size(); }
    u64 read_calls = 0;
    u64 write_calls = 0;

  private:
    friend class qm_mem_sf;
    using storage = std::shared_ptr<std::vector<u8>>;
    const u64 granule_;
    std::map<std::wstring, storage> store_;
    std::vector<qm_mem_sf*> live_; // in the order they were registered
    u64 usage_ = 0;
    u64 peak_ = 0;
    std::atomic<bool> busy_{false};
    u64 generated_ = 0;

    void register_file(qm_mem_sf* f);
    void unregister_file(qm_mem_sf* f);
    u64 extent(u64 bytes) const;
};

class qm_mem_sf : public qm_SFP_sf {
  public:
    ~qm_mem_sf() override;
    qm_mem_sf(const qm_mem_sf&) = delete;
    qm_mem_sf& operator=(const qm_mem_sf&) = delete;

    void rename(const std::wstring& name, bool keep) override;
    void read(u64 pos, u64 stride, u64 len, u64 count, void* buffer) override;
    void write(u64 pos, u64 stride, u64 len, u64 count, const void* buffer) override;
    void set_delete_on_close(bool flag) override { delete_on_close_ = flag; }
    // Its size: the storage always covers it.
    u64 stored_bytes() override { return bytes_ < data_->size() ? bytes_ : data_->size(); }

    const std::wstring& name() const { return name_; }
    u64 bytes() const { return bytes_; }
    bool delete_on_close() const { return delete_on_close_; }
    // The stored bytes (the whole extent), for tests.
    const std::vector<u8>& contents() const { return *data_; }

  private:
    friend class qm_mem_sfd;
    qm_mem_sf(qm_mem_sfd* sfd, std::wstring name, u64 bytes, qm_mem_sfd::storage data);
    void check(u64 pos, u64 stride, u64 len, u64 count) const;

    qm_mem_sfd* sfd_;
    std::wstring name_;
    u64 bytes_;
    qm_mem_sfd::storage data_;
    bool delete_on_close_ = true;
};
