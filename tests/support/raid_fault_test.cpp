// Faults of a RAID-file in use: member files emptied, removed or corrupted
// under a live swap file, and injected read and write faults, through the
// recovery paths and the menus (scripted console input; quitting in a child
// process).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/capture_console.h"
#include "raid_rig.h"
#include "support/exception.h"

namespace {

class RaidFault : public ::testing::Test {
  protected:
    void SetUp() override {
        // Runs before each test in the fixture: a probe folder's path goes to
        // SKIP_WITHOUT_DIRECT_IO before any rig is built, so the test can be skipped before it
        // touches the RAID code.
        temp_folder probe("raid-probe");
        SKIP_WITHOUT_DIRECT_IO(probe.path);
    }
    // A swap file written whole with a seeded pattern.
    std::unique_ptr<qm_SFP_sf> filled(raid_rig& rig, const wchar_t* name, u64 size,
                                      std::vector<u8>& data) {
        // The vector is resized to the file size, and its pattern is seeded with the size itself,
        // so two files of the same size get the same bytes.
        data.assign(size, 0);
        fill_random(data, size);
        std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(size, name));
        // One block covering the whole file (position 0, stride and length both equal to size,
        // count 1), so every row and its parity is written before a test damages a member.
        f->write(0, size, size, 1, data.data());
        return f;
    }
    std::vector<u8> read_all(qm_SFP_sf* f, u64 size) {
        // Prefilled with 0xCC, so bytes that a read leaves untouched show up as a mismatch instead
        // of passing by chance.
        std::vector<u8> b(size, 0xCC);
        f->read(0, size, size, 1, b.data());
        return b;
    }
};

// Counts occurrences that may overlap, because each search restarts one byte after the last hit.
// For example, "aa" occurs 3 times in "aaaa". An empty `what` counts text.size() + 1.
u64 count_of(const std::string& text, const std::string& what) {
    u64 n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        n++;
    return n;
}

TEST_F(RaidFault, Raid3RecoversAMemberEmptiedOrRemovedWhileInUse) {
    // path 0 and 1 are data, 2 is parity. Emptying a data member makes its
    // reads fall short: the data comes from parity, with one notice a batch.
    struct damage_case {
        const char* what;
        u64 path;
        bool unlink_only;
        i32 status_after;
    };
    // Emptied members end with status 1. An unlinked member keeps status 0 and prints no notice,
    // because the open descriptor still reads its bytes.
    const damage_case cases[] = {
        {"data member emptied", 0, false, 1},
        {"second data member emptied", 1, false, 1},
        {"parity member emptied", 2, false, 1},
        {"data member unlinked (still open)", 1, true, 0},
    };
    for (const auto& c : cases) {
        capture_console console;
        raid_rig rig({"raid3_3", {{raid::type_raid3, 3}}}, 64);
        // Two super-stripes plus 777 bytes, so the last row is only partly used.
        const u64 size = 2 * rig.super_stripe() + 777;
        std::vector<u8> data;
        auto f = filled(rig, L"qzr_victim.sf", size, data);
        const std::string member = rig.member(0, c.path, "qzr_victim.sf");
        if (c.unlink_only)
            ASSERT_EQ(::unlink(member.c_str()), 0);
        else
            ASSERT_EQ(::truncate(member.c_str(), 0), 0);

        // The whole file is read in one request. It must come back intact whether a data member or
        // the parity member was damaged.
        EXPECT_EQ(read_all(f.get(), size), data) << c.what;
        const std::string text = console.text();
        // A single read request gives exactly one parity notice, not one per short read.
        EXPECT_EQ(count_of(text, "An I/O Read Fault has been detected. Recovering from parity."),
                  c.unlink_only ? 0u : 1u)
            << c.what;
        if (!c.unlink_only) {
            EXPECT_NE(text.find("File: " + member), std::string::npos) << c.what;
        }
        EXPECT_EQ(rig.dev->settings.groups[0].paths[c.path].status, c.status_after) << c.what;
        // No prompt text means recovery went ahead without asking the user.
        EXPECT_EQ(text.find("option = "), std::string::npos) << c.what << ": no menu";
    }
}

