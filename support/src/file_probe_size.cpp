// The length of a file found by seeking and reading single bytes: doubling
// offsets until a read fails, then a binary search between the last readable
// offset and the first unreadable one.
#include "support/file.h"

namespace {
bool byte_at(qm_file* f, u64 offset) {
    u8 b;
    return qm_file_try_seek(f, offset) == 0 && qm_file_read(f, &b, 1) == 1;
}
} // namespace

u64 qm_file_probe_size(const wchar_t* path) {
    qm_file f;
    qm_file_open_read(nullptr, &f, path);
    u64 hi = 1;
    while (hi < (u64{1} << 62) && byte_at(&f, hi))
        hi *= 2;
    u64 lo = hi / 2;
    while (hi - lo > 1) {
        const u64 mid = lo + (hi - lo) / 2;
        if (byte_at(&f, mid))
            lo = mid;
        else
            hi = mid;
    }
    u64 size = hi;
    if (lo == 0) size = byte_at(&f, 0) ? 1 : 0;
    qm_file_close(&f);
    return size;
}
