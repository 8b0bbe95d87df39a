// A file's proof: its inode, birth time and kernel handle, and their text.
#include "support/file_proof.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Bytes of a kernel file handle: every local file system needs far fewer.
constexpr unsigned max_handle_bytes = 128;
// A FUSE file system's handles are the node numbers of one mount: the same
// file gets another after a mount, and another file the same one.
constexpr long fuse_magic = 0x65735546;

// Reads decimal digits starting at at and leaves at just past them. It fails when there is no
// digit, or before out * 10 + 9 could go past 64 bits. For "i12 h", starting at 1, out is 12 and
// at ends at 3.
bool parse_u64(const std::string& s, std::size_t& at, u64& out) {
    const std::size_t from = at;
    out = 0;
    for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
        if (out > (~u64(0) - 9) / 10) return false;
        out = out * 10 + static_cast<u64>(s[at] - '0');
    }
    return at > from;
}

} // namespace

// With ino 12, birth 5 s and 7 ns, and handle "1.ab", the text is "i12 b5.000000007 h1.ab". The
// nanoseconds are padded to nine digits so the fraction reads back as the same number.
std::string support::file_proof::text() const {
    std::string t = "i" + std::to_string(ino);
    if (has_birth) {
        char ns[16];
        std::snprintf(ns, sizeof ns, "%09u", birth_nsec);
        t += " b" + std::to_string(birth_sec) + "." + ns;
    }
    if (!handle.empty()) t += " h" + handle;
    return t;
}

// Accepts "i<ino>", then at most one " b<sec>.<nsec>" followed by at most one " h<handle>", in
// that order. Any malformed, repeated or misordered field yields an empty proof.
support::file_proof support::file_proof::parse(const std::string& text) {
    file_proof p;
    std::size_t at = 0;
    if (text.compare(0, 1, "i") != 0 || !parse_u64(text, ++at, p.ino)) return {};
    while (at < text.size()) {
        if (text[at] != ' ' || at + 1 >= text.size()) return {};
        const char key = text[at + 1];
        at += 2;
        if (key == 'b' && !p.has_birth && p.handle.empty()) {
            // Only the seconds may carry a minus sign; they are limited to 2^62 and the
            // nanoseconds to below 10^9.
            const bool negative = at < text.size() && text[at] == '-';
            u64 sec = 0, nsec = 0;
            const std::size_t digits_from = at + (negative ? 1 : 0);
            at = digits_from;
            if (!parse_u64(text, at, sec) || at >= text.size() || text[at] != '.' ||
                !parse_u64(text, ++at, nsec) || nsec >= 1000000000 || sec > (u64(1) << 62))
                return {};
            p.has_birth = true;
            p.birth_sec = negative ? -static_cast<i64>(sec) : static_cast<i64>(sec);
            p.birth_nsec = static_cast<u32>(nsec);
        } else if (key == 'h' && p.handle.empty()) {
            const std::size_t end = text.find(' ', at);
            p.handle = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const std::size_t dot = p.handle.find('.');
            // The handle needs a dot that is neither first nor last, and it may contain only
            // digits, '-', '.' and lowercase hex letters.
            if (dot == std::string::npos || dot == 0 || dot + 1 == p.handle.size() ||
                p.handle.find_first_not_of("-0123456789.abcdef") != std::string::npos)
                return {};
            at = end == std::string::npos ? text.size() : end;
        } else {
            return {};
        }
    }
    return p;
}

support::file_proof support::proof_of(int fd) {
    file_proof p;
    struct statx sx;
    // statx on the descriptor itself, through AT_EMPTY_PATH with an empty name. Without an inode
    // number, an empty proof is returned.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0 ||
        !(sx.stx_mask & STATX_INO))
        return {};
    p.ino = sx.stx_ino;
    // Some file systems answer a birth time of zero where they keep none.
    if ((sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0)) {
        p.has_birth = true;
        p.birth_sec = sx.stx_btime.tv_sec;
        p.birth_nsec = sx.stx_btime.tv_nsec;
    }
    // The handle's bytes follow its header: one block holds both.
    alignas(struct file_handle) unsigned char block[sizeof(struct file_handle) + max_handle_bytes];
    auto* h = reinterpret_cast<struct file_handle*>(block);
    // On input this gives the capacity of the buffer; the kernel replaces it with the handle's
    // real length.
    h->handle_bytes = max_handle_bytes;
    int mount = 0;
    struct statfs fs;
    // If fstatfs fails, or the file system is FUSE, the proof keeps only its inode and birth time.
    if (::fstatfs(fd, &fs) != 0 || static_cast<long>(fs.f_type) == fuse_magic) return p;
    if (::name_to_handle_at(fd, "", h, &mount, AT_EMPTY_PATH) == 0 && h->handle_bytes > 0 &&
        h->handle_bytes <= max_handle_bytes) {
        static const char hex[] = "0123456789abcdef";
        const unsigned char* bytes = block + offsetof(struct file_handle, f_handle);
        // The text is the handle type, a dot, then two lowercase hex digits per byte, e.g. type 1
        // with bytes 0xab 0x01 gives "1.ab01".
        std::string t = std::to_string(h->handle_type) + ".";
        for (unsigned i = 0; i < h->handle_bytes; ++i) {
            t += hex[bytes[i] >> 4];
            t += hex[bytes[i] & 15];
        }
        p.handle = t;
    }
    return p;
}

bool support::same_file(const file_proof& recorded, const file_proof& now) {
    if (recorded.empty() || now.empty() || recorded.ino != now.ino ||
        recorded.birth_sec != now.birth_sec || recorded.birth_nsec != now.birth_nsec)
        return false;
    // Handles are compared only when both proofs have one; a proof without a handle matches on
    // inode and birth time alone.
    return recorded.handle.empty() || now.handle.empty() || recorded.handle == now.handle;
}
