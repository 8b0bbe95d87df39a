// Swap files in the tests of the disk-backed objects: a file that is
// destroyed with its storage at scope exit, words written to and read from a
// file at a byte position, and a RAID-file device over temporary folders.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/run_process.h"
#include "support/raid_file.h"
#include "support/swap_file.h"

struct sf_holder {
    qm_SFP_sf* f;
    sf_holder(qm_SFP_sfd* dev, u64 bytes, const wchar_t* name)
        : f(qm_sfd_create_file(dev, bytes, name).file) {}
    ~sf_holder() { qm_sf_destroy(f, 0); }
    sf_holder(const sf_holder&) = delete;
    sf_holder& operator=(const sf_holder&) = delete;
};

template <class W> void put_words(qm_SFP_sf* f, u64 pos, const std::vector<W>& w) {
    qm_sf_write(f, pos, 0, sizeof(W) * w.size(), w.data());
}

template <class W = u32> std::vector<W> get_words(qm_SFP_sf* f, u64 pos, u64 n) {
    std::vector<W> w(n);
    qm_sf_read(f, pos, 0, sizeof(W) * n, w.data());
    return w;
}

// The RAID layouts the disk tests run on.
struct raid_layout {
    const char* name;
    bool raid3; // else RAID 0
    u64 folders;
};

inline constexpr raid_layout raid_layouts[] = {{"RAID 0 of two folders", false, 2},
                                               {"RAID 3 of three folders", true, 3}};

// A RAID-file device over temporary folders on one disk standing in for the
// drives: RAID 0 of the folders, or RAID 3 (the last one parity). Its
// minimum I/O size is set from 1 MiB. buffer_rows, when not 0, gives every
// path buffer that many stripe rows (small buffers: quick to set up, many
// batches per transfer). Callers skip the test first when the folders refuse
// direct I/O (SKIP_WITHOUT_DIRECT_IO of common/volumes.h).
struct raid_device {
    std::vector<std::unique_ptr<temp_folder>> folders;
    qm_R03_rfd dev; // destroyed first: its markers live in the folders

    raid_device(const raid_layout& layout, const std::string& tag, u64 buffer_rows = 0) {
        const bool raid3 = layout.raid3;
        std::vector<std::wstring> paths;
        for (u64 i = 0; i < layout.folders; ++i) {
            folders.push_back(std::make_unique<temp_folder>(tag));
            paths.push_back(folders.back()->wide());
        }
        const char* e = raid3 ? dev.settings.quick_raid3(paths) : dev.settings.quick_raid0(paths);
        EXPECT_EQ(e, nullptr);
        if (buffer_rows)
            for (auto& g : dev.settings.groups)
                g.buffer_L = buffer_rows;
        dev.allocate_buffers(nullptr);
        EXPECT_TRUE(dev.ready);
        dev.set_min_io(u64(1) << 20);
    }

    // Files in the folders besides the path markers: member files of swap
    // files that still exist, or that were left behind.
    u64 files_left() const {
        u64 n = 0;
        for (const auto& f : folders)
            for (const auto& entry : std::filesystem::directory_iterator(f->path))
                n += entry.path().filename() != "qzr_SwapPathID.txt";
        return n;
    }
};