TEST_F(RaidFault, Raid3ParityMismatchAsksAndReadsAgain) {
    // Answers the mismatch menu with 0, the option other than the "1  -  Quit." entry checked at
    // the end of the test.
    capture_console console(L"0\n");
    raid_rig rig({"raid3_3", {{raid::type_raid3, 3}}}, 64);
    const u64 size = rig.super_stripe();
    std::vector<u8> data;
    auto f = filled(rig, L"qzr_bits.sf", size, data);
    const std::string member = rig.member(0, 0, "qzr_bits.sf");

    // Flip a byte of data path 0; the first read sees the mismatch, the user
    // asks to read again, and the byte is repaired before that second read
    // (an intermittent fault).
    int fd = ::open(member.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    u8 b;
    // Byte 1000 of the data member is saved, flipped with 0x10 and written back, so the stored
    // data and parity disagree in that one byte.
    ASSERT_EQ(::pread(fd, &b, 1, 1000), 1);
    const u8 good = b;
    b ^= 0x10;
    ASSERT_EQ(::pwrite(fd, &b, 1, 1000), 1);
    // The hook runs on path 0's drive thread right before each of its reads:
    // the second read of that member finds the byte repaired.
    static int repair_fd;
    static u8 repair_byte;
    static std::string repair_path;
    repair_fd = fd;
    repair_byte = good;
    repair_path = member;
    struct repair {
        static int hook(raid::member_op op, const std::string& path, u64, u64) {
            // This counter persists across calls. It counts only reads of path 0's member, so
            // reads of the other members do not advance it.
            static int reads = 0;
            // Only the second read of the corrupted member restores the saved byte. The first read
            // still sees the mismatch and raises the menu. Returning 0 means the hook never
            // injects an error.
            if (op == raid::member_op::read && path == repair_path && ++reads == 2)
                (void)!::pwrite(repair_fd, &repair_byte, 1, 1000);
            return 0;
        }
    };
    raid::set_fault_hook(&repair::hook);
    std::vector<u8> back = read_all(f.get(), size);
    // The hook is cleared before the descriptor it writes through is closed.
    raid::set_fault_hook(nullptr);
    ::close(fd);
    EXPECT_EQ(back, data);
    const std::string text = console.text();
    EXPECT_EQ(count_of(text, "A parity mismatch has been detected."), 1u);
    for (u64 j = 0; j < 3; j++)
        EXPECT_NE(text.find(rig.member(0, j, "qzr_bits.sf") + "\n"), std::string::npos);
    EXPECT_NE(text.find("  1  -  Quit.\n\noption = "), std::string::npos);
}

TEST_F(RaidFault, InjectedFaultsReachTheirMenus) {
    struct fault_case {
        const char* what;
        raid_layout_case layout;
        raid::member_op op;
        u64 group, path; // the faulting member
        int times;
        const wchar_t* input;
        i32 status_after;
        i32 failed_after;
        u64 menus;
        bool notice;
    };
    // Each row gives: layout, faulting op, group and path, number of faults, scripted answers,
    // expected path status, group failed count, number of menus, and whether a parity notice
    // appears. RAID 3 read faults need no answer: status becomes 1 and data comes from parity. The
    // last case answers 2, which is refused, then 1, which flags the drive: status -1, failed 1.
    const fault_case cases[] = {
        {"RAID 0 read fault, re-attempt",
         {"r0", {{raid::type_raid0, 2}}},
         raid::member_op::read,
         0,
         1,
         1,
         L"0\n",
         0,
         0,
         1,
         false},
        {"RAID 0 write fault, re-attempt",
         {"r0", {{raid::type_raid0, 1}, {raid::type_raid0, 1}}},
         raid::member_op::write,
         1,
         0,
         1,
         L"0\n",
         0,
         0,
         1,
         false},
        {"RAID 0 menu refuses 1 and 2",
         {"r0", {{raid::type_raid0, 1}}},
         raid::member_op::read,
         0,
         0,
         1,
         L"1\n2\n0\n",
         0,
         0,
         1,
         false},
        {"RAID 3 read fault on a data drive",
         {"r3", {{raid::type_raid3, 3}}},
         raid::member_op::read,
         0,
         1,
         1,
         L"",
         1,
         0,
         0,
         true},
        {"RAID 3 read fault on the parity drive",
         {"r3", {{raid::type_raid3, 3}}},
         raid::member_op::read,
         0,
         2,
         1,
         L"",
         1,
         0,
         0,
         true},
        {"RAID 3 write fault, re-attempt",
         {"r3", {{raid::type_raid3, 3}}},
         raid::member_op::write,
         0,
         0,
         1,
         L"0\n",
         0,
         0,
         1,
         false},
        {"RAID 3 write fault, flag the drive (2 refused)",
         {"r3", {{raid::type_raid3, 3}}},
         raid::member_op::write,
         0,
         1,
         1,
         L"2\n1\n",
         -1,
         1,
         1,
         false},
    };
    for (const auto& c : cases) {
        capture_console console(c.input);
        // Two buffer rows, so the request is split into several batches.
        raid_rig rig(c.layout, 2);
        const u64 size = 3 * rig.super_stripe() + 100;
        std::vector<u8> data(size);
        fill_random(data, 77);
        std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(size, L"qzr_inj.sf"));
        const std::string member = rig.member(c.group, c.path, "qzr_inj.sf");
        // For read cases the file is written before the fault is armed, so only the read meets the
        // fault. For write cases the fault is armed first, so the write itself fails.
        if (c.op == raid::member_op::read) {
            f->write(0, size, size, 1, data.data());
            scoped_fault fault(c.op, member, EIO, c.times);
            EXPECT_EQ(read_all(f.get(), size), data) << c.what;
            EXPECT_EQ(fault.hits(), c.times) << c.what;
        } else {
            scoped_fault fault(c.op, member, EIO, c.times);
            f->write(0, size, size, 1, data.data());
            EXPECT_EQ(fault.hits(), c.times) << c.what;
        }
        // A second read after the fault has passed must still match. In the flagged RAID 3 case,
        // that read rebuilds the flagged path's data from parity.
        EXPECT_EQ(read_all(f.get(), size), data) << c.what << " (after)";
        const std::string text = console.text();
        EXPECT_EQ(count_of(text, "A Raid-File operation has failed."), c.menus) << c.what;
        if (c.menus) {
            // The menu names the faulting member followed by a blank line.
            EXPECT_NE(text.find("Path: " + member + "\n\n"), std::string::npos) << c.what;
        }
        EXPECT_EQ(count_of(text, "Recovering from parity."), c.notice ? 1u : 0u) << c.what;
        const auto& g = rig.dev->settings.groups[c.group];
        EXPECT_EQ(g.paths[c.path].status, c.status_after) << c.what;
        EXPECT_EQ(g.failed, c.failed_after) << c.what;
        // Each case prints the drive's exception with EIO's code, which is 5 on Linux.
        EXPECT_NE(text.find("Error Code: 5"), std::string::npos)
            << c.what << ": the drive's exception";
    }
}

