// Member files of the RAID-file: block I/O, creation rules, rename into a
// surviving file, and the short-read rule after a failed pre-size.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "common/capture_console.h"
#include "raid_test_util.h"
#include "support/exception.h"
#include "support/raid_file.h"

namespace {

constexpr u64 unit = 4096;

struct aligned_buffer {
    u8* p = nullptr;
    explicit aligned_buffer(u64 bytes) {
        void* q = nullptr;
        if (posix_memalign(&q, 4096, bytes) != 0) std::abort();
        p = static_cast<u8*>(q);
    }
    ~aligned_buffer() { std::free(p); }
};

std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// The names in a folder, or every path below it (relative to it) when deep.
std::set<std::string> entries(const std::string& folder, bool deep = false) {
    namespace fs = std::filesystem;
    std::set<std::string> out;
    if (deep) {
        for (const auto& e : fs::recursive_directory_iterator(folder))
            out.insert(fs::relative(e.path(), folder).string());
    } else {
        for (const auto& e : fs::directory_iterator(folder))
            out.insert(e.path().filename().string());
    }
    return out;
}

class RaidMemberFile : public ::testing::Test {
  protected:
    temp_folder dir{"raid-member"};
    capture_console console;
    void SetUp() override {
        SKIP_WITHOUT_DIRECT_IO(dir.path);
        raid::reset_fallocate_notice();
    }
};

TEST_F(RaidMemberFile, CreateWriteReadAndDeleteOnClose) {
    const std::string p = dir.file("qzr_m.sf");
    {
        qmf_R03_file f;
        f.open_or_create(unit, 4, dir.wide(), L"qzr_m.sf", false, false);
        ASSERT_TRUE(f.open);
        EXPECT_EQ(f.path, wide(p)) << "the folder and the name joined, as messages show it";
        struct stat st;
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(u64(st.st_size), 4 * unit) << "pre-sized to units x unit";
        const mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "never executable";

        aligned_buffer w(2 * unit), r(2 * unit);
        for (u64 i = 0; i < 2 * unit; i++)
            w.p[i] = u8(i * 7 + 1);
        f.write(1, 2, w.p);
        f.write(0, 0, nullptr); // count 0 does nothing
        std::memset(r.p, 0, 2 * unit);
        f.read(1, 2, r.p);
        EXPECT_EQ(std::memcmp(r.p, w.p, 2 * unit), 0);
        auto bytes = read_whole(p);
        ASSERT_EQ(bytes.size(), 4 * unit);
        EXPECT_EQ(bytes[unit], w.p[0]);
        EXPECT_EQ(bytes[0], 0);
    }
    EXPECT_FALSE(file_exists(p)) << "a new member file is removed with its object";
}

TEST_F(RaidMemberFile, NeverCreatedOrOpenedThroughASymbolicLink) {
    const std::string target = dir.file("victim");
    {
        FILE* f = std::fopen(target.c_str(), "wb");
        std::fputs("keep", f);
        std::fclose(f);
    }
    const std::string link = dir.file("qzr_link.sf");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::shared_ptr<support::held_folder> held = support::held_folder::open(dir.wide());
    ASSERT_TRUE(held);
    for (bool in_folder : {false, true})
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(in_folder ? "through the folder, " : "by its path, ") +
                         (existing ? "opened" : "created"));
            qmf_R03_file f;
            if (in_folder) f.dir = held;
            try {
                f.open_or_create(unit, 1, dir.wide(), L"qzr_link.sf", existing, false);
                ADD_FAILURE() << "a link must be refused";
            } catch (const qm_exception& e) {
                EXPECT_EQ(e.code, ELOOP) << "the system's own reason for a link";
            }
            EXPECT_FALSE(f.open);
        }
    EXPECT_EQ(read_whole(target), (std::vector<u8>{'k', 'e', 'e', 'p'}));
}

