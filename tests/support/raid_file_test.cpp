// RAID-file swap files over temporary folders: strided round trips against an
// in-memory image, the bytes on disk against the byte map, parity on disk,
// names, sizes, disk usage, rename into kept files and reopening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include "common/capture_console.h"
#include "raid_rig.h"
#include "support/exception.h"

namespace {

// Buffers of 2 rows split requests into many batches; 8 rows of 3 paths make
// batches large enough for the copies and parity to spread over threads.
const raid_layout_case layouts[] = {
    {"raid0_1", {{raid::type_raid0, 1}}},
    {"raid0_2_groups", {{raid::type_raid0, 1}, {raid::type_raid0, 1}}},
    {"raid0_3_paths", {{raid::type_raid0, 3}}, 8},
    {"raid0_3_groups", {{raid::type_raid0, 1}, {raid::type_raid0, 1}, {raid::type_raid0, 1}}},
    {"raid3_2", {{raid::type_raid3, 2}}},
    {"raid3_3", {{raid::type_raid3, 3}}},
    {"raid3_3_large_batches", {{raid::type_raid3, 3}}, 8},
    {"hybrid_raid0_2_raid3_3", {{raid::type_raid0, 2}, {raid::type_raid3, 3}}, 8},
};

struct request {
    u64 pos, stride, len, count;
};

class RaidRoundTrip : public ::testing::TestWithParam<raid_layout_case> {
  protected:
    capture_console console;
    void SetUp() override {
        temp_folder probe("raid-probe");
        SKIP_WITHOUT_DIRECT_IO(probe.path);
    }
};

// Writes a request from `src` into the image and the file.
void write_both(qm_SFP_sf* f, std::vector<u8>& image, const request& r,
                const std::vector<u8>& src) {
    for (u64 k = 0; k < r.count; k++)
        std::memcpy(image.data() + r.pos + k * r.stride, src.data() + k * r.len, r.len);
    f->write(r.pos, r.stride, r.len, r.count, src.data());
}

void expect_read(qm_SFP_sf* f, const std::vector<u8>& image, const request& r, const char* what) {
    std::vector<u8> got(r.len * r.count, 0xCC);
    f->read(r.pos, r.stride, r.len, r.count, got.data());
    for (u64 k = 0; k < r.count; k++)
        if (std::memcmp(got.data() + k * r.len, image.data() + r.pos + k * r.stride, r.len) != 0) {
            ADD_FAILURE() << what << ": block " << k << " of pos=" << r.pos
                          << " stride=" << r.stride << " len=" << r.len << " count=" << r.count;
            return;
        }
}

TEST_P(RaidRoundTrip, StridedWritesAndReadsMatchTheImage) {
    const raid_layout_case& layout = GetParam();
    raid_rig rig(layout, layout.buffer_rows);
    const u64 S = rig.super_stripe();
    const u64 block = rig.dev->settings.groups[0].block;
    // At least 6 rows and 16 blocks, so that requests span several batches.
    const u64 R = std::max<u64>(6, (16 * block + S - 1) / S);
    const u64 extent = R * S;
    const u64 size = (R - 1) * S + 12345; // the last row partly used
    std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(size, L"qzr_roundtrip.sf"));
    std::vector<u8> image(extent, 0);

    // The whole extent first, so every row (and its parity) is written once.
    std::vector<u8> src(extent);
    fill_random(src, 1);
    write_both(f.get(), image, {0, extent, extent, 1}, src);
    expect_read(f.get(), image, {0, extent, extent, 1}, "whole file");

    // Request shapes: rows shared by blocks of one batch (stride below a
    // block), rows shared across batches (windows that fill the buffer),
    // blocks crossing group and path boundaries, touching blocks, tiny blocks.
    const request cases[] = {
        {100, 1000, 300, 50},             // many blocks in one stripe row
        {block - 10, block, 20, 9},       // each block straddles two paths
        {7, 3 * block + 1, 2 * block, 4}, // blocks over several rows: batches split
        {S - 5, S, 10, 5},                // straddles super-stripes / groups
        {0, 4096, 4096, 40},              // touching 4 KiB blocks
        {12345, 1, 1, 1},                 // one byte
        {3, 7, 7, 200},                   // touching odd blocks, many windows
        {S / 2, 2 * S, S, 2},             // whole stripes, misaligned
    };
    u64 seed = 10;
    for (const auto& r : cases) {
        ASSERT_LE(r.pos + (r.count - 1) * r.stride + r.len, extent) << layout.name;
        std::vector<u8> data(r.len * r.count);
        fill_random(data, seed++);
        write_both(f.get(), image, r, data);
        expect_read(f.get(), image, r, layout.name);
        expect_read(f.get(), image, {0, extent, extent, 1}, layout.name);
    }
    // A random mix, each checked by a strided read of a different shape.
    std::mt19937_64 rng(99);
    for (int i = 0; i < 12; i++) {
        request r;
        r.len = 1 + rng() % (block + block / 2);
        r.stride = r.len + rng() % (2 * block);
        r.count = 1 + rng() % 6;
        u64 span = (r.count - 1) * r.stride + r.len;
        if (span > extent) continue;
        r.pos = rng() % (extent - span + 1);
        std::vector<u8> data(r.len * r.count);
        fill_random(data, seed++);
        write_both(f.get(), image, r, data);
        request q{r.pos / 2, 3 * block / 2, 3 * block / 2 - 1,
                  (extent - r.pos / 2) / (3 * block / 2)};
        expect_read(f.get(), image, q, layout.name);
    }