TEST_F(RaidFault, FaultsWhileAWriteReadsItsPartRows) {
    // A write of a few bytes reads its stripe row first. A fault in that
    // read: RAID 3 rebuilds the row from parity (the bytes around the patch
    // survive); RAID 0 asks, and reads again.
    struct pre_case {
        const char* what;
        raid_layout_case layout;
        const wchar_t* input;
        u64 notices, menus;
    };
    const pre_case cases[] = {
        {"RAID 3", {"r3", {{raid::type_raid3, 3}}}, L"", 1, 0},
        {"RAID 0", {"r0", {{raid::type_raid0, 2}}}, L"0\n", 0, 1},
    };
    for (const auto& c : cases) {
        capture_console console(c.input);
        // Four buffer rows, so both row 0 and row 1 can sit in the buffer together.
        raid_rig rig(c.layout, 4);
        const u64 size = 2 * rig.super_stripe();
        std::vector<u8> data;
        auto f = filled(rig, L"qzr_pre.sf", size, data);
        std::vector<u8> patch(300);
        fill_random(patch, 8);
        // Leave other bytes (row 1's) in the first buffer row, so that a
        // failed pre-read cannot pass for a good one.
        std::vector<u8> row1(100);
        f->read(rig.super_stripe() + 10, 100, 100, 1, row1.data());
        {
            // Only the pre-read of group 0, path 0 fails, and only once. The write that follows
            // must still leave every byte around the patch intact.
            scoped_fault fault(raid::member_op::read, rig.member(0, 0, "qzr_pre.sf"), EIO, 1);
            f->write(1000, 300, 300, 1, patch.data());
            EXPECT_EQ(fault.hits(), 1) << c.what;
        }
        // The expected image gets the same 300-byte patch at offset 1000 before the comparison.
        std::memcpy(data.data() + 1000, patch.data(), 300);
        EXPECT_EQ(read_all(f.get(), size), data) << c.what;
        const std::string text = console.text();
        // RAID 3 shows one parity notice and no menu. RAID 0 shows one menu (answered 0) and no
        // notice.
        EXPECT_EQ(count_of(text, "Recovering from parity."), c.notices) << c.what;
        EXPECT_EQ(count_of(text, "A Raid-File operation has failed."), c.menus) << c.what;
    }
}