// A FIFO in a member's place (a saved number's name) is refused at once,
// for reading and for writing, naming it: the open never waits for a writer
// (a blocking read-only open of a FIFO would, for ever). The reason is what
// the entry is, not the EINVAL the kernel gives O_DIRECT on a FIFO, whether
// the member is reached by its path or through its held folder.
TEST_F(RaidMemberFile, AnEntryThatIsNotAFileIsRefusedWithoutWaiting) {
    const std::string fifo = dir.file("qzr_checkpoint3_0_P.qsf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::shared_ptr<support::held_folder> held = support::held_folder::open(dir.wide());
    ASSERT_TRUE(held);
    for (bool in_folder : {false, true})
        for (bool read_only : {true, false}) {
            SCOPED_TRACE(std::string(in_folder ? "through the folder, " : "by its path, ") +
                         (read_only ? "read-only" : "read-write"));
            qmf_R03_file f;
            if (in_folder) f.dir = held;
            try {
                f.open_or_create(unit, 1, dir.wide(), L"qzr_checkpoint3_0_P.qsf", true, read_only);
                ADD_FAILURE() << "a FIFO must be refused";
            } catch (const qm_exception& e) {
                EXPECT_EQ(e.wide_message, wide(fifo));
                EXPECT_STREQ(e.static_message, "Not a regular file.");
                EXPECT_EQ(e.code, 0);
            }
            EXPECT_FALSE(f.open);
        }
    struct stat st;
    EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "left as it was";
}

// Through its held folder a member is reached by the name it was given,
// whatever its folder's path looks like: the path of a folder whose own name
// ends in a backslash is joined to the name without a "/", and the member is
// still "qzr_m.sf" in that folder, not a file named after the joined text.
// The folder is the one held: moved away after the claim, it keeps the
// member through a rename, and the new folder at its path gets nothing.
TEST_F(RaidMemberFile, AMemberIsItsNameInTheHeldFolder) {
    const std::string folder = dir.file("drive\\"), moved = dir.file("moved");
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    const std::shared_ptr<support::held_folder> held = support::held_folder::open(wide(folder));
    ASSERT_TRUE(held);
    aligned_buffer w(unit);
    std::memset(w.p, 0x6B, unit);
    {
        qmf_R03_file f;
        f.dir = held;
        f.open_or_create(unit, 1, wide(folder), L"qzr_m.sf", false, false);
        EXPECT_EQ(f.path, wide(folder + "qzr_m.sf"));
        EXPECT_EQ(entries(folder), (std::set<std::string>{"qzr_m.sf"}));
        f.write(0, 1, w.p);

        ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        f.rename(wide(folder), L"qzr_checkpoint1_0_M.qsf", true);
        EXPECT_EQ(f.path, wide(folder + "qzr_checkpoint1_0_M.qsf"));
    }
    EXPECT_EQ(entries(moved), (std::set<std::string>{"qzr_checkpoint1_0_M.qsf"}));
    EXPECT_TRUE(entries(folder).empty()) << "the folder now at the path is not the member's";
    const std::vector<u8> bytes = read_whole(moved + "/qzr_checkpoint1_0_M.qsf");
    ASSERT_EQ(bytes.size(), unit);
    EXPECT_EQ(bytes[7], 0x6B);
}

// A member's name is one entry of its folder. A name that would reach a
// file through another folder ("sub/...", "../...", a character whose low
// byte is "/", which is all the system calls see of it), that a NUL byte
// would cut to another name, or that is no file name ("", ".", "..") is
// refused before anything is opened, made or renamed, by its path and
// through the held folder alike; a member refused a new name stays open
// under its old one.
TEST_F(RaidMemberFile, NamesThatAreNotOneEntryOfTheFolderAreRefused) {
    const std::string folder = dir.file("drive");
    for (const std::string sub : {"", "/sub", "/qzr_"})
        ASSERT_EQ(::mkdir((folder + sub).c_str(), 0777), 0);
    const std::set<std::string> tree = entries(dir.path, true);
    const std::shared_ptr<support::held_folder> held = support::held_folder::open(wide(folder));
    ASSERT_TRUE(held);
    const std::wstring names[] = {L"sub/qzr_x.sf",
                                  L"../qzr_x.sf",
                                  L"qzr_\u012Fqzr_x.sf",
                                  L"qzr_x\u0100.sf",
                                  L"",
                                  L".",
                                  L".."};
    const auto expect_refused = [](const std::function<void()>& call, const std::wstring& name) {
        try {
            call();
            ADD_FAILURE() << "not refused";
        } catch (const qm_exception& e) {
            EXPECT_EQ(e.code, EINVAL);
            EXPECT_STREQ(e.static_message,
                         "Invalid swap file name: it must name one file within its folder.");
            EXPECT_EQ(e.wide_message, name);
        }
    };
    aligned_buffer w(unit), r(unit);
    std::memset(w.p, 0x29, unit);
    for (bool in_folder : {false, true}) {
        qmf_R03_file kept;
        if (in_folder) kept.dir = held;
        kept.open_or_create(unit, 1, wide(folder), L"qzr_r.sf", false, false);
        kept.write(0, 1, w.p);
        for (const std::wstring& name : names) {
            SCOPED_TRACE(std::string(in_folder ? "through the folder, " : "by its path, ") +
                         "name " + raid::narrow(name));
            for (bool existing : {false, true}) {
                qmf_R03_file f;
                if (in_folder) f.dir = held;
                expect_refused(
                    [&] { f.open_or_create(unit, 1, wide(folder), name, existing, false); }, name);
                EXPECT_FALSE(f.open);
            }
            expect_refused([&] { kept.rename(wide(folder), name, true); }, name);
            EXPECT_TRUE(kept.open);
            EXPECT_TRUE(kept.delete_on_close) << "still a working file";
            EXPECT_EQ(kept.narrow_path, folder + "/qzr_r.sf");
            std::memset(r.p, 0, unit);
            kept.read(0, 1, r.p);
            EXPECT_EQ(std::memcmp(r.p, w.p, unit), 0);
        }
        std::set<std::string> now = tree;
        now.insert("drive/qzr_r.sf");
        EXPECT_EQ(entries(dir.path, true), now) << "nothing made anywhere";
    }
    EXPECT_EQ(entries(dir.path, true), tree);
}

TEST_F(RaidMemberFile, OpenFailuresThrowWithTheErrno) {
    qmf_R03_file f;
    try {
        f.open_or_create(unit, 1, dir.wide(), L"missing", true, true);
        FAIL() << "opening a missing file must throw";
    } catch (const qm_exception& e) {
        EXPECT_EQ(e.code, ENOENT);
        EXPECT_EQ(e.wide_message, wide(dir.file("missing")));
    }
    EXPECT_NE(console.text().find("Unable to open file."), std::string::npos);
}

TEST_F(RaidMemberFile, ShortReadsAreAcceptedOnlyWhereTheReservationWasRefused) {
    aligned_buffer b(3 * unit);
    // Two files on a "volume" that refuses fallocate, then one on a volume
    // that reserves it: the refusal is the first two files' own state.
    scoped_fault fault(raid::member_op::fallocate, "qzr_nofalloc", EOPNOTSUPP, -1);
    qmf_R03_file a, a2, c;
    a.open_or_create(unit, 3, dir.wide(), L"qzr_nofalloc_a.sf", false, false);
    a2.open_or_create(unit, 3, dir.wide(), L"qzr_nofalloc_b.sf", false, false);
    c.open_or_create(unit, 3, dir.wide(), L"qzr_c.sf", false, false);
    EXPECT_FALSE(a.presized);
    EXPECT_TRUE(c.presized);
    const std::string text = console.text();
    const std::string warn = "\n\nfallocate() is not supported on this volume.\nExpect performance "
                             "degradation.\n";
    ASSERT_NE(text.find(warn), std::string::npos) << text;
    EXPECT_EQ(text.find(warn, text.find(warn) + 1), std::string::npos) << "warned once";

    // One block written; rows 1 and 2 lie past the end of the file and were
    // never written: zeros, not the stale bytes of an earlier batch.
    std::memset(b.p, 0xAB, unit);
    a.write(0, 1, b.p);
    std::memset(b.p, 0xEE, 3 * unit);
    a.read(0, 3, b.p);
    for (u64 i = 0; i < 3 * unit; i++)
        ASSERT_EQ(b.p[i], i < unit ? 0xAB : 0) << "byte " << i;

    // The reserved file, cut short by someone else: a read fault, whatever
    // other volumes did.
    c.write(0, 3, b.p);
    ASSERT_EQ(::ftruncate(c.fd, unit), 0);
    EXPECT_THROW(c.read(0, 3, b.p), qm_exception);
    EXPECT_NE(console.text().find("Read Fault"), std::string::npos);

    // Opened again: a file of full length is held to it, a shorter one
    // (made where reservations are refused) is not.
    struct reopen_case {
        const char* name;
        u64 length;
        bool presized;
    };
    const reopen_case cases[] = {{"qzr_full.sf", 3 * unit, true}, {"qzr_short.sf", unit, false}};
    for (const auto& rc : cases) {
        std::fclose(std::fopen(dir.file(rc.name).c_str(), "wb"));
        ASSERT_EQ(::truncate(dir.file(rc.name).c_str(), static_cast<off_t>(rc.length)), 0);
        qmf_R03_file m;
        m.open_or_create(unit, 3, dir.wide(), wide(rc.name), true, true);
        EXPECT_EQ(m.presized, rc.presized) << rc.name;
    }
}

TEST_F(RaidMemberFile, OtherFallocateFailuresEndTheCreation) {
    // Also after another volume was found without fallocate.
    {
        scoped_fault fault(raid::member_op::fallocate, "qzr_", EOPNOTSUPP, 1);
        qmf_R03_file f;
        f.open_or_create(unit, 1, dir.wide(), L"qzr_e.sf", false, false);
    }
    scoped_fault fault(raid::member_op::fallocate, "qzr_", ENOSPC, 1);
    qmf_R03_file f;
    EXPECT_THROW(f.open_or_create(unit, 1, dir.wide(), L"qzr_d.sf", false, false), qm_exception);
    const std::string text = console.text();
    EXPECT_NE(text.find("\n\nfallocate() has failed.\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("fallocate() has failed. Expect"), std::string::npos)
        << "a failed creation is no performance warning";
    EXPECT_FALSE(file_exists(dir.file("qzr_d.sf")));
}

TEST_F(RaidMemberFile, RenameWithKeepSurvivesAndIsReadOnly) {
    const std::string a = dir.file("qzr_work.sf"), b = dir.file("qzr_checkpoint_1_x.qsf");
    {
        FILE* f = std::fopen(b.c_str(), "wb");
        std::fputs("old", f);
        std::fclose(f);
    }
    aligned_buffer w(unit);
    std::memset(w.p, 0x5A, unit);
    {
        qmf_R03_file f;
        f.open_or_create(unit, 1, dir.wide(), L"qzr_work.sf", false, false);
        f.write(0, 1, w.p);
        f.rename(dir.wide(), L"qzr_checkpoint_1_x.qsf", true); // replaces the existing target
        EXPECT_FALSE(f.delete_on_close);
        EXPECT_EQ(f.narrow_path, b);
        EXPECT_THROW(f.write(0, 1, w.p), qm_exception) << "kept files are reopened read-only";
        EXPECT_NE(console.text().find("Write Fault"), std::string::npos);
    }
    EXPECT_FALSE(file_exists(a));
    auto bytes = read_whole(b);
    ASSERT_EQ(bytes.size(), unit);
    EXPECT_EQ(bytes[100], 0x5A);

    // Opened again, and turned back into a working file, it is removed at the end.
    {
        qmf_R03_file f;
        f.open_or_create(unit, 1, dir.wide(), L"qzr_checkpoint_1_x.qsf", true, true);
        f.rename(dir.wide(), L"qzr_work.sf", false);
        EXPECT_TRUE(f.delete_on_close);
        f.write(0, 1, w.p);
    }
    EXPECT_FALSE(file_exists(a));
    EXPECT_FALSE(file_exists(b));
}

TEST_F(RaidMemberFile, AFailedRenameLeavesTheFileUsableOrFailsLoudly) {
    // The new name is taken by a folder, so rename() fails for real. The
    // member is open again under its old name, as it was; if even that
    // reopening fails (injected), every later transfer is a fault, never a
    // quiet return.
    struct rename_case {
        const char* what;
        bool reopen_fails;
    };
    for (const rename_case c : {rename_case{"reopened", false}, rename_case{"left closed", true}}) {
        const std::string a = dir.file("qzr_ren.sf"), b = dir.file("qzr_taken.sf");
        ASSERT_EQ(::mkdir(b.c_str(), 0777), 0);
        ASSERT_EQ(::mkdir((b + "/inside").c_str(), 0777), 0);
        aligned_buffer w(unit), r(unit);
        std::memset(w.p, 0x3C, unit);
        {
            qmf_R03_file f;
            f.open_or_create(unit, 1, dir.wide(), L"qzr_ren.sf", false, false);
            f.write(0, 1, w.p);
            {
                std::unique_ptr<scoped_fault> fault;
                if (c.reopen_fails)
                    fault =
                        std::make_unique<scoped_fault>(raid::member_op::open, "qzr_ren", EIO, 1);
                try {
                    f.rename(dir.wide(), L"qzr_taken.sf", true);
                    ADD_FAILURE() << c.what << ": renaming onto a folder must fail";
                } catch (const qm_exception& e) {
                    EXPECT_STREQ(e.static_message, "Unable to rename file.") << c.what;
                    EXPECT_EQ(e.wide_message, wide(a)) << c.what;
                }
            }
            EXPECT_EQ(f.narrow_path, a) << c.what;
            EXPECT_EQ(f.open, !c.reopen_fails) << c.what;
            EXPECT_TRUE(f.delete_on_close) << c.what << ": still a working file";
            std::memset(r.p, 0xEE, unit);
            if (c.reopen_fails) {
                EXPECT_THROW(f.read(0, 1, r.p), qm_exception) << c.what;
                EXPECT_THROW(f.write(0, 1, w.p), qm_exception) << c.what;
                f.delete_on_close = false;
            } else {
                f.read(0, 1, r.p);
                EXPECT_EQ(std::memcmp(r.p, w.p, unit), 0) << c.what;
                f.write(0, 1, w.p);
            }
        }
        EXPECT_EQ(file_exists(a), c.reopen_fails) << c.what << ": removed with its object";
        ::unlink(a.c_str());
        remove_tree(b);
    }
}

// The removal of a member deleted on close fails as a failed unlinkat
// does when the hook refuses it: the error line, the file left in place,
// no exception from the destructor. A kept member is never removed, so the
// hook is not asked.
TEST_F(RaidMemberFile, AnInjectedRemovalFaultLeavesTheFile) {
    const std::string p = dir.file("qzr_gone.sf"), kept = dir.file("qzr_checkpoint1_0_K.qsf");
    const char* const failed = "qmf_R03_file::~qmf_R03_file(): Unable to delete file.";
    {
        scoped_fault fault(raid::member_op::remove, "qzr_", EIO, -1);
        {
            qmf_R03_file f;
            f.open_or_create(unit, 1, dir.wide(), L"qzr_gone.sf", false, false);
        }
        EXPECT_EQ(fault.hits(), 1);
        EXPECT_TRUE(file_exists(p)) << "a refused removal leaves the file";
        EXPECT_NE(console.text().find(failed), std::string::npos) << console.text();
        {
            qmf_R03_file f;
            f.open_or_create(unit, 1, dir.wide(), L"qzr_k.sf", false, false);
            f.rename(dir.wide(), L"qzr_checkpoint1_0_K.qsf", true);
        }
        EXPECT_EQ(fault.hits(), 1) << "a kept member is not removed";
        EXPECT_TRUE(file_exists(kept));
    }
    // Without the fault the same member, opened again (deleted on close),
    // goes with its object.
    {
        qmf_R03_file f;
        f.open_or_create(unit, 1, dir.wide(), L"qzr_gone.sf", true, false);
    }
    EXPECT_FALSE(file_exists(p));
}

TEST_F(RaidMemberFile, InjectedTransferFaultsThrowTheirErrno) {
    qmf_R03_file f;
    f.open_or_create(unit, 2, dir.wide(), L"qzr_e.sf", false, false);
    aligned_buffer b(unit);
    for (auto [op, text] : {std::pair{raid::member_op::read, "Read Fault"},
                            std::pair{raid::member_op::write, "Write Fault"}}) {
        scoped_fault fault(op, "qzr_e", EIO, 1);
        try {
            if (op == raid::member_op::read)
                f.read(1, 1, b.p);
            else
                f.write(1, 1, b.p);
            ADD_FAILURE() << text << " not raised";
        } catch (const qm_exception& e) {
            EXPECT_EQ(e.code, EIO);
        }
        EXPECT_EQ(fault.hits(), 1);
        EXPECT_NE(console.text().find(text), std::string::npos);
    }
    f.read(1, 1, b.p); // the rule is spent: the next transfer works
}

} // namespace
