// Volumes for tests of swap storage and digit files: whether a folder takes
// direct I/O, and tmpfs, read-only, overlay, exFAT and bindfs volumes
// mounted in a private mount namespace of the test process (programs it
// starts inherit it, and every mount vanishes with the process).
#pragma once
#include <sys/types.h>

#include <string>

#include <gtest/gtest.h>

#include "common/run_process.h"
#include "support/types.h"

// True when the folder's file system accepts O_DIRECT opens and transfers.
bool direct_io_works(const std::string& folder);

#define SKIP_WITHOUT_DIRECT_IO(folder)                                                             \
    do {                                                                                           \
        if (!direct_io_works(folder))                                                              \
            GTEST_SKIP() << "the file system of " << (folder)                                      \
                         << " refuses O_DIRECT; RAID-file I/O cannot be tested there";             \
    } while (0)

// Why mounts cannot be made here, or empty when they can. The first call
// moves this process into a mount namespace of its own.
const std::string& mounts_unavailable();

// Mounts a tmpfs of `bytes` bytes on the folder (after mounts_unavailable()
// said yes). Returns false and the reason when it cannot be made.
bool mount_tmpfs(const std::string& dir, u64 bytes, std::string& why);

// Mounts an overlay on the folder (after mounts_unavailable() said yes):
// `lower` read-only beneath, every change going to `upper`, and `work` an
// empty folder of overlay's own on the file system of `upper`, which must
// take an upper layer (tmpfs and ext4 do, an overlay does not). Renaming a
// folder that lies in the lower layer fails there with EXDEV, as on a
// kernel without redirect_dir: the mount asks for redirect_dir=off, since
// some kernels are built with it on. Files rename fine. Returns false and
// the reason when it cannot be made.
bool mount_overlay(const std::string& dir, const std::string& lower, const std::string& upper,
                   const std::string& work, std::string& why);

// An overlay over the earlier files of a program, all of it in a tmpfs of
// its own (so the upper layer is on a file system that takes it even where
// the machine's root is an overlay): fill `lower`, then mount(), and the
// files are seen, and changed, in `merged`. `why` is empty while it works,
// else the reason; everything is unmounted and removed at scope exit.
//
//     overlay_folder o("earlier");
//     if (!o.why.empty()) GTEST_SKIP() << o.why;
//     ... write the earlier output into o.lower ...
//     if (!o.mount()) GTEST_SKIP() << o.why;
//     ... run the program on o.merged ...
struct overlay_folder {
    temp_folder base; // the tmpfs: lower/, upper/, work/, merged/
    std::string lower, upper, merged, why;
    bool tmpfs = false, mounted = false;
    // Calls mounts_unavailable(); the tmpfs holds up to `bytes`.
    explicit overlay_folder(const std::string& tag, u64 bytes = u64(1) << 30);
    ~overlay_folder();
    bool mount();
    // The overlay gone (lazily, if a program is still in it): `lower` and
    // `upper` show what it left.
    void unmount();
    overlay_folder(const overlay_folder&) = delete;
    overlay_folder& operator=(const overlay_folder&) = delete;
};

// The folder bound read-only onto itself (after mounts_unavailable() said
// yes) for as long as this lives, or until writable(): every change in it
// fails with EROFS, also for root, whom permission bits do not stop. A
// program must enter the folder after the bind to see it. `why` is empty
// once bound, else the reason.
struct read_only_folder {
    std::string dir, why;
    bool bound = false;
    explicit read_only_folder(const std::string& folder);
    ~read_only_folder() { writable(); }
    // The bind undone: the folder takes changes again.
    void writable();
    read_only_folder(const read_only_folder&) = delete;
    read_only_folder& operator=(const read_only_folder&) = delete;
};

// The path of a system program (losetup, mkfs.exfat), looked for in PATH
// and then in the sbin folders, which a user's PATH often lacks; empty when
// it is nowhere.
std::string system_program(const std::string& name);

// A folder on an exFAT volume of `bytes` bytes, for what a program does on a
// file system that keeps no file mode: chmod succeeds there and changes
// nothing, every file reading back as 0777. The volume is an image file in a
// temporary folder, on a loop device, mounted by mount.exfat-fuse; the mount
// is in the private mount namespace (after mounts_unavailable() said yes),
// where the test and the programs it starts see it. `why` is empty once
// mounted, else what was missing or what failed. Needs root, /dev/fuse, a
// free loop device, losetup, mkfs.exfat (exfatprogs) and mount.exfat-fuse
// (exfat-fuse).
//
//     exfat_folder x("modes");
//     if (!x.why.empty()) GTEST_SKIP() << x.why;
//     ... run the program on x.dir ...
//
// At scope exit the volume is unmounted (lazily, if a program is still in
// it), the FUSE daemon waited for, the loop device detached and the image
// removed; no loop device stays attached on any path, also when making the
// volume failed midway. The daemon is a child of the thread that made the
// object, which must outlive it: it is killed when that thread dies, so a
// test that crashes leaves no mount and, once the volume's last user is
// gone, no loop device behind.
struct exfat_folder {
    temp_folder base;   // the image, the mount point and the daemon's log
    std::string image;  // the image file
    std::string dir;    // the mounted folder
    std::string device; // the loop device ("/dev/loop3") once attached
    std::string why;
    bool mounted = false;
    bool bound = false; // dir bound onto itself and shared, for the daemon's mount
    int loop = -1;      // the loop device, held open while the volume lives
    pid_t daemon = -1;  // mount.exfat-fuse, run in the foreground
    explicit exfat_folder(const std::string& tag, u64 bytes = u64(64) << 20);
    ~exfat_folder() { release(); }
    exfat_folder(const exfat_folder&) = delete;
    exfat_folder& operator=(const exfat_folder&) = delete;

