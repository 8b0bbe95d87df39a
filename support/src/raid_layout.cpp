// Block sizes, the window planner and the copies between the caller's buffer
// and the per-path buffers of a RAID-file group.
#include "support/internal/raid_layout.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "support/fatal.h"

namespace {

// Shared body of the gather and scatter: for every row of the window and every
// data path, the overlap of the path's block with request block w.k.
template <bool Out>
void copy_window(u8* const* bufs, u64 group_block, const raid::io_desc& d, const raid::window& w,
                 u64 r0, u8* caller, u64 j0, u64 j1) {
    if (group_block != d.block) qm_invalid_parameters_fail();
    const u64 x0 = d.pos + w.k * d.stride;
    const u64 x1 = x0 + d.len;
    u8* const caller_block = caller + w.k * d.len;
    for (u64 i = 0; i < w.rows; i++) {
        const u64 t = w.t + i;
        const u64 row_off = (r0 + i) * d.block;
        const u64 stripe = t * d.GL + d.g * d.L;
        for (u64 j = j0; j < j1; j++) {
            const u64 cs = stripe + j * d.block;
            const u64 a = std::max(cs, x0);
            const u64 b = std::min(cs + d.block, x1);
            if (a >= b) continue;
            u8* path_bytes = bufs[j] + row_off + (a - cs);
            u8* caller_bytes = caller_block + (a - x0);
            if (Out)
                std::memcpy(caller_bytes, path_bytes, b - a);
            else
                std::memcpy(path_bytes, caller_bytes, b - a);
        }
    }
}

} // namespace

u64 raid::compute_blocks(const u64* dp, u64 G, u64* block) {
    u64 L = 1, m = 1;
    bool any = false;
    for (u64 g = 0; g < G; g++) {
        if (dp[g] == 0) continue;
        any = true;
        L = std::lcm(L, dp[g] * raid::sector);
        m = std::max(m, dp[g]);
    }
    if (!any) return 0;
    u64 b = L / m;
    while (b < raid::min_block) {
        b *= 2;
        L *= 2;
    }
    for (u64 g = 0; g < G; g++)
        if (dp[g] != 0) block[g] = L / dp[g];
    return L;
}

u64 raid::buffer_rows(u64 block) {
    u64 rows = block == 0 ? 1 : raid::buffer_per_path / block;
    return rows == 0 ? 1 : rows;
}

raid::io_desc raid::make_io(u64 block, u64 dp, u64 G, u64 g, u64 buffer_L, u64 pos, u64 stride,
                            u64 len, u64 count) {
    raid::io_desc d;
    d.block = block;
    d.dp = dp;
    d.G = G;
    d.g = g;
    d.buffer_L = buffer_L;
    d.pos = pos;
    d.stride = stride;
    d.len = len;
    d.count = count;
    d.L = dp * block;
    d.GL = G * d.L;
    d.t = d.GL == 0 ? 0 : pos / d.GL;
    d.k = 0;
    return d;
}

bool qmd_rf2_next_window(raid::io_desc& d, raid::window& w) {
    w = raid::window{};
    if (d.k >= d.count) return false;
    u64 rows = 0;
    for (;;) {
        const u64 x = d.k * d.stride + d.pos;
        const u64 e = (d.g + d.t * d.G + 1) * d.L; // end of this group's stripe in row t
        if (x >= e) {
            // Jump straight to the first row whose stripe of this group ends
            // after x; the same as stepping t one row at a time.
            d.t = (x - (d.g + 1) * d.L) / d.GL + 1;
            continue;
        }
        if (x + d.len <= e - d.L) {
            // Block k ends before this group's stripe in row t begins.
            d.k++;
            if (rows > 0 || d.k >= d.count) return true;
            continue;
        }
        if (rows == 0) {
            w.t = d.t;
            w.k = d.k;
            w.partial_first = x > e - d.L;
        }
        rows++;
        w.rows = rows;
        if (x + d.len < e) {
            // Block k ends inside this row; the next block may start in it too,
            // so row t is not passed.
            w.block_ended = true;
            d.k++;
            return true;
        }
        d.t++;
        if (rows == d.buffer_L) return true;
    }
}

void qmd_rf2_copy_out(u8* const* bufs, u64 group_block, const raid::io_desc& d,
                      const raid::window& w, u64 r0, void* caller) {
    copy_window<true>(bufs, group_block, d, w, r0, static_cast<u8*>(caller), 0, d.dp);
}

void qmd_rf2_copy_in(u8* const* bufs, u64 group_block, const raid::io_desc& d,
                     const raid::window& w, u64 r0, const void* caller) {
    copy_window<false>(bufs, group_block, d, w, r0, const_cast<u8*>(static_cast<const u8*>(caller)),
                       0, d.dp);
}

void raid::copy_out_path(u8* const* bufs, u64 group_block, const raid::io_desc& d,
                         const raid::window& w, u64 r0, void* caller, u64 j) {
    copy_window<true>(bufs, group_block, d, w, r0, static_cast<u8*>(caller), j, j + 1);
}

void raid::copy_in_path(u8* const* bufs, u64 group_block, const raid::io_desc& d,
                        const raid::window& w, u64 r0, const void* caller, u64 j) {
    copy_window<false>(bufs, group_block, d, w, r0, const_cast<u8*>(static_cast<const u8*>(caller)),
                       j, j + 1);
}