    // The member files on disk hold exactly the byte map of the image.
    const auto& s = rig.dev->settings;
    const u64 G = s.groups.size(), L = s.groups[0].stripe_bytes();
    for (u64 g = 0; g < G; g++) {
        const auto& grp = s.groups[g];
        const u64 dp = grp.data_paths();
        std::vector<std::vector<u8>> members;
        for (u64 j = 0; j < grp.paths.size(); j++)
            members.push_back(read_whole(rig.member(g, j, "qzr_roundtrip.sf")));
        for (u64 j = 0; j < grp.paths.size(); j++)
            ASSERT_EQ(members[j].size(), R * grp.block) << layout.name;
        for (u64 t = 0; t < R; t++)
            for (u64 j = 0; j < dp; j++) {
                const u64 x = t * G * L + g * L + j * grp.block;
                ASSERT_EQ(
                    std::memcmp(members[j].data() + t * grp.block, image.data() + x, grp.block), 0)
                    << layout.name << ": group " << g << " path " << j << " row " << t;
            }
        if (grp.type == raid::type_raid3)
            for (u64 i = 0; i < members[dp].size(); i++) {
                u8 x = 0;
                for (u64 j = 0; j < dp; j++)
                    x ^= members[j][i];
                ASSERT_EQ(members[dp][i], u8(~x)) << layout.name << ": parity byte " << i;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RaidRoundTrip, ::testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

class RaidFile : public ::testing::Test {
  protected:
    capture_console console;
    void SetUp() override {
        temp_folder probe("raid-probe");
        SKIP_WITHOUT_DIRECT_IO(probe.path);
    }
};

TEST_F(RaidFile, SharedRowsWithinAndAcrossBatches) {
    // One path, blocks of 256 KiB. Two request blocks in row 0: with a buffer
    // of one row they fall into two batches; with more rows into one.
    for (u64 rows : {1u, 4u}) {
        raid_rig rig({"raid0_1", {{raid::type_raid0, 1}}}, rows);
        std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(1 << 20, L"qzr_shared.sf"));
        std::vector<u8> image(1 << 20, 0), data(2 * 1000);
        fill_random(data, rows);
        write_both(f.get(), image, {500, 3000, 1000, 2}, data);
        expect_read(f.get(), image, {0, 1 << 20, 1 << 20, 1}, "shared row");
        auto disk = read_whole(rig.member(0, 0, "qzr_shared.sf"));
        ASSERT_EQ(disk.size(), image.size());
        EXPECT_EQ(disk, image) << "buffer rows " << rows;
    }
}

TEST_F(RaidFile, GeneratedNamesSizesAndDiskUsage) {
    raid_rig rig({"raid0_2_groups", {{raid::type_raid0, 1}, {raid::type_raid0, 1}}});
    qm_SFP_sf* a = rig.dev->create_file(1000, nullptr);
    qm_SFP_sf* b = rig.dev->create_file(5000, nullptr);
    auto* ra = static_cast<qm_R03_rf*>(a);
    const std::wstring& n = ra->core.name;
    ASSERT_EQ(n.size(), 23u);
    EXPECT_EQ(n.substr(0, 4), L"qzr_");
    EXPECT_EQ(n.substr(20), L".sf");
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a)));
    EXPECT_EQ(n.substr(4, 16), std::wstring(hex, hex + 16));
    const std::string name(n.begin(), n.end());
    for (u64 g = 0; g < 2; g++) {
        // 1,000 bytes take one row: one block of 256 KiB in every path.
        auto st = read_whole(rig.member(g, 0, name));
        EXPECT_EQ(st.size(), 262144u);
    }
    EXPECT_EQ(rig.dev->get_disk_usage(), 6000u);
    delete a;
    EXPECT_EQ(rig.dev->get_disk_usage(), 5000u);
    EXPECT_EQ(rig.dev->get_peak_disk_usage(), 6000u);
    EXPECT_FALSE(file_exists(rig.member(0, 0, name))) << "members removed with the file";
    rig.dev->note_disk_usage(9000);
    EXPECT_EQ(rig.dev->get_peak_disk_usage(), 9000u);
    EXPECT_EQ(rig.dev->get_disk_usage_checked(), 5000u);
    EXPECT_NE(console.text().find("Not Implemented Yet"), std::string::npos);
    delete b;
    EXPECT_EQ(rig.dev->get_disk_usage(), 0u);
}

