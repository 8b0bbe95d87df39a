#include "common/volumes.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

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

std::string system_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(std::string(path ? path : "") + ":/usr/local/sbin:/usr/sbin:/sbin");
    for (std::string d; std::getline(dirs, d, ':');) {
        if (d.empty()) continue;
        const std::string p = d + "/" + name;
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0)
            return p;
    }
    return {};
}

namespace {

// How long mount.exfat-fuse may take to show its mount, and to end once its
// volume is unmounted; both take milliseconds when all is well.
constexpr auto exfat_mount_time = std::chrono::seconds(10);
constexpr auto exfat_daemon_end_time = std::chrono::seconds(10);
// How long a daemon whose volume was unmounted lazily gets to end before it
// is left serving the program still inside (it ends when that one leaves).
constexpr auto exfat_lazy_end_time = std::chrono::seconds(1);
// How long the kernel may take to let go of a loop device after its last
// close (some kernels finish the detach on a work queue).
constexpr auto loop_detach_time = std::chrono::seconds(5);

// The mount point of a volume and its image file of `bytes` bytes (sparse):
// empty, else why they could not be made.
std::string make_mount_point_and_image(const std::string& dir, const std::string& image,
                                       u64 bytes) {
    if (::mkdir(dir.c_str(), 0755) != 0)
        return "cannot make " + dir + " (" + std::strerror(errno) + ")";
    const int img = ::open(image.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    const bool sized = img >= 0 && ::ftruncate(img, static_cast<off_t>(bytes)) == 0;
    const int error = errno;
    if (img >= 0) ::close(img);
    if (!sized) return "cannot make the image " + image + " (" + std::strerror(error) + ")";
    return {};
}

std::string last_line(const std::string& text) {
    std::istringstream in(text);
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
    return last;
}

std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Reaps the child, waiting up to `limit`; false when it is still running.
bool reaped(pid_t pid, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Whether the loop device still has the image behind it. The device's name
// alone says nothing: once detached, another test may take it for its own.
bool backed_by(const std::string& device, const std::string& image) {
    const std::string name = std::filesystem::path(device).filename().string();
    std::string backing = file_text("/sys/block/" + name + "/loop/backing_file");
    while (!backing.empty() && backing.back() == '\n')
        backing.pop_back();
    std::error_code ec;
    const std::string canonical = std::filesystem::weakly_canonical(image, ec).string();
    return !backing.empty() && (backing == image || backing == canonical);
}

// Detaches every loop device of the image, for the paths where losetup may
// have attached one that this object does not hold open. No one else can
// take such a device meanwhile (it is attached, and not set to clear itself).
void detach_loops_of(const std::string& losetup, const std::string& image) {
    const process_result r = run_process(losetup, {"--associated", image}, "", {}, 30);
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(':');
        if (line.rfind("/dev/", 0) == 0 && colon != std::string::npos)
            run_process(losetup, {"--detach", line.substr(0, colon)}, "", {}, 30);
    }
}

// Whether a file system other than that of `above` is mounted on the folder;
// a FUSE volume whose daemon is gone fails the stat (ENOTCONN), and counts.
bool mounted_over(const std::string& dir, const std::string& above) {
    struct stat a {};
    struct stat d {};
    if (::stat(above.c_str(), &a) != 0) return false;
    return ::stat(dir.c_str(), &d) != 0 ? errno == ENOTCONN : d.st_dev != a.st_dev;
}

// The mount points of FUSE volumes in this process's namespace, as
// /proc/self/mountinfo gives them (octal escapes undone).
std::vector<std::string> fuse_mount_points() {
    std::vector<std::string> points;
    std::ifstream f("/proc/self/mountinfo");
    for (std::string line; std::getline(f, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point, field;
        fields >> id >> parent >> numbers >> root >> point;
        while (fields >> field && field != "-") {
        }
        std::string type;
        fields >> type;
        if (type.rfind("fuse", 0) != 0) continue;
        std::string plain;
        for (std::size_t i = 0; i < point.size(); ++i)
            if (point[i] == '\\' && i + 3 < point.size()) {
                plain += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else
                plain += point[i];
        points.push_back(plain);
    }
    return points;
}

// Drops from the namespace of the process the mount on `dir` and every
// other FUSE mount it copied from this one (that of another exfat_folder
// would otherwise outlive its unmount there, and its daemon would never be
// told to end), and only from there; from a child that enters that
// namespace (a process with threads cannot). An unmount spreads to the
// peers of the mount beneath, so every mount of that namespace is made
// private first. Empty when done, else what failed.
std::string drop_mounts_in_namespace_of(pid_t pid, const std::string& dir) {
    std::vector<std::string> others = fuse_mount_points();
    const int ns =
        ::open(("/proc/" + std::to_string(pid) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return std::string("its namespace cannot be opened: ") + std::strerror(errno);
    const pid_t helper = ::fork();
    if (helper == 0) {
        if (::setns(ns, CLONE_NEWNS) != 0) ::_exit(1);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(2);
        if (::umount2(dir.c_str(), MNT_DETACH) != 0) ::_exit(3);
        // Some may be gone with one above them, or be gone already.
        for (const std::string& p : others)
            ::umount2(p.c_str(), MNT_DETACH);
        ::_exit(0);
    }
    const int fork_error = errno;
    ::close(ns);
    if (helper < 0) return std::string("fork failed: ") + std::strerror(fork_error);
    int status = 0;
    ::waitpid(helper, &status, 0);
    if (!WIFEXITED(status)) return "its helper was killed";
    switch (WEXITSTATUS(status)) {
    case 0:
        return {};
    case 1:
        return "it cannot be entered";
    case 2:
        return "its mounts cannot be made private";
    default:
        return "the copy cannot be unmounted";
    }
}

// Starts a FUSE daemon in the foreground (args[0] the program) as a child
// of this thread, so that its end can be waited for (left to detach itself
// it would be no one's child), its output in `log`, in a mount namespace of
// its own where `own_namespace`; then waits up to `limit` for its mount over
// `dir` (below `above`). *daemon is its process id (-1 once it has ended).
// False, with `why` naming `what` failed, when no mount showed.
bool start_fuse_daemon(std::vector<std::string> args, const std::string& log, bool own_namespace,
                       const std::string& dir, const std::string& above, std::chrono::seconds limit,
                       const std::string& what, pid_t* daemon, std::string& why) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string program = args[0].substr(args[0].rfind('/') + 1);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = out >= 0 && in >= 0 ? ::fork() : -1;
    if (pid == 0) {
        // Killed when the thread that made it dies, as in a crashed test.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(126);
        if (own_namespace && ::unshare(CLONE_NEWNS) != 0) ::_exit(125);
        // The signals that end a FUSE daemon cleanly (unmounting after its
        // /dev/fuse is closed) reach it, whatever the test held back.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int sig : {SIGTERM, SIGINT, SIGHUP})
            ::signal(sig, SIG_DFL);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // No pipe of the test's (its runner's output, say) held open by a
        // process that may outlive what it was given for.
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const int spawn_error = errno;
    if (out >= 0) ::close(out);
    if (in >= 0) ::close(in);
    if (pid < 0) {
        why = program + " cannot be started (" + std::strerror(spawn_error) + ")";
        return false;
    }
    *daemon = pid;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::string failed = program + " failed to mount " + what + " on " + dir + " (";
    for (;;) {
        if (mounted_over(dir, above)) return true;
        int status = 0;
        if (::waitpid(*daemon, &status, WNOHANG) == *daemon) {
            *daemon = -1;
            const std::string said = last_line(file_text(log));
            why = failed +
                  (!said.empty() ? said
                   : WIFEXITED(status)
                       ? "it ended with status " + std::to_string(WEXITSTATUS(status)) +
                             " and no mount showed here"
                       : "it was killed by signal " + std::to_string(WTERMSIG(status))) +
                  ")";
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            why = failed + "no mount after " + std::to_string(limit.count()) + " s)";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

// Where the FUSE daemon lives. A fuseblk volume's last unmount asks its
// daemon to finish (FUSE_DESTROY) and waits for the answer. Were the daemon
// a member of the namespace that holds the mount, and its last member (the
// test crashed, the daemon was killed after it), its own exit would do that
// unmount before its /dev/fuse is closed, and wait for itself for good: a
// process that cannot be killed, the volume and the loop device kept for
// as long as the machine runs. So the daemon runs in a namespace of its own:
// it mounts beneath `dir`, which is bound onto itself and shared, so that
// the mount shows in the test's namespace too; then its own copy, and any
// other FUSE mount there, is dropped. The last unmount is then always done by a process
// other than the daemon, which answers, or whose death has already ended
// the connection (and the wait with it).
exfat_folder::exfat_folder(const std::string& tag, u64 bytes)
    : base(tag), image(base.file("volume.img")), dir(base.file("mnt")) {
    try {
        make(bytes);
    } catch (...) {
        release();
        throw;
    }
}

void exfat_folder::make(u64 bytes) {
    if (::geteuid() != 0) {
        why = "not root: loop devices and FUSE mounts of a block device need root";
        return;
    }
    // The namespace first: a mount made before the process moves into its
    // own would be copied there, and unmounting the copy would leave the
    // original, its daemon and its loop device behind.
    why = mounts_unavailable();
    if (!why.empty()) return;
    const std::string losetup = system_program("losetup"), mkfs = system_program("mkfs.exfat"),
                      mount_fuse = system_program("mount.exfat-fuse");
    if (losetup.empty()) why = "losetup is missing (package mount or util-linux)";
    if (mkfs.empty()) why = "mkfs.exfat is missing (package exfatprogs)";
    if (mount_fuse.empty()) why = "mount.exfat-fuse is missing (package exfat-fuse)";
    if (!why.empty()) return;
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        why = std::string("no /dev/fuse (") + std::strerror(errno) + ")";
        return;
    }
    ::close(fuse);

    why = make_mount_point_and_image(dir, image, bytes);
    if (!why.empty()) return;

    const process_result attach = run_process(losetup, {"--find", "--show", image}, "", {}, 30);
    const std::string shown = last_line(attach.output);
    if (attach.exit_status != 0 || shown.rfind("/dev/", 0) != 0) {
        why = "no free loop device (losetup: " +
              (shown.empty() ? "exit status " + std::to_string(attach.exit_status) : shown) + ")";
        detach_loops_of(losetup, image);
        return;
    }
    device = shown;
    loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (loop < 0) {
        why = "cannot open " + device + " (" + std::strerror(errno) + ")";
        detach_loops_of(losetup, image);
        device.clear();
        return;
    }
    // Cleared by the kernel at its last close, whoever closes it last: a
    // test that crashes, or a program still in a lazily unmounted volume,
    // cannot leave it attached.
    loop_info64 info{};
    if (::ioctl(loop, LOOP_GET_STATUS64, &info) == 0) {
        info.lo_flags |= LO_FLAGS_AUTOCLEAR;
        (void)::ioctl(loop, LOOP_SET_STATUS64, &info);
    }

    const process_result format = run_process(mkfs, {device}, "", {}, 60);
    if (format.exit_status != 0) {
        why = "mkfs.exfat failed on " + device + " (" + last_line(format.output) + ")";
        return;
    }

    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why = "cannot bind " + dir + " onto itself (" + std::strerror(errno) + ")";
        return;
    }
    bound = true;
    if (::mount(nullptr, dir.c_str(), nullptr, MS_SHARED, nullptr) != 0) {
        why = "cannot share the mounts beneath " + dir + " (" + std::strerror(errno) + ")";
        return;
    }
    if (!start_daemon(mount_fuse)) return;

    const std::string dropped = drop_mounts_in_namespace_of(daemon, dir);
    if (!dropped.empty()) why = "the daemon's namespace keeps its mount (" + dropped + ")";
}

bool exfat_folder::start_daemon(const std::string& program) {
    // -d: in the foreground, logging every request.
    mounted = start_fuse_daemon({program, "-d", device, dir}, base.file("mount.log"), true, dir,
                                base.path, exfat_mount_time, device, &daemon, why);
    return mounted;
}

void exfat_folder::release() {
    // Also when no mount was seen: one that showed up after the wait for it
    // gave up is undone the same way.
    bool lazily = false, unmounted = false;
    if ((mounted || daemon > 0) && mounted_over(dir, base.path)) {
        if (::umount2(dir.c_str(), 0) == 0)
            unmounted = true;
        else if (errno == EBUSY)
            lazily = ::umount2(dir.c_str(), MNT_DETACH) == 0;
    }
    mounted = false;
    if (bound) {
        if (::umount2(dir.c_str(), 0) != 0) ::umount2(dir.c_str(), MNT_DETACH);
        bound = false;
    }
    if (daemon > 0) {
        // Unmounted, the daemon is told to end, and closes the device. One
        // still serving a program in a lazily unmounted volume is left to end
        // when that program leaves (or with this thread). Any other is asked
        // to end as FUSE daemons end on a signal, then made to.
        const auto grace = unmounted ? exfat_daemon_end_time
                           : lazily  ? exfat_lazy_end_time
                                     : std::chrono::seconds(0);
        if (reaped(daemon, grace))
            daemon = -1;
        else if (!lazily) {
            ::kill(daemon, SIGTERM);
            if (!reaped(daemon, exfat_daemon_end_time)) {
                ::kill(daemon, SIGKILL);
                reaped(daemon, exfat_daemon_end_time);
            }
            daemon = -1;
        }
    }
    if (loop >= 0) {
        // Detached here if this was its last user, else (set to clear
        // itself) at the last close of whoever still holds it.
        (void)::ioctl(loop, LOOP_CLR_FD, 0);
        ::close(loop);
        loop = -1;
        const auto deadline = std::chrono::steady_clock::now() + loop_detach_time;
        while (!lazily && backed_by(device, image) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::unlink(image.c_str());
}

namespace {

// How long bindfs may take to show its mount, and to end once it is
// unmounted; both take milliseconds when all is well.
constexpr auto bindfs_mount_time = std::chrono::seconds(10);
constexpr auto bindfs_end_time = std::chrono::seconds(10);
// How many times remount() mounts again for a device number the folder
// never had, holding one more number each time.
constexpr int bindfs_remount_tries = 16;

} // namespace

// The daemon lives in the test's own namespace, unlike exFAT's: a plain
// FUSE mount (not fuseblk) never waits for its daemon as it goes, so the
// daemon's own death cannot hang on its mount.
bindfs_folder::bindfs_folder(const std::string& tag, std::vector<std::string> options_)
    : base(tag), source(base.file("source")), dir(base.file("mnt")), options(std::move(options_)) {
    if (::geteuid() != 0) {
        why = "not root: FUSE mounts that other users' programs may enter need root";
        return;
    }
    why = mounts_unavailable();
    if (!why.empty()) return;
    program = system_program("bindfs");
    if (program.empty()) {
        why = "bindfs is missing (package bindfs)";
        return;
    }
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        why = std::string("no /dev/fuse (") + std::strerror(errno) + ")";
        return;
    }
    ::close(fuse);
    for (const std::string& d : {source, dir, base.file("held")})
        if (::mkdir(d.c_str(), 0755) != 0) {
            why = "cannot make " + d + " (" + std::strerror(errno) + ")";
            return;
        }
    if (mount()) had.push_back(device());
}

dev_t bindfs_folder::device() const {
    struct stat st {};
    return mounted && ::stat(dir.c_str(), &st) == 0 ? st.st_dev : 0;
}

bool bindfs_folder::mount() {
    std::vector<std::string> args = {program, "-f"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(source);
    args.push_back(dir);
    mounted = start_fuse_daemon(std::move(args), base.file("bindfs.log"), false, dir, base.path,
                                bindfs_mount_time, source, &daemon, why);
    return mounted;
}

bool bindfs_folder::unmount() {
    if (mounted_over(dir, base.path) && ::umount2(dir.c_str(), 0) != 0) {
        why = "cannot unmount " + dir + " (" + std::strerror(errno) + ")";
        return false;
    }
    mounted = false;
    // Unmounted, the daemon ends by itself.
    if (daemon > 0 && !reaped(daemon, bindfs_end_time)) {
        ::kill(daemon, SIGKILL);
        reaped(daemon, bindfs_end_time);
        why = "bindfs did not end once " + dir + " was unmounted";
        daemon = -1;
        return false;
    }
    daemon = -1;
    return true;
}

bool bindfs_folder::hold_a_device_number() {
    const std::string d = base.file("held/" + std::to_string(held.size()));
    if (::mkdir(d.c_str(), 0755) != 0) {
        why = "cannot make " + d + " (" + std::strerror(errno) + ")";
        return false;
    }
    if (!mount_tmpfs(d, 4096, why)) return false;
    held.push_back(d);
    return true;
}

bool bindfs_folder::remount() {
    if (!mounted) {
        if (why.empty()) why = "not mounted";
        return false;
    }
    for (int i = 0; i < bindfs_remount_tries; ++i) {
        if (!unmount() || !hold_a_device_number() || !mount()) return false;
        const dev_t now = device();
        if (std::find(had.begin(), had.end(), now) == had.end()) {
            had.push_back(now);
            return true;
        }
    }
    why = "bindfs came back on a device number it had before, " +
          std::to_string(bindfs_remount_tries) + " times";
    return false;
}

void bindfs_folder::release() {
    // Also when no mount was seen: one that showed up after the wait for it
    // gave up is undone the same way.
    bool lazily = false;
    if ((mounted || daemon > 0) && mounted_over(dir, base.path) && ::umount2(dir.c_str(), 0) != 0 &&
        errno == EBUSY)
        lazily = ::umount2(dir.c_str(), MNT_DETACH) == 0;
    mounted = false;
    if (daemon > 0) {
        // A daemon still serving a program in a lazily unmounted folder is
        // given a moment for it to leave; any other ends at once, or is made to.
        if (!reaped(daemon, lazily ? std::chrono::seconds(1) : bindfs_end_time)) {
            ::kill(daemon, SIGTERM);
            if (!reaped(daemon, bindfs_end_time)) {
                ::kill(daemon, SIGKILL);
                reaped(daemon, bindfs_end_time);
            }
        }
        daemon = -1;
    }
    for (const std::string& d : held)
        ::umount2(d.c_str(), MNT_DETACH);
    held.clear();
}

loop_folder::loop_folder(const std::string& tag, u64 bytes)
    : base(tag), image(base.file("drive.img")), dir(base.file("mnt")) {
    if (::geteuid() != 0) {
        why = "not root: loop devices and their mounts need root";
        return;
    }
    // The namespace first, as for every volume here: a mount made before
    // the process moves into its own would stay behind in the old one.
    why = mounts_unavailable();
    if (!why.empty()) return;
    losetup = system_program("losetup");
    const std::string mkfs = system_program("mkfs.ext4");
    if (losetup.empty()) why = "losetup is missing (package mount or util-linux)";
    if (mkfs.empty()) why = "mkfs.ext4 is missing (package e2fsprogs)";
    if (!why.empty()) return;
    why = make_mount_point_and_image(dir, image, bytes);
    if (!why.empty()) return;
    if (!attach()) return;
    // Inodes of 256 bytes keep birth times.
    const process_result format = run_process(mkfs, {"-q", "-F", "-I", "256", device}, "", {}, 60);
    if (format.exit_status != 0) {
        why = "mkfs.ext4 failed on " + device + " (" + last_line(format.output) + ")";
        return;
    }
    put_back();
}

bool loop_folder::attach() {
    const process_result r = run_process(losetup, {"--find", "--show", image}, "", {}, 30);
    const std::string shown = last_line(r.output);
    if (r.exit_status != 0 || shown.rfind("/dev/", 0) != 0) {
        why = "no free loop device (losetup: " +
              (shown.empty() ? "exit status " + std::to_string(r.exit_status) : shown) + ")";
        return false;
    }
    const int fd = ::open(shown.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + shown + " (" + std::strerror(errno) + ")";
        run_process(losetup, {"--detach", shown}, "", {}, 30);
        return false;
    }
    // Cleared by the kernel at its last close, so that nothing stays
    // attached after a crash.
    loop_info64 info{};
    if (::ioctl(fd, LOOP_GET_STATUS64, &info) == 0) {
        info.lo_flags |= LO_FLAGS_AUTOCLEAR;
        (void)::ioctl(fd, LOOP_SET_STATUS64, &info);
    }
    detach();
    loop = fd;
    device = shown;
    return true;
}

void loop_folder::detach() {
    if (loop < 0) return;
    (void)::ioctl(loop, LOOP_CLR_FD, 0);
    ::close(loop);
    loop = -1;
    const auto deadline = std::chrono::steady_clock::now() + loop_detach_time;
    while (backed_by(device, image) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

dev_t loop_folder::device_number() const {
    struct stat st {};
    return mounted && ::stat(dir.c_str(), &st) == 0 ? st.st_dev : 0;
}

bool loop_folder::take_away() {
    if (!mounted) return true;
    if (::umount2(dir.c_str(), 0) != 0) {
        why = "cannot unmount " + dir + " (" + std::strerror(errno) + ")";
        return false;
    }
    mounted = false;
    return true;
}

bool loop_folder::put_back() {
    if (mounted) return true;
    if (::mount(device.c_str(), dir.c_str(), "ext4", 0, nullptr) != 0) {
        why = "cannot mount " + device + " on " + dir + " (" + std::strerror(errno) + ")";
        return false;
    }
    mounted = true;
    return true;
}

bool loop_folder::attach_again() {
    const dev_t before = device_number();
    if (!take_away() || !attach() || !put_back()) return false;
    if (device_number() == before) {
        why = "the volume came back under the same device number";
        return false;
    }
    return true;
}

void loop_folder::release() {
    if (mounted && ::umount2(dir.c_str(), 0) != 0) ::umount2(dir.c_str(), MNT_DETACH);
    mounted = false;
    if (loop >= 0) {
        (void)::ioctl(loop, LOOP_CLR_FD, 0);
        ::close(loop);
        loop = -1;
    }
    ::unlink(image.c_str());
}
