// Makes one call of those NFS's rules govern (or one that must be left
// alone), in a folder of its own, and prints what came of it on one line:
// the return value or the error's name, then for a rename what each name
// holds. nfs_rules_shim_test runs it with and without the shim preloaded.
//
//     nfs_rules_probe CASE FOLDER
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "common/test_kit.h"

namespace {

std::string folder;

std::string path(const char* name) {
    return folder + "/" + name;
}

std::string outcome(long r) {
    if (r != -1) return std::to_string(r);
    const char* name = strerrorname_np(errno);
    return name ? name : "errno " + std::to_string(errno);
}

void write_file(const char* name, const std::string& bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
}

// "a=A": the file's bytes; "a=-": no such name.
std::string holds(const char* name) {
    std::ifstream f(path(name), std::ios::binary);
    if (!f) return std::string(name) + "=-";
    return std::string(name) + "=" +
           std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

long lock(int open_flags, int operation) {
    const bool dir = (open_flags & O_DIRECTORY) != 0;
    if (!dir) write_file("f", "f");
    const int fd = ::open(dir ? folder.c_str() : path("f").c_str(), open_flags);
    if (fd < 0) {
        std::printf("cannot open: %s\n", std::strerror(errno));
        std::exit(1);
    }
    return ::flock(fd, operation);
}

// a holds "A" and b holds "B" (b only for an exchange).
std::string rename_through_glibc(unsigned flags) {
    write_file("a", "A");
    if (flags & RENAME_EXCHANGE) write_file("b", "B");
    const long r = ::renameat2(AT_FDCWD, path("a").c_str(), AT_FDCWD, path("b").c_str(), flags);
    const std::string result = outcome(r);
    return result + " " + holds("a") + " " + holds("b");
}

std::string rename_through_syscall(long number, long flags) {
    write_file("a", "A");
    if (static_cast<unsigned>(flags) & RENAME_EXCHANGE) write_file("b", "B");
    const std::string from = path("a"), to = path("b");
    const long r = number == SYS_renameat2
                       ? ::syscall(number, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags)
                       : ::syscall(number, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
    const std::string result = outcome(r);
    return result + " " + holds("a") + " " + holds("b");
}

// 8 KiB whose byte i is i mod 251, so a read at the wrong offset shows.
int pattern_file() {
    std::string bytes(8192, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 251);
    write_file("p", bytes);
    return ::open(path("p").c_str(), O_RDONLY);
}

bool is_pattern(const unsigned char* p, std::size_t n, std::size_t offset) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != (offset + i) % 251) return false;
    return true;
}

// Four arguments, the buffer guarded: a count or offset changed on the way
// reads the wrong bytes or past the buffer.
std::string pread_through_syscall() {
    const int fd = pattern_file();
    test_kit::guarded<unsigned char> buf(100, 0);
    const long r = ::syscall(SYS_pread64, fd, buf.data(), 100L, 4000L);
    std::string result = outcome(r);
    result += is_pattern(buf.data(), 100, 4000) ? " bytes match" : " bytes differ";
    return result + (buf.intact() ? "" : " (" + buf.guards() + ")");
}

// Six arguments, the last (the offset) passed on the stack.
std::string mmap_through_syscall() {
    const int fd = pattern_file();
    const long r =
        ::syscall(SYS_mmap, 0L, 4096L, long(PROT_READ), long(MAP_PRIVATE), long(fd), 4096L);
    if (r == -1) return outcome(r);
    void* p = reinterpret_cast<void*>(r);
    const bool match = is_pattern(static_cast<const unsigned char*>(p), 4096, 4096);
    ::munmap(p, 4096);
    return match ? "bytes match" : "bytes differ";
}

std::string run(const std::string& c) {
    if (c == "flock_ex_read") return outcome(lock(O_RDONLY, LOCK_EX));
    if (c == "flock_ex_nb_read") return outcome(lock(O_RDONLY, LOCK_EX | LOCK_NB));
    if (c == "flock_ex_write") return outcome(lock(O_WRONLY, LOCK_EX));
    if (c == "flock_ex_read_write") return outcome(lock(O_RDWR, LOCK_EX | LOCK_NB));
    if (c == "flock_ex_folder") return outcome(lock(O_RDONLY | O_DIRECTORY, LOCK_EX));
    if (c == "flock_ex_nb_folder") return outcome(lock(O_RDONLY | O_DIRECTORY, LOCK_EX | LOCK_NB));
    if (c == "flock_sh_read") return outcome(lock(O_RDONLY, LOCK_SH));
    if (c == "flock_sh_folder") return outcome(lock(O_RDONLY | O_DIRECTORY, LOCK_SH | LOCK_NB));
    if (c == "flock_un_read") return outcome(lock(O_RDONLY, LOCK_UN));
    if (c == "flock_ex_held") {
        // Another open file description holds the lock: the real flock
        // must still be asked, and refuse.
        write_file("f", "f");
        const int holder = ::open(path("f").c_str(), O_RDWR);
        if (holder < 0 || ::flock(holder, LOCK_EX) != 0) return "no holder";
        return outcome(lock(O_RDWR, LOCK_EX | LOCK_NB));
    }
    if (c == "flock_sh_held") {
        write_file("f", "f");
        const int holder = ::open(path("f").c_str(), O_RDWR);
        if (holder < 0 || ::flock(holder, LOCK_EX) != 0) return "no holder";
        return outcome(lock(O_RDONLY, LOCK_SH | LOCK_NB));
    }
    if (c == "renameat2_noreplace") return rename_through_glibc(RENAME_NOREPLACE);
    if (c == "renameat2_exchange") return rename_through_glibc(RENAME_EXCHANGE);
    if (c == "renameat2_no_flag") return rename_through_glibc(0);
    if (c == "syscall_renameat2_noreplace")
        return rename_through_syscall(SYS_renameat2, RENAME_NOREPLACE);
    if (c == "syscall_renameat2_exchange")
        return rename_through_syscall(SYS_renameat2, RENAME_EXCHANGE);
    if (c == "syscall_renameat2_no_flag") return rename_through_syscall(SYS_renameat2, 0);
    if (c == "syscall_renameat2_high_bits")
        return rename_through_syscall(SYS_renameat2, static_cast<long>(0xFFFFFFFF00000000u));
    if (c == "syscall_renameat") return rename_through_syscall(SYS_renameat, 0);
    if (c == "syscall_getpid") return ::syscall(SYS_getpid) == ::getpid() ? "own pid" : "other pid";
    if (c == "syscall_error") return outcome(::syscall(SYS_close, -1L));
    if (c == "syscall_pread") return pread_through_syscall();
    if (c == "syscall_mmap") return mmap_through_syscall();
    return {};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: nfs_rules_probe CASE FOLDER\n");
        return 2;
    }
    folder = argv[2];
    const std::string result = run(argv[1]);
    if (result.empty()) {
        std::fprintf(stderr, "nfs_rules_probe: no case %s\n", argv[1]);
        return 2;
    }
    std::printf("%s\n", result.c_str());
    return 0;
}