TEST_F(RaidFault, AFlaggedDriveIsRebuiltAndTheMenuThenOffersOnlyRetryOrQuit) {
    // The first menu takes 1, which flags drive 0. The second menu, raised when another drive
    // fails, refuses 1 and 2 and accepts 0. That is four prompts in all.
    capture_console console(L"1\n1\n2\n0\n");
    raid_rig rig({"raid3_3", {{raid::type_raid3, 3}}}, 2);
    const u64 size = 4 * rig.super_stripe();
    std::vector<u8> data(size);
    fill_random(data, 3);
    std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(size, L"qzr_flag.sf"));
    const std::string m0 = rig.member(0, 0, "qzr_flag.sf"), m1 = rig.member(0, 1, "qzr_flag.sf");
    {
        scoped_fault fault(raid::member_op::write, m0, EIO, 1);
        f->write(0, size, size, 1, data.data()); // menu 1: flag drive 0
    }
    const auto& g = rig.dev->settings.groups[0];
    // A flagged path has status -1, and the group counts one failure.
    EXPECT_EQ(g.paths[0].status, -1);
    EXPECT_EQ(g.failed, 1);
    // Drive 0's member is no longer touched; wipe it to be sure reads rebuild it.
    ASSERT_EQ(::truncate(m0.c_str(), 0), 0);
    EXPECT_EQ(read_all(f.get(), size), data);
    // Partial rows of a write rebuild drive 0 from the pre-read rows too.
    std::vector<u8> patch(1000);
    fill_random(patch, 4);
    // A 1000-byte write at offset 70000 covers only part of its rows, so the rest of those rows
    // comes from the pre-read, with drive 0's share rebuilt from the other members.
    f->write(70000, 1000, 1000, 1, patch.data());
    std::memcpy(data.data() + 70000, patch.data(), 1000);
    EXPECT_EQ(read_all(f.get(), size), data);
    {
        // Another drive fails: tolerance 0, so 1 and 2 are refused, 0 retries.
        scoped_fault fault(raid::member_op::read, m1, EIO, 1);
        EXPECT_EQ(read_all(f.get(), size), data);
    }
    const std::string text = console.text();
    // The first menu reports one failure still tolerable. The second, after drive 0 has been
    // flagged, reports none.
    EXPECT_EQ(count_of(text, "A Raid-File operation has failed."), 2u);
    EXPECT_NE(text.find("This raid group can tolerate 1 more failure. (excluding this one)"),
              std::string::npos);
    EXPECT_NE(text.find("This raid group can tolerate 0 more failures. (excluding this one)"),
              std::string::npos);
    EXPECT_EQ(count_of(text, "option = "), 4u) << "1 accepted, then 1 and 2 refused, 0 accepted";
    // A group with a failed drive makes no new files once a second one fails.
    rig.dev->settings.groups[0].failed = 2;
    try {
        rig.dev->create_file(10, L"qzr_more.sf");
        ADD_FAILURE() << "a failed group must refuse new files";
    } catch (const qm_exception& e) {
        // The refusal uses code -1 and a static message.
        EXPECT_EQ(e.code, -1);
        EXPECT_STREQ(e.static_message, "This raid group has already failed.");
    }
    rig.dev->settings.groups[0].failed = 1;
}

