// Helpers shared by the RAID-file tests: temporary folders standing in for
// drives, the direct-I/O probe, and a scoped fault-injection hook.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/run_process.h"
#include "common/volumes.h"
#include "support/internal/raid_member_file.h"

// Points the temporary folder (TMPDIR) into a folder of its own for the
// scope, and removes that folder at the end. A death test's child exits
// before the clean-up of the folders it made; made in here, they go with the
// parent's.
struct scoped_temp_root {
    temp_folder root{"raid-death"};
    std::string old;
    bool had = false;
    scoped_temp_root() {
        if (const char* t = std::getenv("TMPDIR")) {
            had = true;
            old = t;
        }
        ::setenv("TMPDIR", root.path.c_str(), 1);
    }
    ~scoped_temp_root() {
        if (had)
            ::setenv("TMPDIR", old.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    scoped_temp_root(const scoped_temp_root&) = delete;
    scoped_temp_root& operator=(const scoped_temp_root&) = delete;
};

inline std::vector<u8> read_whole(const std::string& path) {
    std::vector<u8> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    u8 b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0)
        out.insert(out.end(), b, b + n);
    std::fclose(f);
    return out;
}

inline bool file_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Fails the chosen operation on every member file whose path contains one of
// the match strings, `times` times for each match (negative: always). One rule
// at a time; drive threads consult it concurrently.
struct fault_rule {
    static inline std::mutex lock;
    static inline int op = -1;
    static inline int err = 0;
    static inline std::vector<std::pair<std::string, int>> left;
    static inline int hits = 0;

    static int hook(raid::member_op o, const std::string& path, u64, u64) {
        std::lock_guard<std::mutex> g(lock);
        if (static_cast<int>(o) != op) return 0;
        for (auto& [match, n] : left) {
            if (path.find(match) == std::string::npos || n == 0) continue;
            if (n > 0) n--;
            hits++;
            return err;
        }
        return 0;
    }
};

struct scoped_fault {
    scoped_fault(raid::member_op o, std::vector<std::string> matches, int err, int times) {
        {
            std::lock_guard<std::mutex> g(fault_rule::lock);
            fault_rule::op = static_cast<int>(o);
            fault_rule::err = err;
            fault_rule::hits = 0;
            fault_rule::left.clear();
            for (auto& m : matches)
                fault_rule::left.emplace_back(std::move(m), times);
        }
        raid::set_fault_hook(&fault_rule::hook);
    }
    scoped_fault(raid::member_op o, const std::string& match, int err, int times)
        : scoped_fault(o, std::vector<std::string>{match}, err, times) {}
    ~scoped_fault() {
        raid::set_fault_hook(nullptr);
        std::lock_guard<std::mutex> g(fault_rule::lock);
        fault_rule::op = -1;
    }
    int hits() const {
        std::lock_guard<std::mutex> g(fault_rule::lock);
        return fault_rule::hits;
    }
};
