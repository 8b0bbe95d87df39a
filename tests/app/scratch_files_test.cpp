// Files and scratch space handled as users expect, through the real program:
// Ctrl-C (SIGINT) and SIGTERM remove the scratch files and swap-path markers
// of the run, a fatal stop removes the markers too (unless a checkpoint file
// needs them), a swap file larger than its folder's free space is refused up
// front with the figures, an unwritable working folder is refused before a
// computation starts, and a full disk leaves no digit file under its final
// name, no heap block behind, and an earlier run's digit file as it was.
//
// Volumes are made in a private mount namespace of this test process (the
// program inherits it); where mounts cannot be made those cases skip with
// the reason.
#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/reference_digits.h"
#include "common/volumes.h"
#include "support/thread.h"

namespace {

using app_test::count_of;

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The answers that make `folder` the one drive of a RAID 0 on the I/O
// analysis screen.
std::string configure(const std::string& folder) {
    return "6\n2\n1\n" + folder + "\n";
}

class ScratchFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        root = make_temp_dir("app_scratch");
        swap = root + "/swap";
        ::mkdir(swap.c_str(), 0777);
    }
    void TearDown() override {
        for (const std::string& m : mounts)
            ::umount2(m.c_str(), MNT_DETACH);
        remove_tree(root);
    }
    // A tmpfs of `bytes` on a new folder under the root; false (and why)
    // when it cannot be made.
    bool tmpfs(const std::string& name, u64 bytes, std::string& folder, std::string& why) {
        folder = root + "/" + name;
        ::mkdir(folder.c_str(), 0777);
        why = mounts_unavailable();
        if (!why.empty() || !mount_tmpfs(folder, bytes, why)) return false;
        mounts.push_back(folder);
        return true;
    }
    std::string root, swap;
    std::vector<std::string> mounts;
};

// The I/O analysis stopped by a signal while its test file exists: the
// program ends as the signal ends it, and its test file and the marker of
// the path it configured are gone.
TEST_F(ScratchFiles, IoAnalysisStoppedBySignalLeavesNoFile) {
    SKIP_WITHOUT_DIRECT_IO(swap);
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        std::vector<std::string> while_running;
        const process_result r = app_test::run_program_then(
            "2\n1\n64M\n" + configure(swap) + "0\n", root, 120, "Sequential Write:", [&](int pid) {
                // Frozen while the folder is read; the signal is taken the
                // moment it runs again.
                ::kill(pid, SIGSTOP);
                EXPECT_TRUE(wait_until_stopped(pid));
                while_running = files_in(swap);
                ::kill(pid, sig);
                ::kill(pid, SIGCONT);
            });
        EXPECT_TRUE(r.stopped) << r.output;
        EXPECT_TRUE(has(while_running, "qzr_benchtest.sf")) << r.output;
        EXPECT_TRUE(has(while_running, "qzr_SwapPathID.txt")) << r.output;
        EXPECT_EQ(r.exit_status, 128 + sig) << r.output;
        EXPECT_EQ(files_in(swap), std::vector<std::string>{}) << r.output;
    }
}

// The stress tester makes no file; a signal ends its endless loop as it
// would end any program, and the terminal gets its own colour back.
TEST_F(ScratchFiles, StressTesterStoppedBySignal) {
    scoped_env colour("ARVONEL_FORCE_COLOR", "1");
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        const process_result r =
            app_test::run_program_then("1\n1\n64M\n2\n1\n3\n1\n5\n6\n7\n0\n", root, 60,
                                       "Iteration: 0", [&](int pid) { ::kill(pid, sig); });
        EXPECT_TRUE(r.stopped) << r.output;
        EXPECT_EQ(r.exit_status, 128 + sig) << r.output;
        EXPECT_EQ(files_in(root), std::vector<std::string>{"swap"});
        ASSERT_GE(r.raw.size(), 4u);
        EXPECT_EQ(r.raw.substr(r.raw.rfind('\x1b')), "\x1b[0m") << r.raw;
    }
}

