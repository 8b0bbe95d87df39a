// Helpers shared by the RAID-file tests: temporary folders standing in for
// drives, the direct-I/O probe, and a scoped fault-injection hook.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/run_process.h"
#include "internal/raid_member_file.h"

// A temporary folder removed at scope exit.
struct temp_folder {
    std::string path;
    explicit temp_folder(const std::string& tag) : path(make_temp_dir(tag)) {}
    ~temp_folder() { remove_tree(path); }
    std::wstring wide() const { return std::wstring(path.begin(), path.end()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// True when the folder's file system accepts O_DIRECT opens and transfers.
inline bool direct_io_works(const std::string& folder) {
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

#define SKIP_WITHOUT_DIRECT_IO(folder)                                                        \
    do {                                                                                      \
        if (!direct_io_works(folder))                                                         \
            GTEST_SKIP() << "the file system of " << (folder)                                 \
                         << " refuses O_DIRECT; RAID-file I/O cannot be tested there";      \
    } while (0)

inline std::vector<u8> read_whole(const std::string& path) {
    std::vector<u8> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    u8 b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) out.insert(out.end(), b, b + n);
    std::fclose(f);
    return out;
}

inline bool file_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Fails the chosen operation on every member file whose path contains
// `match`, `times` times (negative: always). One rule at a time.
struct fault_rule {
    static inline std::atomic<int> op{-1};
    static inline std::atomic<int> err{0};
    static inline std::atomic<int> times{0};
    static inline std::atomic<int> hits{0};
    static inline char match[256] = {};

    static int hook(qmf_R03_op o, const std::string& path, u64, u64) {
        if (static_cast<int>(o) != op.load()) return 0;
        if (path.find(match) == std::string::npos) return 0;
        int left = times.load();
        if (left == 0) return 0;
        if (left > 0) times.fetch_sub(1);
        hits.fetch_add(1);
        return err.load();
    }
};

struct scoped_fault {
    scoped_fault(qmf_R03_op o, const std::string& match, int err, int times) {
        std::strncpy(fault_rule::match, match.c_str(), sizeof fault_rule::match - 1);
        fault_rule::op = static_cast<int>(o);
        fault_rule::err = err;
        fault_rule::times = times;
        fault_rule::hits = 0;
        qmf_R03_set_fault_hook(&fault_rule::hook);
    }
    ~scoped_fault() {
        qmf_R03_set_fault_hook(nullptr);
        fault_rule::op = -1;
    }
    int hits() const { return fault_rule::hits.load(); }
};
