// The non-virtual helpers over the swap-file interfaces: open and create by
// name, reads and writes that skip empty requests, and the windowed read and
// write that clip strided runs to a range of logical positions.
#include "support/swap_file.h"

#include <cstring>

#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"

namespace {
constexpr char not_ready_text[] = "This raid file descriptor is not ready to use.";
}

void qm_sfd_throw_not_ready() {
    qm_print_error(not_ready_text);
    throw qm_exception(0, not_ready_text);
}

qm_sf_pointer qm_sfd_open_file(qm_SFP_sfd* sfd, u64 bytes, const wchar_t* name) {
    return {sfd->open_file(bytes, std::wstring(name)), 0};
}

qm_sf_pointer qm_sfd_create_file(qm_SFP_sfd* sfd, u64 bytes, const wchar_t* name) {
    return {sfd->create_file(bytes, name), 0};
}

void qm_sf_destroy(qm_SFP_sf* file, u64) {
    if (!file) return;
    file->set_delete_on_close(true);
    delete file;
}

void qm_sf_rename(qm_SFP_sf* file, u64, const wchar_t* name, bool keep) {
    if (!name) return;
    file->rename(std::wstring(name), keep);
}

void qm_sf_read(qm_SFP_sf* file, u64 base, u64 pos, u64 len, void* buffer) {
    if (len == 0) return;
    file->read(base + pos, len, len, 1, buffer);
}

void qm_sf_write(qm_SFP_sf* file, u64 base, u64 pos, u64 len, const void* buffer) {
    if (len == 0) return;
    file->write(base + pos, len, len, 1, buffer);
}

void qm_sf_read_strided(qm_SFP_sf* file, u64 base, u64 pos, u64 stride, u64 len, u64 count,
                        void* buffer) {
    if (len == 0 || count == 0) return;
    file->read(base + pos, stride, len, count, buffer);
}

void qm_sf_write_strided(qm_SFP_sf* file, u64 base, u64 pos, u64 stride, u64 len, u64 count,
                         const void* buffer) {
    if (len == 0 || count == 0) return;
    file->write(base + pos, stride, len, count, buffer);
}

void qm_sf_read_window(qm_SFP_sf* file, u64 base, u64 pos, u64 end, u64 stride, u64 len, u64 count,
                       void* buffer) {
    u8* out = static_cast<u8*>(buffer);
    const u64 total = len * count;
    if (len == 0 || count == 0 || pos >= end) {
        if (total) std::memset(out, 0, total);
        return;
    }
    if (stride < len) qm_invalid_parameters_fail();
    const u64 avail = end - pos;
    // Extent of the request in logical positions, clipped at end.
    const unsigned __int128 full = static_cast<unsigned __int128>(count - 1) * stride + len;
    const u64 span = full < avail ? static_cast<u64>(full) : avail;
    // Whole blocks that end at or before end.
    const u64 n = (span + stride - len) / stride;
    if (n > 0) file->read(base + pos, stride, len, n, out);
    u64 filled = n * len;
    if (n * stride < span) {
        // The next block is cut by end.
        const u64 head = span - n * stride;
        file->read(base + pos + n * stride, head, head, 1, out + filled);
        filled += head;
    }
    if (filled < total) std::memset(out + filled, 0, total - filled);
}

void qm_sf_write_window(qm_SFP_sf* file, u64 base, u64 pos, u64 lo, u64 hi, u64 stride, u64 len,
                        u64 count, const void* buffer) {
    const u8* in = static_cast<const u8*>(buffer);
    if (len == 0 || count == 0 || pos >= hi || lo >= hi) return;
    if (stride < len) qm_invalid_parameters_fail();
    // Blocks [k, last] are the ones that can hold bytes below hi.
    u64 last = (hi - 1 - pos) / stride;
    if (last > count - 1) last = count - 1;
    // First block that ends after lo.
    u64 k = 0;
    if (pos + len <= lo) k = (lo - pos - len) / stride + 1;
    if (k > last) return;
    auto start_of = [&](u64 j) { return pos + j * stride; };

    // Head: a block that starts before lo.
    if (start_of(k) < lo) {
        const u64 s = start_of(k);
        const u64 stop = s + len < hi ? s + len : hi;
        const u64 n = stop - lo;
        file->write(base, n, n, 1, in + k * len + (lo - s));
        k++;
        if (stop == hi) return;
    }
    if (k > last) return;
    // Middle: blocks wholly inside [lo, hi).
    u64 whole_end = k; // one past the last whole block
    if (start_of(k) + len <= hi) {
        u64 w = (hi - pos - len) / stride; // last block ending at or before hi
        if (w > last) w = last;
        whole_end = w + 1;
        file->write(base + (start_of(k) - lo), stride, len, whole_end - k, in + k * len);
    }
    // Tail: a block cut by hi.
    if (whole_end <= last) {
        const u64 s = start_of(whole_end);
        if (s < hi) {
            const u64 n = hi - s;
            file->write(base + (s - lo), n, n, 1, in + whole_end * len);
        }
    }
}

u64 qm_sfd_get_min_io(qm_SFP_sfd* sfd) {
    return sfd->min_io;
}
u64 qm_sfd_get_disk_usage(qm_SFP_sfd* sfd) {
    return sfd->get_disk_usage();
}
u64 qm_sfd_get_peak_disk_usage(qm_SFP_sfd* sfd) {
    return sfd->get_peak_disk_usage();
}
u64 qm_sfd_get_disk_usage_checked(qm_SFP_sfd* sfd) {
    return sfd->get_disk_usage_checked();
}
u64 qm_sfd_get_peak_disk_usage_checked(qm_SFP_sfd* sfd) {
    return sfd->get_peak_disk_usage_checked();
}
void qm_sfd_note_disk_usage(qm_SFP_sfd* sfd, u64 bytes) {
    sfd->note_disk_usage(bytes);
}

void qm_print_raidfile_api() {
    qm_print_option("RaidFile:  \t", "POSIX", 'G');
}