  private:
    void make(u64 bytes);
    bool start_daemon(const std::string& program);
    void release();
};

// An ext4 volume on a loop device, for what a program meets on a drive of
// its own: taken away (unmounted, its mount point left empty), mounted
// again, or attached again under another device number (a USB drive
// plugged in again, a disk after a restart): the same files, inodes and
// birth times on a new device and mount. The image is a file in a
// temporary folder; the mount is in the private mount namespace (after
// mounts_unavailable() said yes), where the test and the programs it starts
// see it. `why` is empty while it works, else what was missing or what
// failed. Needs root, a free loop device, losetup and mkfs.ext4.
//
//     loop_folder d("drive");
//     if (!d.why.empty()) GTEST_SKIP() << d.why;
//     ... run the program on d.dir ...
//     ASSERT_TRUE(d.attach_again()) << d.why;
//     ... the same files on another device number ...
//
// At scope exit the volume is unmounted (lazily, if a program is still in
// it), the loop device detached and the image removed.
struct loop_folder {
    temp_folder base;   // the image and the mount point
    std::string image;  // the image file
    std::string dir;    // the mount point, where the volume's root shows
    std::string device; // the loop device now ("/dev/loop3")
    std::string why;
    bool mounted = false;
    int loop = -1; // the loop device, held open while it is attached
    explicit loop_folder(const std::string& tag, u64 bytes = u64(256) << 20);
    ~loop_folder() { release(); }
    // The device number of the mounted volume (0 when it is not mounted).
    dev_t device_number() const;
    // The drive taken away: unmounted (no program may be in it), `dir` left
    // an empty folder of the file system beneath.
    bool take_away();
    // Mounted again at `dir` from the loop device it is on.
    bool put_back();
    // Unmounted if mounted, attached to another loop device (so another
    // device number), the first one detached, and mounted at `dir`.
    bool attach_again();
    loop_folder(const loop_folder&) = delete;
    loop_folder& operator=(const loop_folder&) = delete;

  private:
    std::string losetup;
    bool attach();
    void detach();
    void release();
};

// A folder shown through bindfs, a FUSE file system that passes every call
// on to a source folder: for what a program does on a file system that
// keeps no birth time of its files and whose device number changes each
// time it is mounted again (an inode keeps its number: bindfs shows the
// source's). The mount is in the private mount namespace (after
// mounts_unavailable() said yes), where the test and the programs it starts
// see it. `why` is empty while it is mounted, else what was missing or what
// failed. Needs root, /dev/fuse and bindfs (package bindfs).
//
//     bindfs_folder b("remounted");
//     if (!b.why.empty()) GTEST_SKIP() << b.why;
//     ... run the program in b.dir ...
//     ASSERT_TRUE(b.remount()) << b.why;
//     ... run it again: the same files, on another device number ...
//
// `options` go to bindfs before its folders (such as
// "--forward-odirect=4096"). At scope exit the folder is unmounted (lazily,
// if a program is still in it) and the daemon waited for; the source's
// files go with the temporary folder. The daemon is a child of the thread
// that made the object, which must outlive it: it is killed when that
// thread dies, and the namespace, its mounts with it, ends with the test.
struct bindfs_folder {
    temp_folder base;   // the source, the mount point, the daemon's log, held/
    std::string source; // the folder bindfs shows
    std::string dir;    // the mounted folder
    std::string why;
    bool mounted = false;
    pid_t daemon = -1; // bindfs, run in the foreground
    explicit bindfs_folder(const std::string& tag, std::vector<std::string> options = {});
    ~bindfs_folder() { release(); }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    // The device number of the mounted folder (0 when it is not mounted).
    dev_t device() const;
    // Unmounted (no program may be in it) and mounted again, on a device
    // number that none of this folder's mounts had before: false, with
    // `why`, when it cannot be. The kernel gives a new mount the lowest free
    // number, most often the one the unmount just freed: so before each
    // mount a small tmpfs beneath held/ takes a free number and keeps it
    // for as long as the object lives, and the folder is mounted again
    // until its number is new.
    bool remount();
    bindfs_folder(const bindfs_folder&) = delete;
    bindfs_folder& operator=(const bindfs_folder&) = delete;

  private:
    std::vector<std::string> options;
    std::vector<std::string> held; // the tmpfs mounts that hold device numbers
    std::vector<dev_t> had;        // the device numbers of its mounts so far
    std::string program;
    bool mount();
    bool unmount();
    bool hold_a_device_number();
    void release();
};