TEST_F(RaidFile, RenameKeepsTheFileAndOpenFileReadsItBack) {
    raid_rig rig({"raid3_3", {{raid::type_raid3, 3}}});
    const u64 size = 3 * rig.super_stripe() / 2;
    std::vector<u8> data(size);
    fill_random(data, 5);
    {
        std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(size, L"qzr_work.sf"));
        f->write(0, size, size, 1, data.data());
        f->rename(L"qzr_checkpoint_7_0_P.qsf", true);
    }
    for (u64 j = 0; j < 3; j++) {
        EXPECT_FALSE(file_exists(rig.member(0, j, "qzr_work.sf")));
        EXPECT_TRUE(file_exists(rig.member(0, j, "qzr_checkpoint_7_0_P.qsf")));
    }
    {
        std::unique_ptr<qm_SFP_sf> f(rig.dev->open_file(size, L"qzr_checkpoint_7_0_P.qsf"));
        std::vector<u8> back(size);
        f->read(0, size, size, 1, back.data());
        EXPECT_EQ(back, data);
        f->set_delete_on_close(true); // thrown away, as a consumed checkpoint is
    }
    for (u64 j = 0; j < 3; j++)
        EXPECT_FALSE(file_exists(rig.member(0, j, "qzr_checkpoint_7_0_P.qsf")));
}

// The sync a checkpoint waits for: the file system of every path once,
// however many paths share it (one call syncs the whole file system),
// hybrid groups included; a failing one is returned, not hidden.
TEST_F(RaidFile, SyncKeptSyncsEveryFileSystemOnce) {
    raid_rig rig({"hybrid", {{raid::type_raid3, 3}, {raid::type_raid0, 1}}});
    std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(4096, L"qzr_work.sf"));
    f->rename(L"qzr_checkpoint1_0_P.qsf", true);
    {
        scoped_fault count(raid::member_op::sync, "", 0, -1);
        EXPECT_EQ(rig.dev->sync_kept(), 0);
        EXPECT_EQ(count.hits(), 1) << "four paths in one file system";
    }
    {
        scoped_fault fail(raid::member_op::sync, "", EIO, 1);
        EXPECT_EQ(rig.dev->sync_kept(), EIO);
    }
    f->set_delete_on_close(true);

    // A path on another file system (the memory-backed folder) is synced
    // too, wherever it stands among the paths.
    struct stat shm, tmp;
    temp_folder a("raid-sync");
    if (::stat("/dev/shm", &shm) != 0 || ::stat(a.path.c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system";
    temp_folder b("raid-sync", "/dev/shm"), c("raid-sync");
    qm_R03_rfd dev;
    ASSERT_EQ(dev.settings.quick_raid0({a.wide(), b.wide(), c.wide()}), nullptr);
    {
        scoped_fault count(raid::member_op::sync, "", 0, -1);
        EXPECT_EQ(dev.sync_kept(), 0);
        EXPECT_EQ(count.hits(), 2);
    }
    {
        scoped_fault fail(raid::member_op::sync, b.path, EIO, 1);
        EXPECT_EQ(dev.sync_kept(), EIO);
    }
}

// What a file's storage holds: its size while every member covers its rows,
// else the first logical byte an open member lacks, here worked out by hand
// from the layout (blocks of B = 256 KiB; byte x of a RAID 0 of two paths
// lies in row x / 2B on path (x mod 2B) / B; a RAID 3 of three has two data
// paths, and its parity path covers byte o of both in each row). A member of
// a path flagged failed does not count: the others rebuild it.
TEST_F(RaidFile, StoredBytesFollowTheShortestOpenMember) {
    constexpr u64 B = 262144;
    const struct {
        raid_layout_case layout;
        u64 g, j;   // the member cut short
        u64 length; // to this many bytes; ~0: deleted
        u64 held;   // what the file then holds
    } cases[] = {
        {{"raid0_2", {{raid::type_raid0, 2}}}, 0, 1, B + 100, 3 * B + 100},
        {{"raid0_2", {{raid::type_raid0, 2}}}, 0, 0, 2 * B, 4 * B},
        {{"raid0_2", {{raid::type_raid0, 2}}}, 0, 0, 0, 0},
        {{"raid0_2_groups", {{raid::type_raid0, 1}, {raid::type_raid0, 1}}}, 1, 0, B, 3 * B},
        {{"raid3_3", {{raid::type_raid3, 3}}}, 0, 1, 100, B + 100},
        {{"raid3_3", {{raid::type_raid3, 3}}}, 0, 2, B + 100, 2 * B + 100},
        {{"raid3_3", {{raid::type_raid3, 3}}}, 0, 0, ~u64(0), 5 * B},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout.name) + " member " + std::to_string(c.g) + "/" +
                     std::to_string(c.j) + " cut to " + std::to_string(c.length));
        raid_rig rig(c.layout);
        const u64 size = 5 * B; // three rows of 2B, the last half used
        std::vector<u8> data(size);
        fill_random(data, 9);
        {
            std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(size, L"qzr_work.sf"));
            f->write(0, size, size, 1, data.data());
            EXPECT_EQ(f->stored_bytes(), size);
            f->rename(L"qzr_checkpoint1_0_P.qsf", true);
        }
        const std::string member = rig.member(c.g, c.j, "qzr_checkpoint1_0_P.qsf");
        if (c.length == ~u64(0))
            ASSERT_EQ(::unlink(member.c_str()), 0);
        else
            ASSERT_EQ(::truncate(member.c_str(), static_cast<off_t>(c.length)), 0);
        std::unique_ptr<qm_SFP_sf> f(rig.dev->open_file(size, L"qzr_checkpoint1_0_P.qsf"));
        EXPECT_EQ(f->stored_bytes(), c.held);
        if (c.held == size) {
            std::vector<u8> back(size);
            f->read(0, size, size, 1, back.data());
            EXPECT_EQ(back, data) << "rebuilt from parity";
        }
        f->set_delete_on_close(true);
    }
}

