// The I/O Performance Analysis through the real program with piped answers,
// on a small swap file in a tmpfs folder and in a folder on disk: the report
// and its passes for several working memories and block sizes, the notes,
// and the settings that are refused.
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/volumes.h"
#include "support/thread.h"

namespace {

using app_test::count_of;

enum class volume { tmpfs, disk };

struct io_case {
    const char* what;
    volume vol;
    const char* swap;     // answer to "Swap file Size"
    const char* min_io;   // answer to "Normalized Min I/O Size"
    const char* W;        // the report's texts of the working memory,
    const char* swap_out; // the swap file size
    const char* B;        // and the block
    std::size_t sequential_passes;
    std::size_t strided_passes;
};

// Sequential passes move 32 MiB, 64 MiB, ... up to W (or W at once when it
// is smaller); strided passes move 16, 32, ... blocks up to K = W / B.
const io_case io_cases[] = {
    {"W 64 MiB, K 128", volume::tmpfs, "128M", "512K", "64.0 MB", " 128 MB", " 512 KB", 2, 4},
    {"W 20 MiB, K 10", volume::tmpfs, "40M", "2M", "20.0 MB", "40.0 MB", "2.00 MB", 1, 1},
    {"W 32 MiB, K 32", volume::disk, "64M", "1M", "32.0 MB", "64.0 MB", "1.00 MB", 1, 2},
    {"smallest block: W 4 MiB, K 1024", volume::disk, "8M", "4K", "4.00 MB", "8.00 MB", "4.00 KB",
     1, 7},
};

void PrintTo(const io_case& c, std::ostream* os) {
    *os << c.what;
}

// The answers that set the sizes, make the folder the one drive of a RAID 0
// and start.
std::string analysis_input(const char* swap, const char* min_io, const std::string& folder) {
    return std::string("2\n1\n") + swap + "\n4\n" + min_io + "\n6\n2\n1\n" + folder + "\n0\n";
}

// Passes shown under a label: the label followed by a speed.
std::size_t passes_of(const std::string& out, const std::string& label) {
    const std::regex shown(label + " *[0-9.]+ (bytes|[KMGT]B)/s  ");
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(out.begin(), out.end(), shown), std::sregex_iterator()));
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

class IoAnalysis : public ::testing::TestWithParam<io_case> {
  protected:
    void SetUp() override { root = make_temp_dir("app_io"); }
    void TearDown() override {
        if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
        remove_tree(root);
    }
    std::string root, folder;
    bool mounted = false;
};

TEST_P(IoAnalysis, ReportsItsPassesAndNotesAndLeavesNoFile) {
    const io_case& c = GetParam();
    folder = root + "/swap";
    ::mkdir(folder.c_str(), 0777);
    if (c.vol == volume::tmpfs) {
        std::string why = mounts_unavailable();
        if (why.empty() && mount_tmpfs(folder, 256 << 20, why)) mounted = true;
        if (!mounted) GTEST_SKIP() << "no tmpfs folder for the swap file: " << why;
    }
    SKIP_WITHOUT_DIRECT_IO(folder);

    const process_result r =
        app_test::run_program(analysis_input(c.swap, c.min_io, folder), root, 120);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const std::string& out = r.output;

    EXPECT_NE(out.find(std::string("      Global     Min I/O Size:    ") + c.B + "\n"),
              std::string::npos)
        << out;
    const std::string header = std::string("\n\nI/O Performance Analysis:\n\n") +
                               "Note that this may take a while depending on your hardware "
                               "configuration.\n\n" +
                               "Working Memory:     " + c.W + "\n" +
                               "Swap-file Size:     " + c.swap_out + "\n" +
                               "Min I/O Size:       " + c.B + "\n" +
                               "Computation Threads:    " + std::to_string(qm_cpu_count()) + "\n\n";
    EXPECT_NE(out.find(header), std::string::npos) << out;

    EXPECT_EQ(passes_of(out, "Sequential Write:"), c.sequential_passes) << out;
    EXPECT_EQ(passes_of(out, "Sequential Read:"), c.sequential_passes) << out;
    EXPECT_EQ(passes_of(out, "Threshold Strided Write:"), c.strided_passes) << out;
    EXPECT_EQ(passes_of(out, "Threshold Strided Read:"), c.strided_passes) << out;

    // The ratio, then the notes: one of the judgements, or "None".
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m,
                                  std::regex("Overlapped VST-I/O Ratio: ([0-9.e+-]+)\n\n"
                                             "Notes:\n\n((.|\n)*)$")))
        << out;
    const double R = std::stod(m[1]);
    const std::string notes = m[2];
    EXPECT_GT(R, 0.0);
    const bool poor = notes.find("very poor compared to the CPU") != std::string::npos;
    const bool slow = notes.find("unable to keep up with the CPU(s)") != std::string::npos;
    EXPECT_EQ(poor, R < 0.5) << R << "\n" << notes;
    EXPECT_EQ(slow, R >= 0.5 && R < 0.875) << R << "\n" << notes;
    EXPECT_TRUE(notes.find("  - ") == 0 ||
                notes.find("    None - Your system seems to be very well balanced. :)") == 0)
        << notes;

    // The test file, the overlap files and the folder's marker are gone.
    EXPECT_EQ(files_in(folder), std::vector<std::string>{}) << out;
}

