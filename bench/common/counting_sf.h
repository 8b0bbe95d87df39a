// A swap file that counts the bytes it moves, for the benchmarks of the
// disk-backed objects (bytes moved per product), and a RAID 0 device of
// folders whose files count their transfers. The file owns the file it
// wraps.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_kit.h"
#include "support/raid_file.h"
#include "support/swap_file.h"

class counting_sf final : public qm_SFP_sf {
  public:
    counting_sf(qm_SFP_sf* inner, u64* moved) : inner_(inner), moved_(moved) {}
    ~counting_sf() override { delete inner_; }
    void rename(const std::wstring& name, bool keep) override { inner_->rename(name, keep); }
    void read(u64 pos, u64 stride, u64 len, u64 count, void* buffer) override {
        *moved_ += len * count;
        inner_->read(pos, stride, len, count, buffer);
    }
    void write(u64 pos, u64 stride, u64 len, u64 count, const void* buffer) override {
        *moved_ += len * count;
        inner_->write(pos, stride, len, count, buffer);
    }
    void set_delete_on_close(bool flag) override { inner_->set_delete_on_close(flag); }
    u64 stored_bytes() override { return inner_->stored_bytes(); }

  private:
    qm_SFP_sf* inner_;
    u64* moved_;
};

// A RAID 0 of `folders` new folders (bench_kit::make_dir with the tag, removed
// at the end) whose files count their transfers in `moved`.
class counting_sfd final : public qm_SFP_sfd {
  public:
    u64 moved = 0;
    qm_R03_rfd raid;

    explicit counting_sfd(const std::string& tag, int folders = 2) {
        for (int i = 0; i < folders; ++i) {
            dirs_.push_back(bench_kit::make_dir(tag));
            paths_.emplace_back(dirs_.back().begin(), dirs_.back().end());
        }
        if (const char* e = raid.settings.quick_raid0(paths_)) {
            std::fprintf(stderr, "%s\n", e);
            std::exit(1);
        }
        raid.allocate_buffers(nullptr);
        min_io = raid.set_min_io(u64(1) << 20);
    }
    ~counting_sfd() override {
        raid.reset();
        for (const auto& d : dirs_)
            std::filesystem::remove_all(d);
    }
    void reset() override { raid.reset(); }
    bool is_valid() override { return raid.is_valid(); }
    u64 get_disk_usage() override { return raid.get_disk_usage(); }
    u64 get_peak_disk_usage() override { return raid.get_peak_disk_usage(); }
    u64 get_disk_usage_checked() override { return raid.get_disk_usage_checked(); }
    u64 get_peak_disk_usage_checked() override { return raid.get_peak_disk_usage_checked(); }
    void note_disk_usage(u64 bytes) override { raid.note_disk_usage(bytes); }
    void allocate_buffers(qm_heap* heap) override { raid.allocate_buffers(heap); }
    const char* set_default() override { return raid.set_default(); }
    qm_SFP_sf* open_file(u64 bytes, const std::wstring& name) override {
        return new counting_sf(raid.open_file(bytes, name), &moved);
    }
    qm_SFP_sf* create_file(u64 bytes, const wchar_t* name) override {
        return new counting_sf(raid.create_file(bytes, name), &moved);
    }
    i32 sync_kept() override { return raid.sync_kept(); }

  private:
    std::vector<std::string> dirs_;
    std::vector<std::wstring> paths_;
};
