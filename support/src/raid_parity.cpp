// Parity of RAID 3 groups: the last path holds NOT (XOR of the data paths),
// so the XOR over all paths of a consistent row is all ones. A lost path is
// NOT (XOR of all the others). The loops run over 64-byte chunks as eight
// 64-bit words, which the compiler keeps in SSE registers.
#include <cstring>

#include "support/internal/raid_layout.h"

namespace {

constexpr u64 words_per_chunk = raid::parity_chunk / 8;

inline u64 load(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store(u8* p, u64 v) {
    std::memcpy(p, &v, 8);
}

// out := NOT (XOR of bufs[i] for every i != skip) over bytes [off, off + n).
void not_xor(u8* const* bufs, u64 paths, u64 skip, u8* out, u64 off, u64 n) {
    for (u64 c = 0; c < n; c += raid::parity_chunk) {
        u64 acc[words_per_chunk];
        for (u64 w = 0; w < words_per_chunk; w++)
            acc[w] = ~u64(0);
        for (u64 i = 0; i < paths; i++) {
            if (i == skip) continue;
            const u8* src = bufs[i] + off + c;
            for (u64 w = 0; w < words_per_chunk; w++)
                acc[w] ^= load(src + 8 * w);
        }
        for (u64 w = 0; w < words_per_chunk; w++)
            store(out + off + c + 8 * w, acc[w]);
    }
}

} // namespace

void qm_raid_parity_compute(u8* const* bufs, u64 paths, u64 block, u64 r0, u64 n) {
    if (paths == 0) return;
    const u64 parity = paths - 1;
    not_xor(bufs, paths, parity, bufs[parity], r0 * block, n * block);
}

u32 qm_raid_parity_check(u8* const* bufs, u64 paths, u64 block, u64 r0, u64 n) {
    const u64 off = r0 * block, bytes = n * block;
    for (u64 c = 0; c < bytes; c += raid::parity_chunk) {
        u64 acc[words_per_chunk] = {};
        for (u64 i = 0; i < paths; i++) {
            const u8* src = bufs[i] + off + c;
            for (u64 w = 0; w < words_per_chunk; w++)
                acc[w] ^= load(src + 8 * w);
        }
        u64 all = ~u64(0);
        for (u64 w = 0; w < words_per_chunk; w++)
            all &= acc[w];
        if (all != ~u64(0)) return raid::parity_mismatch_code;
    }
    return 0;
}

void qm_raid_parity_rebuild(u8* const* bufs, u64 paths, u64 block, u64 j, u64 r0, u64 n) {
    if (paths == 0 || j >= paths - 1) return; // the parity path needs no rebuild
    not_xor(bufs, paths, j, bufs[j], r0 * block, n * block);
}

void qm_raid_rebuild_partial_rows(u8* const* bufs, u64 paths, u64 j, raid::io_desc d, u64 windows) {
    u64 r = 0;
    raid::window w;
    for (u64 i = 0; i < windows; i++) {
        if (!qmd_rf2_next_window(d, w)) break;
        if (w.rows > 0) {
            if (w.partial_first) qm_raid_parity_rebuild(bufs, paths, d.block, j, r, 1);
            if (w.block_ended) qm_raid_parity_rebuild(bufs, paths, d.block, j, r + w.rows - 1, 1);
        }
        r += w.rows;
    }
}

bool raid::row_never_written(u8* const* bufs, u64 paths, u64 block, u64 r) {
    for (u64 i = 0; i < paths; i++) {
        const u8* row = bufs[i] + r * block;
        for (u64 c = 0; c < block; c += 8)
            if (load(row + c) != 0) return false;
    }
    return true;
}