// A marker made by configuring a swap path goes at every end of the
// program: a signal, a fatal stop (here end of input). A checkpoint file in
// the working folder keeps only markers that name its computation: the I/O
// analysis's names none, so it goes even when one appears meanwhile. (A
// program started with a checkpoint file resumes it at once, so the file
// appears here once the option screen is up; a fatal stop of a swap-mode
// run with a checkpoint is in swap_mode_test.cpp.)
TEST_F(ScratchFiles, SwapPathMarkersOfNoComputationGo) {
    const struct {
        const char* what;
        bool checkpoint;
        int sig; // 0: end of input
        int exit_status;
        bool marker_stays;
    } cases[] = {
        {"SIGTERM at the option screen", false, SIGTERM, 128 + SIGTERM, false},
        {"SIGINT at the option screen", false, SIGINT, 128 + SIGINT, false},
        {"end of input at the option screen", false, 0, 1, false},
        {"SIGTERM with a checkpoint file", true, SIGTERM, 128 + SIGTERM, false},
        {"SIGINT with a checkpoint file", true, SIGINT, 128 + SIGINT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string checkpoint = root + "/Arvonel Checkpoint File.txt";
        const std::string input = "2\n" + configure(swap);
        const process_result r =
            c.sig == 0 ? app_test::run_program(input, root, 60)
                       : app_test::run_program_then(
                             input, root, 60, "Start I/O Performance Analysis!", [&](int pid) {
                                 if (c.checkpoint) app_test::write_file(checkpoint, "x");
                                 ::kill(pid, c.sig);
                             });
        EXPECT_EQ(r.exit_status, c.exit_status) << r.output;
        EXPECT_EQ(has(files_in(swap), "qzr_SwapPathID.txt"), c.marker_stays) << r.output;
        ::unlink((swap + "/qzr_SwapPathID.txt").c_str());
        ::unlink(checkpoint.c_str());
    }
}

// A test file larger than the free space of its folder is refused before
// anything is made, with the bytes needed and free; a smaller one runs.
TEST_F(ScratchFiles, SwapFileLargerThanTheFreeSpaceIsRefusedUpFront) {
    std::string vol, why;
    if (!tmpfs("small", 16 << 20, vol, why)) GTEST_SKIP() << why;
    const bool direct = direct_io_works(vol);
    const std::string start = "2\n1\n64M\n" + configure(vol) + "0\n";
    const process_result r = app_test::run_program(start + (direct ? "1\n8M\n0\n" : ""), root, 120);
    EXPECT_NE(r.output.find("Error: Not enough free space for the swap files in \"" + vol +
                            "\": 64.0 MB (67,108,864 bytes) needed, "),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(" free.\n"), std::string::npos) << r.output;
    if (!direct) {
        // Without direct I/O on tmpfs the analysis itself cannot run here.
        EXPECT_EQ(r.output.find("Sequential Write:"), std::string::npos) << r.output;
        EXPECT_EQ(r.exit_status, 1) << r.output;
    } else {
        EXPECT_EQ(r.exit_status, 0) << r.output;
        EXPECT_EQ(count_of(r.output, "Swap-file Size:     8.00 MB\n"), 1u) << r.output;
        EXPECT_NE(r.output.find("Notes:\n\n"), std::string::npos) << r.output;
    }
    EXPECT_EQ(files_in(vol), std::vector<std::string>{}) << r.output;
}

// A working folder the program cannot write to: no computation starts, the
// refusal names the folder and the system's reason. (Root writes through
// permission bits, so it needs a read-only mount.)
TEST_F(ScratchFiles, UnwritableWorkingFolderIsRefusedBeforeTheComputation) {
    const std::string work = root + "/work";
    ::mkdir(work.c_str(), 0777);
    std::string reason;
    if (::geteuid() != 0) {
        ::chmod(work.c_str(), 0555);
        reason = "errno 13: Permission denied";
    } else {
        if (!mounts_unavailable().empty()) GTEST_SKIP() << mounts_unavailable();
        if (::mount(work.c_str(), work.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, work.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            GTEST_SKIP() << "no read-only bind mount: " << strerror(errno);
        mounts.push_back(work);
        reason = "errno 30: Read-only file system";
    }
    const struct {
        const char* what;
        std::string input;
        const char* refusal;
        std::size_t refusals;
        int exit_status;
    } cases[] = {
        {"Custom Compute, digits to the working folder", "3\n3\n1000\n0\n\n0\n",
         "Unable to write the digits and the validation report to the working folder.", 2, 1},
        {"Custom Compute, digits elsewhere", "3\n6\n" + swap + "\n3\n1000\n0\n",
         "Unable to write the validation report to the working folder.", 1, 1},
        // The single-threaded run of the first size (the type is asked only
        // with more than one processor).
        {"Pi benchmark", qm_cpu_count() > 1 ? "0\n0\n1\n" : "0\n1\n",
         "Unable to write the digits and the validation report", 1, 1},
    };
    for (const auto& c : cases) {
        const process_result r = app_test::run_program(c.input, work, 60);
        EXPECT_EQ(r.exit_status, c.exit_status) << c.what << "\n" << r.output;
        EXPECT_EQ(count_of(r.output, std::string(c.refusal)), c.refusals) << c.what << "\n"
                                                                          << r.output;
        EXPECT_NE(r.output.find(".\n" + reason + "\n"), std::string::npos) << c.what << "\n"
                                                                           << r.output;
        EXPECT_EQ(r.output.find("Begin Computation"), std::string::npos) << c.what;
        EXPECT_EQ(files_in(swap), std::vector<std::string>{}) << c.what;
    }
    ::chmod(work.c_str(), 0777);
}

// A disk that fills while the digits are written: the run ends with the
// system's reason and the file's path, and neither the digit file nor its
// partial copy is left behind.
TEST_F(ScratchFiles, FullDiskLeavesNoDigitFile) {
    std::string vol, why;
    if (!tmpfs("tiny", 64 << 10, vol, why)) GTEST_SKIP() << why;
    const process_result r =
        app_test::run_program("3\n6\n" + vol + "\n3\n100000\n4\n0\n0\n", root, 120);
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_NE(r.output.find("Error writing to file.\nerrno 28: No space left on device\n" + vol +
                            "/Pi - Dec - Chudnovsky.txt"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(files_in(vol), std::vector<std::string>{}) << r.output;
    EXPECT_FALSE(app_test::file_exists(root + "/Validation - Pi - 100,000.txt"));
}

// A working folder whose disk fills at the second run (a volume of 2.5 MB:
// Pi to 10^6 digits fits, to 2 * 10^6 digits then does not), in memory or in
// swap mode (its swap files elsewhere): the second run ends with the
// system's reason and the file's name, and leaves the first run's digit
// file and report as they were, and nothing of its own: no temporary file,
// no report.
TEST_F(ScratchFiles, FullDiskKeepsTheDigitFileOfAnEarlierRun) {
    // Swap files on a volume in memory when it takes direct I/O: a
    // swap-mode run syncs at every commit, which a busy disk makes slow.
    std::string swap_folder, why;
    if (!tmpfs("swapvol", 256 << 20, swap_folder, why) || !direct_io_works(swap_folder))
        swap_folder = swap;
    const struct {
        const char* what;
        std::string answers; // of the second run, after its digit count
    } cases[] = {
        {"in memory", "0\n"},
        {"in swap mode", "5\n2\n8\n2\n10\n2\n1\n" + swap_folder + "\n13\n1\n0\n"},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string work;
        if (!tmpfs("work" + std::to_string(k++), 2560 << 10, work, why)) GTEST_SKIP() << why;
        const process_result first = app_test::run_program("3\n3\n1000000\n4\n0\n0\n", work);
        ASSERT_EQ(first.exit_status, 0) << first.output;
        const std::string file = "Pi - Dec - Chudnovsky.txt";
        ASSERT_TRUE(app_test::read_file(work + "/" + file) ==
                    reference_digits::prefix("pi", 1000000));
        const file_tree before = snapshot({work});
        const process_result second =
            app_test::run_program("3\n3\n2000000\n4\n0\n" + c.answers, work, 300);
        EXPECT_EQ(second.exit_status, 1) << second.output;
        EXPECT_NE(second.output.find("Error writing to file.\nerrno 28: No space left on device\n" +
                                     file),
                  std::string::npos)
            << second.output;
        // A swap-mode run that fails after a commit keeps its checkpoint
        // for a resume once there is room; nothing else of it is there.
        file_tree after = snapshot({work});
        std::vector<std::string> names = files_in(work);
        for (const std::string n : {"Arvonel Checkpoint File.txt", "Arvonel Swap Run.txt"}) {
            after.erase(work + "/" + n);
            names.erase(std::remove(names.begin(), names.end(), n), names.end());
        }
        EXPECT_EQ(first_difference(before, after), "");
        EXPECT_EQ(names, (std::vector<std::string>{file, "Validation - Pi - 1,000,000.txt"}));
    }
}

// A full output folder fails the first digit file of every writer: the
// in-memory text (hexadecimal first, then decimal), the compressed file and
// the swap-mode writer. The run ends with the error and gives back every
// block of its heap on the way out: the result and the digit buffers are
// freed before the heap goes, so no leak is reported.
TEST_F(ScratchFiles, FullOutputFolderLeaksNoMemory) {
    const struct {
        const char* what;
        const char* answers; // after the output folder; the start included
        const char* file;
    } cases[] = {
        {"decimal text", "3\n100000\n4\n0\n0\n", "Pi - Dec - Chudnovsky.txt"},
        {"hexadecimal text, written first", "3\n100000\n4\n100000\n0\n",
         "Pi - Hex - Chudnovsky.txt"},
        {"compressed file", "3\n1100000\n4\n0\n7\n1\n0\n", "Pi - Dec - Chudnovsky - 0.qzd"},
        {"swap mode", "3\n1000000\n4\n0\n5\n2\n8\n2\n13\n1\n0\n", "Pi - Dec - Chudnovsky.txt"},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string vol, why;
        if (!tmpfs("full" + std::to_string(k++), 64 << 10, vol, why)) GTEST_SKIP() << why;
        const process_result r =
            app_test::run_program("3\n6\n" + vol + "\n" + c.answers, root, 120);
        EXPECT_EQ(r.exit_status, 1) << r.output;
        EXPECT_NE(r.output.find("errno 28: No space left on device\n" + vol + "/" + c.file),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(count_of(r.output, "Memory leak detected"), 0u) << r.output;
        EXPECT_EQ(files_in(vol), std::vector<std::string>{}) << r.output;
    }
}

} // namespace
