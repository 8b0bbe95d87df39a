// A RAID-file device over temporary folders (several folders on one disk
// stand in for drives), with small path buffers so that requests run in many
// batches, and an in-memory image of one swap file to check it against.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/internal/raid_io.h"
#include "raid_test_util.h"
#include "support/raid_file.h"

struct raid_layout_case {
    const char* name;
    std::vector<std::pair<u32, u64>> groups; // (type, paths) per group
    u64 buffer_rows = 2;                     // stripe rows per path buffer in the round trips
};

inline void PrintTo(const raid_layout_case& s, std::ostream* os) {
    *os << s.name;
}

struct raid_rig {
    std::vector<std::unique_ptr<temp_folder>> folders;
    std::unique_ptr<qm_R03_rfd> dev = std::make_unique<qm_R03_rfd>();

    // Builds the configuration group by group; buffer_rows overrides the
    // 64 MiB buffers so that tests move few bytes per batch.
    explicit raid_rig(const raid_layout_case& layout, u64 buffer_rows = 2) {
        qm_R03_settings& s = dev->settings;
        for (auto [type, paths] : layout.groups) {
            EXPECT_EQ(s.add_group(type), nullptr);
            for (u64 j = 0; j < paths; j++) {
                folders.push_back(std::make_unique<temp_folder>("raid-drive"));
                EXPECT_EQ(s.add_path(s.groups.size() - 1, folders.back()->wide()), nullptr);
            }
        }
        s.compute_block_sizes();
        s.compute_buffers();
        for (auto& g : s.groups)
            g.buffer_L = buffer_rows;
        dev->allocate_buffers(nullptr);
        EXPECT_TRUE(dev->ready);
    }
    ~raid_rig() { dev.reset(); } // markers go before the folders

    u64 super_stripe() const {
        const auto& s = dev->settings;
        return s.groups.size() * s.groups[0].stripe_bytes();
    }
    // Path of the member file of swap file `name` on path j of group g.
    std::string member(u64 g, u64 j, const std::string& name) const {
        u64 index = 0;
        for (u64 i = 0; i < g; i++)
            index += dev->settings.groups[i].paths.size();
        return folders[index + j]->file(name);
    }
};

// Fills with a seeded pattern that is never all zero.
inline void fill_random(std::vector<u8>& v, u64 seed) {
    std::mt19937_64 rng(seed);
    for (auto& b : v)
        b = static_cast<u8>(rng() % 255 + 1);
}
