#include "common/volumes.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool direct_io_works(const std::string& folder) {
    std::string p = folder + "/direct_io_probe";
    int fd = ::open(p.c_str(), O_CREAT | O_RDWR | O_DIRECT, 0666);
    if (fd < 0) return false;
    void* buf = nullptr;
    bool ok = posix_memalign(&buf, 4096, 4096) == 0;
    if (ok) {
        std::memset(buf, 0, 4096);
        ok = ::pwrite(fd, buf, 4096, 0) == 4096;
        std::free(buf);
    }
    ::close(fd);
    ::unlink(p.c_str());
    return ok;
}

const std::string& mounts_unavailable() {
    static const std::string why = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("no mount namespace (") + std::strerror(errno) + ")";
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mounts cannot be made private (") + std::strerror(errno) + ")";
        return {};
    }();
    return why;
}

bool mount_tmpfs(const std::string& dir, u64 bytes, std::string& why) {
    const std::string opts = "size=" + std::to_string(bytes);
    if (::mount("arvonel-test", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0) return true;
    why = std::string("tmpfs cannot be mounted (") + std::strerror(errno) + ")";
    return false;
}

bool mount_overlay(const std::string& dir, const std::string& lower, const std::string& upper,
                   const std::string& work, std::string& why) {
    const std::string layers = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
    // redirect_dir=off: a folder of the lower layer is never moved by a
    // redirect, and its rename fails with EXDEV, whatever the kernel's
    // default. A kernel too old to know the option has no redirects either.
    if (::mount("overlay", dir.c_str(), "overlay", 0, (layers + ",redirect_dir=off").c_str()) == 0)
        return true;
    if (errno == EINVAL && ::mount("overlay", dir.c_str(), "overlay", 0, layers.c_str()) == 0)
        return true;
    why = "overlay cannot be mounted on " + dir + " (" + layers + ": " + std::strerror(errno) + ")";
    return false;
}

overlay_folder::overlay_folder(const std::string& tag, u64 bytes)
    : base(tag), lower(base.file("lower")), upper(base.file("upper")), merged(base.file("merged")) {
    why = mounts_unavailable();
    if (!why.empty() || !mount_tmpfs(base.path, bytes, why)) return;
    tmpfs = true;
    for (const std::string& d : {lower, upper, base.file("work"), merged})
        if (::mkdir(d.c_str(), 0755) != 0) {
            why = "cannot make " + d + " (" + std::strerror(errno) + ")";
            return;
        }
}

bool overlay_folder::mount() {
    if (!why.empty()) return false;
    mounted = mount_overlay(merged, lower, upper, base.file("work"), why);
    return mounted;
}

void overlay_folder::unmount() {
    if (mounted && ::umount2(merged.c_str(), MNT_DETACH) == 0) mounted = false;
}

overlay_folder::~overlay_folder() {
    unmount();
    if (tmpfs) ::umount2(base.path.c_str(), MNT_DETACH);
}

read_only_folder::read_only_folder(const std::string& folder) : dir(folder) {
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why = std::string("the folder cannot be bound (") + std::strerror(errno) + ")";
        return;
    }
    bound = true;
    if (::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        why = std::string("the bind cannot be made read-only (") + std::strerror(errno) + ")";
        writable();
    }
}

void read_only_folder::writable() {
    if (bound && ::umount(dir.c_str()) == 0) bound = false;
}
