// The overlay volume, for what the tests of digit files rely on: a folder of
// the earlier output (the lower layer) cannot be renamed through the
// overlay (EXDEV), while its files, and folders made through the overlay,
// rename as on any disk; and the lower layer never changes.
//
// The exFAT volume, for what the tests of file modes rely on: files are
// written, read back (also by a program the test starts), renamed and
// removed as on any disk, while chmod succeeds and changes nothing, so no
// mark can live in a mode there; and no loop device of its image stays
// attached, whether it was unmounted at once, lazily or beside another
// volume, went with a killed test, or was never made.
//
// The loop drive, for the tests of drives attached again: the same files,
// inodes and birth times under a new device number.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/run_process.h"
#include "common/volumes.h"

namespace {

struct rename_case {
    const char* what;
    const char* from; // below the overlay's folder
    const char* to;
    int error; // 0: renamed
};

// The lower layer holds folders F (with the file F/x) and D (empty), and
// the file top; N/y is made through the overlay.
const rename_case rename_cases[] = {
    {"a folder of the lower layer", "F", "G", EXDEV},
    {"a folder of the lower layer into another", "F", "D/F", EXDEV},
    {"an empty folder of the lower layer", "D", "E", EXDEV},
    {"a file of the lower layer, in its folder", "F/x", "F/z", 0},
    {"a file of the lower layer, out of its folder", "F/x", "z", 0},
    {"a file of the lower layer over another", "top", "F/x", 0},
    {"a folder made through the overlay", "N", "M", 0},
    {"a folder made through the overlay into one of the lower layer", "N", "F/N", 0},
};

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Volumes, OverlayRenamesFilesButNotFoldersOfTheLowerLayer) {
    for (const rename_case& c : rename_cases) {
        SCOPED_TRACE(c.what);
        overlay_folder o("overlay");
        if (!o.why.empty()) GTEST_SKIP() << o.why;
        ASSERT_EQ(::mkdir((o.lower + "/F").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((o.lower + "/D").c_str(), 0755), 0);
        write_file(o.lower + "/F/x", "earlier x");
        write_file(o.lower + "/top", "earlier top");
        const file_tree lower = tree_below(o.lower);
        if (!o.mount()) GTEST_SKIP() << o.why;
        ASSERT_EQ(::mkdir((o.merged + "/N").c_str(), 0755), 0);
        write_file(o.merged + "/N/y", "new y");

        const file_tree before = tree_below(o.merged);
        const std::string from = o.merged + "/" + c.from, to = o.merged + "/" + c.to;
        const int r = std::rename(from.c_str(), to.c_str());
        const int error = r == 0 ? 0 : errno;
        EXPECT_EQ(error, c.error) << std::strerror(error);

        // What the rename made of the tree seen through the overlay: the
        // entries below `from` now below `to`, or nothing changed.
        file_tree expected = before;
        if (c.error == 0) {
            const std::string f = c.from, t = c.to;
            const auto below_from = [&f](const std::string& n) {
                return n == f || n.rfind(f + "/", 0) == 0;
            };
            expected.clear();
            for (const auto& [name, bytes] : before)
                if (!below_from(name)) expected[name] = bytes;
            for (const auto& [name, bytes] : before)
                if (below_from(name)) expected[t + name.substr(f.size())] = bytes;
        }
        EXPECT_EQ(first_difference(expected, tree_below(o.merged)), "");

        o.unmount();
        EXPECT_FALSE(o.mounted);
        EXPECT_EQ(first_difference(lower, tree_below(o.lower)), "") << "the lower layer changed";
    }
}

TEST(Volumes, OverlayWithoutItsLowerLayerSaysWhy) {
    overlay_folder o("overlay");
    if (!o.why.empty()) GTEST_SKIP() << o.why;
    ASSERT_EQ(::rmdir(o.lower.c_str()), 0);
    EXPECT_FALSE(o.mount());
    EXPECT_NE(o.why.find("overlay cannot be mounted"), std::string::npos) << o.why;
    EXPECT_FALSE(o.mounted);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The lines of `losetup --all` that name the image. `losetup --associated`
// finds a device by its image's inode, so it sees none once the image is
// removed, though a device may still hold it (listed as "(... (deleted))").
std::vector<std::string> loops_of(const std::string& image) {
    const process_result r = run_process(system_program("losetup"), {"--all"}, "");
    std::error_code ec;
    const std::string canonical = std::filesystem::weakly_canonical(image, ec).string();
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        if (line.find("(" + image) != std::string::npos ||
            line.find("(" + canonical) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// Waits up to five seconds for the image to have no loop device: the last
// user of one may close it a moment after the test's last step.
std::vector<std::string> loops_of_image_settled(const std::string& image) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> loops = loops_of(image);
    while (!loops.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loops = loops_of(image);
    }
    return loops;
}

bool mounted_at(const std::string& dir) {
    std::ifstream f("/proc/self/mountinfo");
    for (std::string line; std::getline(f, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (point == dir) return true;
    }
    return false;
}

TEST(Volumes, ExfatKeepsFilesButNoModes) {
    exfat_folder x("exfat");
    if (!x.why.empty()) GTEST_SKIP() << x.why;
    struct statfs fs {};
    ASSERT_EQ(::statfs(x.dir.c_str(), &fs), 0) << std::strerror(errno);
    EXPECT_EQ(fs.f_type, 0x65735546) << "not a FUSE volume"; // FUSE_SUPER_MAGIC

    const std::string a = x.dir + "/a", b = x.dir + "/b", d = x.dir + "/d";
    write_file(a, "3.14159");
    EXPECT_EQ(read_file(a), "3.14159");
    // A program the test starts runs in the same mount namespace: it reads
    // the volume, not the empty folder beneath it.
    const process_result cat = run_process(system_program("cat"), {a}, "");
    EXPECT_EQ(cat.exit_status, 0) << cat.output;
    EXPECT_EQ(cat.output, "3.14159");

    ASSERT_EQ(std::rename(a.c_str(), b.c_str()), 0) << std::strerror(errno);
    EXPECT_EQ(names_in(x.dir), std::vector<std::string>{"b"});
    EXPECT_EQ(read_file(b), "3.14159");

    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0) << std::strerror(errno);
    for (const std::string& path : {b, d}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(::chmod(path.c_str(), 0444), 0) << std::strerror(errno);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << std::strerror(errno);
        EXPECT_NE(st.st_mode & S_IWUSR, 0u)
            << "mode " << std::oct << (st.st_mode & 07777) << " kept on exFAT";
    }

    EXPECT_EQ(::unlink(b.c_str()), 0) << std::strerror(errno);
    EXPECT_EQ(::rmdir(d.c_str()), 0) << std::strerror(errno);
    EXPECT_EQ(names_in(x.dir), std::vector<std::string>{});
}

struct release_case {
    const char* what;
    bool held;   // a file of the volume open at scope exit, closed after
    bool beside; // another volume made after it, mounted at its scope exit
};

const release_case release_cases[] = {
    {"nothing left open", false, false},
    {"a file of the volume still open at scope exit", true, false},
    {"another volume made after it, still mounted", false, true},
};

TEST(Volumes, ExfatLeavesNoLoopDeviceAttached) {
    for (const release_case& c : release_cases) {
        SCOPED_TRACE(c.what);
        std::string image, dir;
        int fd = -1;
        std::unique_ptr<exfat_folder> other;
        std::chrono::steady_clock::time_point released;
        {
            exfat_folder x("exfat");
            if (!x.why.empty()) GTEST_SKIP() << x.why;
            image = x.image;
            dir = x.dir;
            // What the checks below look for is there while the volume is.
            EXPECT_EQ(loops_of(image).size(), 1u);
            const process_result j =
                run_process(system_program("losetup"), {"--associated", image}, "");
            EXPECT_EQ(j.output.rfind(x.device + ":", 0), 0u) << j.output;
            if (c.held) {
                fd = ::open((x.dir + "/open").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0) << std::strerror(errno);
            }
            if (c.beside) {
                other = std::make_unique<exfat_folder>("exfat");
                ASSERT_EQ(other->why, "");
            }
            released = std::chrono::steady_clock::now();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count();
        EXPECT_FALSE(mounted_at(dir)) << "the volume is still mounted on " << dir;
        if (!c.held) {
            EXPECT_EQ(loops_of(image), std::vector<std::string>{}) << "left attached at scope exit";
            // Unmounted, the daemon is told to end and does at once; one
            // never told (its volume still mounted elsewhere) is waited for
            // for 10 s, then signalled.
            EXPECT_LT(seconds, 5.0) << "the daemon did not end with its volume";
            continue;
        }
        // Unmounted lazily: the open file still works until it is closed,
        // and only then may the loop device go.
        char byte = 0;
        EXPECT_EQ(::pwrite(fd, "x", 1, 0), 1) << std::strerror(errno);
        EXPECT_EQ(::pread(fd, &byte, 1, 0), 1) << std::strerror(errno);
        EXPECT_EQ(byte, 'x');
        EXPECT_EQ(loops_of(image).size(), 1u) << "detached while in use";
        ::close(fd);
        EXPECT_EQ(loops_of_image_settled(image), std::vector<std::string>{});
    }
}

// The test process killed with its volume mounted: the mount goes with its
// namespace, the daemon with its parent, and the loop device with its last
// user. A daemon left as the last member of the namespace that holds its
// mount would instead hang for good in its own exit, and keep the device.
TEST(Volumes, ExfatOfAKilledTestLeavesNoLoopDevice) {
    const process_result r =
        run_process_then(build_path("tests/common/volumes_probe"), {}, "", {}, 60, "volume.img\n",
                         [](int pid) { ::kill(pid, SIGKILL); });
    if (!r.stopped && r.output.rfind("no volume: ", 0) == 0) GTEST_SKIP() << r.output;
    ASSERT_TRUE(r.stopped) << r.output;
    const std::size_t at = r.output.find("mounted ");
    ASSERT_NE(at, std::string::npos) << r.output;
    const std::string image = r.output.substr(at + 8, r.output.find('\n', at) - at - 8);
    EXPECT_EQ(loops_of_image_settled(image), std::vector<std::string>{});
    remove_tree(std::filesystem::path(image).parent_path().string());
}

struct broken_tool_case {
    const char* what;
    const char* tool;   // replaced by a script that does no more than...
    const char* script; // ...this
    const char* step;   // what `why` says failed
    const char* said;   // and what the tool said
};

// Each fails after the image is on a loop device.
const broken_tool_case broken_tools[] = {
    {"mkfs.exfat fails", "mkfs.exfat", "echo 'no room for a file system' >&2; exit 1",
     "mkfs.exfat failed on /dev/", "no room for a file system"},
    {"mount.exfat-fuse fails", "mount.exfat-fuse", "echo 'fuse: device not found' >&2; exit 1",
     "mount.exfat-fuse failed to mount /dev/", "fuse: device not found"},
    // As one that mounts in another namespace, or leaves for the background.
    {"mount.exfat-fuse ends with no mount to be seen", "mount.exfat-fuse", "exit 0",
     "mount.exfat-fuse failed to mount /dev/", "no mount showed here"},
};

TEST(Volumes, ExfatFailingMidwaySaysWhyAndLeavesNoLoopDevice) {
    {
        exfat_folder working("exfat");
        if (!working.why.empty()) GTEST_SKIP() << working.why;
    }
    for (const broken_tool_case& c : broken_tools) {
        SCOPED_TRACE(c.what);
        temp_folder tools("tools");
        const std::string fake = tools.file(c.tool);
        write_file(fake, std::string("#!/bin/sh\n") + c.script + "\n");
        ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        const scoped_env env("PATH", (tools.path + ":" + (path ? path : "")).c_str());
        std::string image;
        {
            exfat_folder x("exfat");
            image = x.image;
            EXPECT_NE(x.why.find(c.step), std::string::npos) << x.why;
            EXPECT_NE(x.why.find(c.said), std::string::npos) << x.why;
            EXPECT_FALSE(x.mounted);
            EXPECT_EQ(loops_of(image).size(), 1u);
        }
        EXPECT_EQ(loops_of_image_settled(image), std::vector<std::string>{});
    }
}

} // namespace

namespace {

// A loop drive attached again, as a USB drive plugged in again: its files
// are there with the same inodes and birth times under another device
// number; taken away, its mount point is an empty folder; and no loop
// device of its image stays attached once it goes.
TEST(Volumes, ALoopDriveAttachedAgainKeepsItsFilesUnderAnotherNumber) {
    std::string image;
    {
        loop_folder d("loop");
        if (!d.why.empty()) GTEST_SKIP() << d.why;
        image = d.image;
        const std::string file = d.dir + "/kept";
        write_file(file, "kept bytes");
        struct statx before {};
        ASSERT_EQ(::statx(AT_FDCWD, file.c_str(), 0, STATX_INO | STATX_BTIME, &before), 0);
        ASSERT_TRUE(before.stx_mask & STATX_BTIME) << "no birth time on the drive";

        ASSERT_TRUE(d.take_away()) << d.why;
        EXPECT_FALSE(std::filesystem::exists(file)) << "the mount point shows the drive's files";
        ASSERT_TRUE(d.put_back()) << d.why;
        const dev_t first = d.device_number();
        ASSERT_TRUE(d.attach_again()) << d.why;
        EXPECT_NE(d.device_number(), first);
        EXPECT_EQ(loops_of(image).size(), 1u) << "the first loop device is still attached";

        struct statx after {};
        ASSERT_EQ(::statx(AT_FDCWD, file.c_str(), 0, STATX_INO | STATX_BTIME, &after), 0);
        EXPECT_EQ(after.stx_ino, before.stx_ino);
        EXPECT_EQ(after.stx_btime.tv_sec, before.stx_btime.tv_sec);
        EXPECT_EQ(after.stx_btime.tv_nsec, before.stx_btime.tv_nsec);
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept bytes");
    }
    EXPECT_EQ(loops_of_image_settled(image), std::vector<std::string>{});
}

} // namespace
