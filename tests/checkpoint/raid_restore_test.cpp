// The swap configuration of a run read back from its checkpoint block: every
// group, path, status and size as the device wrote them, each path's marker
// checked against its place; markers swapped between two paths stop the
// resume.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "checkpoint/cpr_file.h"
#include "common/capture_console.h"
#include "common/run_process.h"
#include "support/raid_file.h"

namespace {

TEST(CheckpointRaid, RestoresWhatTheDeviceWrote) {
    capture_console console;
    std::vector<std::unique_ptr<temp_folder>> f;
    for (int i = 0; i < 5; ++i)
        f.push_back(std::make_unique<temp_folder>("checkpoint-raid"));
    qm_R03_rfd d;
    d.min_io = 0x80000;
    qm_R03_settings& s = d.settings;
    ASSERT_EQ(s.add_group(raid::type_raid0), nullptr);
    ASSERT_EQ(s.add_path(0, f[0]->wide()), nullptr);
    ASSERT_EQ(s.add_path(0, f[1]->wide()), nullptr);
    ASSERT_EQ(s.add_group(raid::type_raid3), nullptr);
    for (int i = 2; i < 5; ++i)
        ASSERT_EQ(s.add_path(1, f[i]->wide()), nullptr);
    s.compute_block_sizes();
    s.compute_buffers();
    s.groups[0].paths[1].status = 4;
    s.groups[1].paths[2].status = -1; // flagged failed
    s.groups[1].failed = 1;

    std::wstring text;
    qm_R03_rfd::write_settings_text(text, d);
    text += L"ML                :\t5\r\n";
    qm_R03_rfd back;
    const wchar_t* p = qzg_CPR_restore_raid_settings(text.c_str(), back);
    // What follows is the block's closing empty line, then the next field.
    EXPECT_EQ(std::wstring(p), L"\r\nML                :\t5\r\n");

    EXPECT_EQ(back.min_io, 0x80000u);
    EXPECT_EQ(back.settings.buffer_per_file, s.buffer_per_file);
    EXPECT_EQ(back.settings.buffer_total, s.buffer_total);
    ASSERT_EQ(back.settings.groups.size(), 2u);
    for (u64 g = 0; g < 2; ++g) {
        const qm_R03_group& a = s.groups[g];
        const qm_R03_group& b = back.settings.groups[g];
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(b.failed, a.failed);
        EXPECT_EQ(b.block, a.block);
        EXPECT_EQ(b.buffer_L, a.buffer_L);
        ASSERT_EQ(b.paths.size(), a.paths.size());
        for (u64 j = 0; j < a.paths.size(); ++j) {
            EXPECT_EQ(b.paths[j].path, a.paths[j].path);
            EXPECT_EQ(b.paths[j].status, a.paths[j].status);
        }
    }
    // The restored device writes the same block again.
    std::wstring again;
    qm_R03_rfd::write_settings_text(again, back);
    EXPECT_EQ(again + L"ML                :\t5\r\n", text);
}

// A group's two markers swapped (the folders mounted the other way round):
// "Raid Files are in the wrong path.".
TEST(CheckpointRaid, SwappedMarkersStop) {
    temp_folder dir("checkpoint-raid-swap");
    const process_result r = run_process(build_path("tests/checkpoint/checkpoint_probe"),
                                         {"raid_wrong_path"}, "\n", dir.path);
    EXPECT_TRUE(ended_in_fatal_stop(r, "Raid Files are in the wrong path."));
}

} // namespace