TEST_F(RaidFault, FaultsOnTwoRaid3DrivesAreReportedAndRetried) {
    capture_console console(L"\n");
    raid_rig rig({"raid3_3", {{raid::type_raid3, 3}}}, 64);
    const u64 size = rig.super_stripe();
    std::vector<u8> data;
    auto f = filled(rig, L"qzr_two.sf", size, data);
    {
        // Both data members fail once, in the same batch.
        scoped_fault fault(raid::member_op::read,
                           {rig.member(0, 0, "qzr_two.sf"), rig.member(0, 1, "qzr_two.sf")}, EIO,
                           1);
        EXPECT_EQ(read_all(f.get(), size), data);
    }
    const std::string text = console.text();
    EXPECT_NE(text.find("qmd_rf2_process_raid_la(): ret = "), std::string::npos);
    EXPECT_NE(text.find("I/O Read Faults have been detected in multiple drives."),
              std::string::npos);
    EXPECT_NE(text.find("The program will now reattempt the operation..."), std::string::npos);
    // The path statuses sum to 2, which matches the two faulting data members being marked and the
    // parity path left alone.
    u64 faulted = 0;
    for (const auto& p : rig.dev->settings.groups[0].paths)
        faulted += p.status;
    EXPECT_EQ(faulted, 2u);
}

TEST_F(RaidFault, MenusOfTwoGroupsComeOneAtATime) {
    // Two RAID 0 groups fault in the same request: each menu is printed whole
    // and answered before the other starts.
    capture_console console(L"0\n0\n");
    raid_rig rig({"two", {{raid::type_raid0, 1}, {raid::type_raid0, 1}}}, 64);
    const u64 size = 2 * rig.super_stripe();
    std::vector<u8> data;
    auto f = filled(rig, L"qzr_pair.sf", size, data);
    {
        scoped_fault fault(raid::member_op::read,
                           {rig.member(0, 0, "qzr_pair.sf"), rig.member(1, 0, "qzr_pair.sf")}, EIO,
                           1);
        EXPECT_EQ(read_all(f.get(), size), data);
        // Each group's member faults once, so two hits in total.
        EXPECT_EQ(fault.hits(), 2);
    }
    const std::string text = console.text();
    // Each group has one path, so its menu says no further failure can be tolerated and offers
    // options 0 to 3.
    const std::string menu_tail =
        "\n\nThis raid group can tolerate 0 more failures. (excluding this one)\n\n"
        "What do you wish to do?\n\n"
        "  0  -  Re-attempt the operation. (This may solve intermittent failures.)\n"
        "  1  -  Flag the drive as failed and continue.\n"
        "  2  -  Rebuild the drive on a different path.\n"
        "  3  -  Quit.\n\noption = ";
    for (u64 g = 0; g < 2; g++) {
        const std::string whole =
            "\nA Raid-File operation has failed.\n\nPath: " + rig.member(g, 0, "qzr_pair.sf") +
            menu_tail;
        // Each group's full menu text must appear exactly once. Output from the other group
        // breaking into the middle of it would fail this count.
        EXPECT_EQ(count_of(text, whole), 1u) << "group " << g << "'s menu is not whole:\n" << text;
    }
}

TEST_F(RaidFault, QuittingFromTheMenuEndsTheProgram) {
    // The threadsafe style runs the death test in a re-executed copy of the binary, so the rig's
    // drive threads start fresh inside the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    scoped_temp_root temp;
    // The child answers 3, which is Quit in the RAID 0 menu. The fault is given "qzr_quit" instead
    // of a full member path and a count of -1. The child must exit with code 1.
    EXPECT_EXIT(
        {
            capture_console c(L"3\n\n");
            raid_rig rig({"r0", {{raid::type_raid0, 1}}}, 2);
            std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(4096, L"qzr_quit.sf"));
            scoped_fault fault(raid::member_op::write, "qzr_quit", EIO, -1);
            u8 b[16] = {};
            f->write(0, 16, 16, 1, b);
        },
        ::testing::ExitedWithCode(1), "");
    // A RAID 3 group of two paths is written with all 1s. Then byte 0 of its data member is set to
    // 0, so the read raises the parity-mismatch menu, where 1 quits with exit code 1.
    EXPECT_EXIT(
        {
            capture_console c(L"1\n\n");
            raid_rig rig({"r3", {{raid::type_raid3, 2}}}, 2);
            std::vector<u8> d(4096, 1);
            std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(4096, L"qzr_quit.sf"));
            f->write(0, 4096, 4096, 1, d.data());
            // Corrupt the data member: the parity mismatch menu; 1 quits.
            int fd = ::open(rig.member(0, 0, "qzr_quit.sf").c_str(), O_WRONLY);
            u8 x = 0;
            (void)!::pwrite(fd, &x, 1, 0);
            ::close(fd);
            f->read(0, 4096, 4096, 1, d.data());
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
