/*
 * Builds the typed menu answers for swap-mode runs, starts the program through app_stop_probe so
 * that it stops at a chosen moment, and checks what stopped, resumed and finished runs print and
 * leave on disk. answers and raid_answers produce the standard input text. run_stopped,
 * list_commits and resume start the program in a working folder. record_names and reprove_markers
 * read and rewrite the run record kept there. expect_unproven_stop and expect_finished check a
 * run's result, and put_markers_back_as_told replays the shell lines such a stop prints.
 * temp_folders_on_tmpfs works only by setting TMPDIR for this process and the programs it starts.
 */
#include "swap_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "common/reference_digits.h"
#include "common/volumes.h"
#include "support/file_proof.h"

// For pi with ram false and an empty swap, this yields
// "3\n1\n3\n2\n0\n3\n1000000\n4\n0\n5\n2\n8\n2\n13\n1\n0\n". The parameter line appears only when
// c.param is non-null.
std::string swap_test::answers(const constant_case& c, bool ram, const std::string& swap) {
    std::string in = "3\n1\n" + std::to_string(c.id) + "\n";
    if (c.param) in += std::string(c.param) + "\n";
    in += "2\n" + std::to_string(c.alg) + "\n";
    in += "3\n" + std::to_string(digits) + "\n4\n0\n5\n2\n";
    // The swap configuration first: a new one fits the memory to the machine
    // again, which would undo the cap.
    if (!ram) in += "8\n2\n" + swap + "13\n" + std::string(c.cap) + "\n";
    // The closing "0\n" is always the last two characters, so a caller can strip them to stop just
    // short of the start.
    return in + "0\n";
}

// With three folders and raid3 true, this gives "10\n3\n3\n" followed by one folder path per line.
// The count line comes before the paths.
std::string swap_test::raid_answers(bool raid3, const std::vector<std::string>& folders) {
    std::string in = raid3 ? "10\n3\n" : "10\n2\n";
    in += std::to_string(folders.size()) + "\n";
    for (const std::string& f : folders)
        in += f + "\n";
    return in;
}

process_result swap_test::run_stopped(const std::string& input, const std::string& dir, long k,
                                      const char* how, const std::vector<std::string>& options) {
    // The probe takes the occurrence k and the moment first, then any options in the order given.
    std::vector<std::string> args{std::to_string(k), how};
    args.insert(args.end(), options.begin(), options.end());
    return run_process(build_path("tests/app/app_stop_probe"), args, input, dir, 300);
}

std::vector<std::string> swap_test::list_commits(const std::string& input, const std::string& dir,
                                                 process_result* r) {
    *r = run_process(build_path("tests/app/app_stop_probe"), {"0", "list"}, input, dir, 300);
    std::vector<std::string> commits;
    // Each match yields the text after the first ": " on that line, up to its end. A line "Commit
    // 4: Series Step: 2" yields "Series Step: 2", since the later ": " is never searched for.
    for (std::size_t at = r->output.find("\nCommit "); at != std::string::npos;
         at = r->output.find("\nCommit ", at + 1)) {
        const std::size_t colon = r->output.find(": ", at);
        commits.push_back(r->output.substr(colon + 2, r->output.find('\n', colon) - colon - 2));
    }
    return commits;
}

bool swap_test::holds_saved_numbers(const std::string& folder) {
    for (const std::string& n : names_in(folder))
        if (n.rfind("qzr_checkpoint", 0) == 0) return true;
    return false;
}

bool swap_test::record_names(const std::string& dir, const std::string& folder) {
    const std::string text = app_test::read_file(dir + "/" + record_name);
    // Only lines ending in '\n' are read, so an unterminated last line is never checked.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        if (line.rfind("folder\t", 0) != 0) continue;
        // The second tab, searched from just past "folder\t", splits the device from the path. The
        // path must match exactly, so "" matches only the working folder's own line.
        const std::size_t tab = line.find('\t', 7);
        if (tab != std::string::npos && line.substr(tab + 1) == folder) return true;
    }
    return false;
}

void swap_test::reprove_markers(const std::string& dir) {
    const std::string record = dir + "/" + record_name;
    const std::string text = app_test::read_file(record);
    std::string out, folder;
    // A folder line sets the folder for the marker lines that follow it. A marker line before any
    // folder line, or after one with an empty path, refers to dir itself.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = text.substr(at, end - at);
        if (line.rfind("folder\t", 0) == 0) {
            const std::size_t tab = line.find('\t', 7);
            folder = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        } else if (line.rfind("marker\t", 0) == 0) {
            const std::string marker = (folder.empty() ? dir : folder) + "/" + marker_name;
            const int fd = ::open(marker.c_str(), O_RDONLY);
            // When the marker cannot be opened, its old line is copied unchanged.
            if (fd >= 0) {
                line = "marker\t" + support::proof_of(fd).text();
                ::close(fd);
            }
        }
        out += line + "\n";
    }
    app_test::write_file(record, out);
}

process_result swap_test::resume(const std::string& dir) {
    return app_test::run_program("\n", dir, 300);
}