// On a volume that cannot reserve a file's space, members end after their
// last written row: the file holds less than its size, but every byte
// written to it.
TEST_F(RaidFile, StoredBytesCoverTheWrittenRowsWithoutReservation) {
    constexpr u64 B = 262144;
    raid_rig rig({"raid0_2", {{raid::type_raid0, 2}}});
    scoped_fault no_fallocate(raid::member_op::fallocate, "", EOPNOTSUPP, -1);
    std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(6 * B, L"qzr_work.sf"));
    EXPECT_EQ(f->stored_bytes(), 0u);
    std::vector<u8> data(B + 10);
    fill_random(data, 3);
    f->write(B / 2, data.size(), data.size(), 1, data.data());
    // Row 0 of both paths is written whole; path 0 holds nothing of row 1.
    EXPECT_EQ(f->stored_bytes(), 2 * B);
    EXPECT_GE(f->stored_bytes(), B / 2 + data.size());
}

TEST_F(RaidFile, OpeningAMissingMemberFailsAndLeavesTheOthers) {
    raid_rig rig(
        {"raid0_3_groups", {{raid::type_raid0, 1}, {raid::type_raid0, 1}, {raid::type_raid0, 1}}});
    {
        std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(100, L"qzr_checkpoint_1_0_Q.qsf"));
        f->rename(L"qzr_checkpoint_1_0_Q.qsf", true);
    }
    ::unlink(rig.member(2, 0, "qzr_checkpoint_1_0_Q.qsf").c_str());
    EXPECT_THROW(rig.dev->open_file(100, L"qzr_checkpoint_1_0_Q.qsf"), qm_exception);
    EXPECT_TRUE(file_exists(rig.member(0, 0, "qzr_checkpoint_1_0_Q.qsf")));
    EXPECT_TRUE(file_exists(rig.member(1, 0, "qzr_checkpoint_1_0_Q.qsf")));
    EXPECT_EQ(rig.dev->get_disk_usage(), 0u);
    EXPECT_TRUE(rig.dev->settings.live.empty());
}