INSTANTIATE_TEST_SUITE_P(Sizes, IoAnalysis, ::testing::ValuesIn(io_cases),
                         [](const ::testing::TestParamInfo<io_case>& i) {
                             std::string n = i.param.vol == volume::tmpfs ? "tmpfs_" : "disk_";
                             for (const char* p = i.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// Settings the analysis cannot run with are refused on the option screen,
// which asks again; nothing is measured and no file is made.
TEST(IoAnalysisSettings, RefusedAndAskedAgain) {
    const std::string root = make_temp_dir("app_io_refused");
    const std::string folder = root + "/swap";
    ::mkdir(folder.c_str(), 0777);
    const struct {
        const char* what;
        std::string input;
        const char* shown;
        std::size_t times;
        std::size_t screens;
        const char* also;
    } cases[] = {
        {"a minimum I/O size below one sector", "2\n4\n0\n4095\n4K\n",
         "Error: The minimum I/O size must be at least 4 KB.", 2, 2,
         "   4  Normalized Min I/O Size:    4.00 KB\n"},
        {"no whole block in the working memory", "2\n1\n8M\n4\n8M\n6\n2\n1\n" + folder + "\n0\n",
         "is smaller than one block of the minimum I/O size.", 1, 5,
         "      Global     Min I/O Size:    8.00 MB\n"},
        {"no swap configuration: 0 is out of range, 7 shows the screen again", "2\n0\n7\n",
         "      Cannot start: Please set the Swap-File configuration.\n\n", 2, 2, "option: "},
    };
    for (const auto& c : cases) {
        const process_result r = app_test::run_program(c.input, root, 60);
        EXPECT_EQ(r.exit_status, 1) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find("Unexpected end of input."), std::string::npos) << c.what;
        EXPECT_EQ(count_of(r.output, c.shown), c.times) << c.what << "\n" << r.output;
        EXPECT_EQ(count_of(r.output, "Enter # to change option:"), c.screens) << c.what << "\n"
                                                                              << r.output;
        EXPECT_NE(r.output.find(c.also), std::string::npos) << c.what << "\n" << r.output;
        EXPECT_EQ(r.output.find("Sequential Write:"), std::string::npos) << c.what;
        for (const std::string& f : files_in(folder))
            EXPECT_EQ(f.find(".sf"), std::string::npos) << c.what << ": " << f;
    }
    remove_tree(root);
}

// Option 11 of the Custom Compute screen in swap mode (Pi, 10^6 digits, the
// least memory: a swap file of a few megabytes): the analysis runs on the
// run's swap configuration, or without one on a temporary configuration of
// the working folder that is gone afterwards (option 9 then finds none);
// either way its test file and the temporary marker are removed. A 100-digit
// run in RAM ends the program.
TEST(IoAnalysisOfCustomCompute, RunsWithAndWithoutASwapConfiguration) {
    const std::string root = make_temp_dir("app_io_custom");
    const std::string folder = root + "/swap";
    ::mkdir(folder.c_str(), 0777);
    SKIP_WITHOUT_DIRECT_IO(root);
    SKIP_WITHOUT_DIRECT_IO(folder);
    const struct {
        const char* what;
        std::string configuration; // the answers of option 10, if any
        std::string after;         // what option 9 shows after the analysis
    } cases[] = {
        {"without a configuration", "", "No swap configuration set. Will use default path."},
        {"on a RAID 0 of a folder", "10\n2\n1\n" + folder + "\n", folder},
    };
    for (const auto& c : cases) {
        const std::string input =
            "3\n3\n1000000\n8\n2\n" + c.configuration + "13\n1\n11\n\n9\n\n3\n100\n0\n";
        const process_result r = app_test::run_program(input, root, 120);
        const std::string& out = r.output;
        EXPECT_EQ(r.exit_status, 0) << c.what << "\n" << out;
        EXPECT_EQ(out.find("The minimum I/O size is 0 bytes."), std::string::npos) << c.what;
        const std::size_t report = out.find("\n\nI/O Performance Analysis:\n\n");
        ASSERT_NE(report, std::string::npos) << c.what << "\n" << out;
        for (const char* line :
             {"Sequential Write:", "Sequential Read:", "Threshold Strided Write:",
              "Threshold Strided Read:", "Overlapped VST-I/O Ratio: ", "\nNotes:\n"})
            EXPECT_NE(out.find(line, report), std::string::npos) << c.what << ": " << line;
        const std::size_t notes = out.find("\nNotes:\n", report);
        EXPECT_NE(out.find(c.after, notes), std::string::npos) << c.what << "\n" << out;
        for (const std::string& dir : {root, folder})
            for (const std::string& f : files_in(dir))
                EXPECT_NE(f.rfind("qzr_", 0), 0u) << c.what << ": " << dir << "/" << f;
    }
    remove_tree(root);
}

} // namespace