void swap_test::expect_unproven_stop(const process_result& r,
                                     const std::vector<cut_marker>& markers,
                                     const std::string& reason) {
    EXPECT_EQ(r.exit_status, 1) << r.output;
    // The heading is singular only when exactly one marker was cut.
    const char* head = markers.size() == 1
                           ? "The marker of a swap path is cut short, and whose folder it is "
                             "cannot be proven:"
                           : "The markers of swap paths are cut short, and whose folders they are "
                             "cannot be proven:";
    EXPECT_NE(r.output.find(head), std::string::npos) << r.output;
    for (const cut_marker& m : markers) {
        std::string format;
        // Tabs become the two characters backslash and t, so "00\t0\tX" is expected in the printf
        // line exactly as the program prints it.
        for (const char c : m.whole)
            format += c == '\t' ? std::string("\\t") : std::string(1, c);
        const std::size_t at = r.output.find("\n  " + m.path + "\n  The marker is cut short");
        EXPECT_NE(at, std::string::npos) << m.path << " not named in\n" << r.output;
        if (at == std::string::npos) continue;
        // Its own item, up to the next marker's.
        const std::string item = r.output.substr(at, r.output.find("\n\n", at + 1) - at);
        EXPECT_NE(item.find(reason), std::string::npos) << item;
        EXPECT_NE(item.find("\n    printf '" + format + "' > '" + m.path + "'\n"),
                  std::string::npos)
            << item;
    }
    EXPECT_NE(r.output.find("\n\nNothing has been changed.\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\" and the computation's swap files are kept as they are.\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("start the program again in this folder: it resumes the computation."),
              std::string::npos)
        << r.output;
    // Phrases that would wrongly treat the folders as another computation's, or offer deleting or
    // starting anew.
    for (const char* never :
         {"another computation's", "Mount this computation's drive", "delete", "Begin Computation"})
        EXPECT_EQ(r.output.find(never), std::string::npos) << never << " in\n" << r.output;
}

int swap_test::put_markers_back_as_told(const std::string& output) {
    int run = 0;
    for (std::size_t at = output.find("\n    printf '"); at != std::string::npos;
         at = output.find("\n    printf '", at + 1)) {
        // Skipping 5 characters drops the newline and four spaces, leaving the command from
        // "printf" to the end of its line.
        const std::string line = output.substr(at + 5, output.find('\n', at + 1) - at - 5);
        const process_result r = run_process("/bin/sh", {"-c", line}, "", {}, 30);
        EXPECT_EQ(r.exit_status, 0) << line << "\n" << r.output;
        ++run;
    }
    return run;
}

std::vector<std::string> swap_test::leftovers(const std::vector<std::string>& folders) {
    std::vector<std::string> found;
    for (const std::string& folder : folders) {
        DIR* d = opendir(folder.c_str());
        if (!d) continue;
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            // Collects every name with a listed prefix. Folders that cannot be opened are skipped.
            if (n.rfind("qzr_", 0) == 0 || n.rfind("Arvonel Checkpoint File", 0) == 0 ||
                n.rfind("Arvonel Swap Run", 0) == 0)
                found.push_back(folder + "/" + n);
        }
        closedir(d);
    }
    // Sorted so that results can be compared and the first leftover reported stays stable.
    std::sort(found.begin(), found.end());
    return found;
}

void swap_test::temp_folders_on_tmpfs() {
    // A non-empty reason from mounts_unavailable means no mount can be made, so TMPDIR is left as
    // it is.
    if (!mounts_unavailable().empty()) return;
    const std::string dir = make_temp_dir("swap_volume");
    std::string why;
    // u64(2) << 30 is 2147483648 bytes, a 2 GiB volume.
    if (mount_tmpfs(dir, u64(2) << 30, why)) {
        // Swap files are opened for direct I/O, which older kernels' tmpfs
        // refuses: keep the disk then.
        if (direct_io_works(dir)) {
            setenv("TMPDIR", dir.c_str(), 1);
            return;
        }
        ::umount(dir.c_str());
    }
    ::rmdir(dir.c_str());
}

std::string swap_test::reference_prefix(const char* name) {
    // A reference file holding fewer than 10^6 digits is taken whole.
    return reference_digits::prefix(name, std::min(digits, reference_digits::available(name)));
}

// A finished run in dir: status 0, the digits, a validation report, nothing
// of the run's swap files left in dir or the swap folders.
void swap_test::expect_finished(const process_result& r, const std::string& dir,
                                const constant_case& c, const std::string& digits,
                                const std::vector<std::string>& swap_folders) {
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_TRUE(app_test::read_file(dir + "/" + c.file) == digits) << c.label << ": digits differ";
    // The run kept to its cap (every case's is under 100 MB), also when a
    // swap configuration was set.
    const std::size_t at = r.output.find("Reserving Working Memory...");
    EXPECT_NE(at, std::string::npos) << c.label;
    if (at != std::string::npos) {
        const std::string line = r.output.substr(at, r.output.find('\n', at) - at);
        // The size is read from the first digit on the line. For a line ending "37.5 MB", size is
        // 37.5 and passes; any GB figure fails the check.
        const double size = std::strtod(line.c_str() + line.find_first_of("0123456789"), nullptr);
        const bool small = line.find(" bytes") != std::string::npos ||
                           line.find(" KB") != std::string::npos ||
                           (line.find(" MB") != std::string::npos && size < 100);
        EXPECT_TRUE(small) << c.label << ": " << line;
    }
    bool report = false;
    // Any entry beginning "Validation - " counts as the report.
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            report |= std::string(e->d_name).rfind("Validation - ", 0) == 0;
        closedir(d);
    }
    EXPECT_TRUE(report) << c.label << ": no validation report";
    // The working folder is searched as well, since the working-folder layout keeps its swap files
    // there.
    std::vector<std::string> folders = swap_folders;
    folders.push_back(dir);
    const std::vector<std::string> left = leftovers(folders);
    EXPECT_TRUE(left.empty()) << c.label << ": " << left.size() << " files left, first "
                              << (left.empty() ? "" : left[0]);
}