// A swap file's name that is not one entry of its folder reaches no member:
// a RAID 3 group refuses it before its first member, so the refusal flags
// no drive (as a member that cannot be made would), nothing is made in a
// sub-folder or beside the folders, and a file refused a new name keeps its
// old one and its words: nothing was renamed, so it is no unrecoverable
// failure either.
TEST_F(RaidFile, ANameThroughAnotherFolderIsRefusedBeforeAnyMember) {
    raid_rig rig({"raid3_3", {{raid::type_raid3, 3}}});
    for (const auto& folder : rig.folders)
        ASSERT_EQ(::mkdir(folder->file("sub").c_str(), 0777), 0);
    const qm_R03_group& g = rig.dev->settings.groups[0];
    const auto expect_refused = [&](const std::function<void()>& call, const std::wstring& name) {
        try {
            call();
            ADD_FAILURE() << "not refused";
        } catch (const qm_exception& e) {
            EXPECT_EQ(e.code, EINVAL);
            EXPECT_EQ(e.wide_message, name);
        }
        EXPECT_EQ(g.failed, 0) << "no drive flagged";
        for (const auto& p : g.paths)
            EXPECT_EQ(p.status, 0);
        for (const auto& folder : rig.folders)
            EXPECT_TRUE(std::filesystem::is_empty(folder->file("sub")));
        EXPECT_EQ(console.text().find("flagged as failed"), std::string::npos);
    };
    const u64 size = rig.super_stripe();
    std::vector<u8> data(size), back(size);
    fill_random(data, 11);
    std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(size, L"qzr_work.sf"));
    f->write(0, size, size, 1, data.data());
    for (const std::wstring name : {L"sub/qzr_x.sf", L"sub\u012Fqzr_x.sf", L".."}) {
        SCOPED_TRACE(raid::narrow(name));
        expect_refused([&] { delete rig.dev->create_file(size, name.c_str()); }, name);
        expect_refused([&] { delete rig.dev->open_file(size, name); }, name);
        EXPECT_EQ(rig.dev->get_disk_usage(), size) << "only the working file";
        expect_refused([&] { f->rename(name, true); }, name);
        EXPECT_EQ(static_cast<qm_R03_rf*>(f.get())->core.name, L"qzr_work.sf");
        for (u64 j = 0; j < 3; j++)
            EXPECT_TRUE(file_exists(rig.member(0, j, "qzr_work.sf")));
        f->read(0, size, size, 1, back.data());
        EXPECT_EQ(back, data);
    }
    f.reset();
    for (const auto& folder : rig.folders) {
        EXPECT_FALSE(file_exists(folder->file("qzr_work.sf"))) << "still deleted on close";
        EXPECT_FALSE(file_exists(folder->file("qzr_x.sf")));
    }
}

TEST_F(RaidFile, NotReadyRefusesAndEmptyRequestsDoNothing) {
    qm_R03_rfd d;
    EXPECT_THROW(d.create_file(10, nullptr), qm_exception);
    EXPECT_THROW(d.open_file(10, L"x"), qm_exception);
    EXPECT_NE(console.text().find("This raid file descriptor is not ready to use."),
              std::string::npos);

    raid_rig rig({"raid3_2", {{raid::type_raid3, 2}}});
    std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(0, nullptr)); // an empty file is fine
    std::unique_ptr<qm_SFP_sf> g(rig.dev->create_file(4096, L"qzr_empty.sf"));
    u8 byte = 0x77;
    g->write(0, 1, 1, 0, &byte);
    g->read(0, 1, 1, 0, &byte);
    EXPECT_EQ(byte, 0x77);
    EXPECT_EQ(console.text().find("Raid-File operation has failed"), std::string::npos);
}

TEST_F(RaidFile, DestroyingTheDeviceWithLiveFilesWarns) {
    auto rig = std::make_unique<raid_rig>(raid_layout_case{"raid0_1", {{raid::type_raid0, 1}}});
    qm_SFP_sf* f = rig->dev->create_file(10, L"qzr_live.sf");
    rig->dev.reset();
    std::string text = console.text();
    EXPECT_NE(text.find("Attempting to destroy a file descriptor with active allocations."),
              std::string::npos);
    EXPECT_NE(text.find("List of Active Allocations:\nqzr_live.sf\n"), std::string::npos);
    delete f; // the file outlives its device without touching it
}

TEST(RaidFileDeath, StrideBelowLengthStopsBeforeAnyIo) {
    temp_folder probe("raid-probe");
    SKIP_WITHOUT_DIRECT_IO(probe.path);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    scoped_temp_root temp;
    EXPECT_EXIT(
        {
            capture_console c(L"\n");
            raid_rig rig({"raid0_1", {{raid::type_raid0, 1}}});
            qm_SFP_sf* f = rig.dev->create_file(1 << 20, L"qzr_x.sf");
            u8 b[16];
            f->read(0, 4, 8, 2, b);
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
