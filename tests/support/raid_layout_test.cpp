// Block sizes, the window planner, the gather/scatter copies and parity of the
// RAID-file layout, checked against the byte map written out directly.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "support/internal/raid_layout.h"

namespace {

struct block_case {
    std::vector<u64> dp;
    u64 L;
    std::vector<u64> block;
    std::vector<u64> buffer_L;
};

TEST(RaidLayout, BlockSizesOfTheConfigurationTable) {
    const block_case cases[] = {
        {{1}, 262144, {262144}, {256}},
        {{3}, 786432, {262144}, {256}},
        {{4}, 1048576, {262144}, {256}}, // RAID 3 of 5 paths
        {{2}, 524288, {262144}, {256}},  // RAID 3 of 3 paths
        {{3, 2}, 786432, {262144, 393216}, {256, 170}},
        {{4, 3}, 1572864, {393216, 524288}, {170, 128}}, // RAID 0 of 4 + RAID 3 of 4
        // lcm 35 x 4096, smallest block 20,480 doubled four times.
        {{5, 7}, 35 * 4096 * 16, {7 * 4096 * 16, 5 * 4096 * 16}, {146, 204}},
    };
    for (const auto& c : cases) {
        std::vector<u64> block(c.dp.size(), 0);
        EXPECT_EQ(raid::compute_blocks(c.dp.data(), c.dp.size(), block.data()), c.L);
        EXPECT_EQ(block, c.block);
        for (size_t g = 0; g < c.dp.size(); g++) {
            EXPECT_EQ(block[g] % 4096, 0u);
            EXPECT_GE(block[g], raid::min_block);
            EXPECT_EQ(raid::buffer_rows(block[g]), c.buffer_L[g]);
        }
    }
}

TEST(RaidLayout, GroupsWithoutDataPathsKeepTheirBlock) {
    std::vector<u64> dp = {0, 2};
    std::vector<u64> block = {777, 0};
    EXPECT_EQ(raid::compute_blocks(dp.data(), 2, block.data()), 524288u);
    EXPECT_EQ(block[0], 777u);
    EXPECT_EQ(block[1], 262144u);
    EXPECT_EQ(raid::compute_blocks(nullptr, 0, nullptr), 0u);
}

// Collects every window the planner gives for one group.
std::vector<raid::window> plan(u64 block, u64 dp, u64 G, u64 g, u64 buffer_L, u64 pos, u64 stride,
                               u64 len, u64 count) {
    raid::io_desc d = raid::make_io(block, dp, G, g, buffer_L, pos, stride, len, count);
    std::vector<raid::window> out;
    raid::window w;
    while (qmd_rf2_next_window(d, w)) {
        out.push_back(w);
        if (out.size() > 10000) break;
    }
    return out;
}

struct window_case {
    const char* what;
    u64 block, dp, G, g, buffer_L, pos, stride, len, count;
    std::vector<raid::window> expect;
};

bool same(const raid::window& a, const raid::window& b) {
    return a.t == b.t && a.rows == b.rows && a.partial_first == b.partial_first &&
           a.block_ended == b.block_ended && a.k == b.k;
}

TEST(RaidLayout, PlannerWindows) {
    const u64 B = 4096; // one path of 4096-byte blocks: L = 4096
    const window_case cases[] = {
        {"inside one stripe", B, 1, 1, 0, 8, 100, 100, 50, 1, {{0, 1, true, true, 0}}},
        {"ends exactly at the stripe end",
         B,
         1,
         1,
         0,
         8,
         100,
         4096,
         3996,
         1,
         {{0, 1, true, false, 0}}},
        {"five rows with buffer_L 2",
         B,
         1,
         1,
         0,
         2,
         10,
         5 * B,
         5 * B - 20,
         1,
         {{0, 2, true, false, 0}, {2, 2, false, false, 0}, {4, 1, false, true, 0}}},
        {"two blocks share row 0",
         B,
         1,
         1,
         0,
         8,
         0,
         1000,
         500,
         2,
         {{0, 1, false, true, 0}, {0, 1, true, true, 1}}},
        // Whole rows: a block that ends exactly at a row end closes its window.
        {"whole rows",
         B,
         1,
         1,
         0,
         8,
         0,
         B,
         B,
         3,
         {{0, 1, false, false, 0}, {1, 1, false, false, 1}, {2, 1, false, false, 2}}},
        {"count 0", B, 1, 1, 0, 8, 0, B, B, 0, {}},
        // Two groups: group 1 owns [4096, 8192) of every 8192-byte super-stripe.
        {"group 1 skips group 0's bytes",
         B,
         1,
         2,
         1,
         8,
         4096,
         8192,
         4096,
         2,
         {{0, 1, false, false, 0}, {1, 1, false, false, 1}}},
        {"the last blocks miss group 1",
         B,
         1,
         2,
         1,
         8,
         8192,
         8192,
         100,
         2,
         {{0, 0, false, false, 0}}},
        {"block starts in group 0 ends in group 1",
         B,
         1,
         2,
         1,
         8,
         4000,
         8192,
         200,
         1,
         {{0, 1, false, true, 0}}},
    };
    for (const auto& c : cases) {
        auto got = plan(c.block, c.dp, c.G, c.g, c.buffer_L, c.pos, c.stride, c.len, c.count);
        ASSERT_EQ(got.size(), c.expect.size()) << c.what;
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_TRUE(same(got[i], c.expect[i]))
                << c.what << " window " << i << ": t=" << got[i].t << " rows=" << got[i].rows
                << " pf=" << got[i].partial_first << " be=" << got[i].block_ended
                << " k=" << got[i].k;
    }
}

// The byte map of the layout written out directly: member file and offset of
// byte x of a swap file.
struct place {
    u64 g, j, offset;
};

place locate(u64 x, const std::vector<u64>& dp, const std::vector<u64>& block, u64 L) {
    const u64 G = dp.size();
    const u64 t = x / (G * L);
    const u64 g = (x % (G * L)) / L;
    const u64 j = (x % L) / block[g];
    return {g, j, t * block[g] + (x % block[g])};
}

TEST(RaidLayout, ByteMapExample) {
    std::vector<u64> dp = {3, 2}, block(2);
    u64 L = raid::compute_blocks(dp.data(), 2, block.data());
    place p = locate(1000000, dp, block, L);
    EXPECT_EQ(p.g, 1u);
    EXPECT_EQ(p.j, 0u);
    EXPECT_EQ(p.offset, 213568u);
}

// A simulated configuration: per group and data path, the member-file image
// and a path buffer. Scatter a strided request through the planner exactly as
// a write does (rows then stored at their member-file rows) and check every
// byte against the byte map; then gather it back.
struct sim {
    std::vector<u64> dp, block;
    u64 L = 0, buffer_L = 0;
    std::vector<std::vector<std::vector<u8>>> member; // [g][j] image
    std::vector<std::vector<std::vector<u8>>> buf;    // [g][j] path buffer

    sim(std::vector<u64> dp_, u64 buffer_L_, u64 rows) : dp(std::move(dp_)), buffer_L(buffer_L_) {
        block.assign(dp.size(), 0);
        // A small block keeps the images small: the planner works for any
        // block, only the configuration computes the large ones.
        L = 1;
        for (u64 d : dp)
            L = std::lcm(L, d * 64);
        for (size_t g = 0; g < dp.size(); g++)
            block[g] = L / dp[g];
        for (size_t g = 0; g < dp.size(); g++) {
            member.emplace_back(dp[g], std::vector<u8>(rows * block[g], 0));
            buf.emplace_back(dp[g], std::vector<u8>(buffer_L * block[g], 0));
        }
    }

    std::vector<u8*> ptrs(size_t g) {
        std::vector<u8*> p;
        for (auto& b : buf[g])
            p.push_back(b.data());
        return p;
    }

    // Writes (scatter) or reads (gather) count blocks of len at pos + k stride.
    void transfer(bool write, u64 pos, u64 stride, u64 len, u64 count, u8* data) {
        const u64 G = dp.size();
        for (u64 g = 0; g < G; g++) {
            auto p = ptrs(g);
            raid::io_desc d =
                raid::make_io(block[g], dp[g], G, g, buffer_L, pos, stride, len, count);
            raid::window w;
            while (qmd_rf2_next_window(d, w)) {
                ASSERT_LE(w.rows, buffer_L);
                // Load the window's rows from the images (a read, or the
                // pre-read of a write), move the bytes, store them back.
                for (u64 r = 0; r < w.rows; r++)
                    for (u64 j = 0; j < dp[g]; j++)
                        std::memcpy(p[j] + r * block[g], member[g][j].data() + (w.t + r) * block[g],
                                    block[g]);
                if (write) {
                    qmd_rf2_copy_in(p.data(), block[g], d, w, 0, data);
                    for (u64 r = 0; r < w.rows; r++)
                        for (u64 j = 0; j < dp[g]; j++)
                            std::memcpy(member[g][j].data() + (w.t + r) * block[g],
                                        p[j] + r * block[g], block[g]);
                } else {
                    qmd_rf2_copy_out(p.data(), block[g], d, w, 0, data);
                }
            }
        }
    }
};

struct strided_case {
    const char* what;
    std::vector<u64> dp;
    u64 buffer_L, pos, stride, len, count;
};

TEST(RaidLayout, ScatterAndGatherFollowTheByteMap) {
    // Blocks are L / dp bytes with L = lcm(64 dp); rows of the images: 64.
    const strided_case cases[] = {
        {"one path, contiguous", {1}, 3, 0, 1000, 1000, 1},
        {"one path, strided", {1}, 2, 5, 97, 33, 40},
        {"three paths, blocks share rows", {3}, 2, 17, 150, 120, 60},
        {"two groups 3+2, strided", {3, 2}, 4, 333, 1000, 700, 10},
        {"two groups 3+2, touching blocks", {3, 2}, 1, 1, 64, 64, 200},
        {"three groups 1+2+4, long blocks", {1, 2, 4}, 3, 999, 3000, 2500, 4},
        {"three groups, tiny blocks", {1, 2, 4}, 5, 3, 11, 1, 500},
    };
    for (const auto& c : cases) {
        sim s(c.dp, c.buffer_L, 64);
        const u64 G = c.dp.size();
        const u64 file_bytes = 64 * G * s.L;
        ASSERT_LE(c.pos + (c.count - 1) * c.stride + c.len, file_bytes) << c.what;
        std::mt19937_64 rng(7);
        std::vector<u8> data(c.len * c.count);
        for (auto& b : data)
            b = u8(rng() | 1); // never 0, so untouched bytes stay 0
        s.transfer(true, c.pos, c.stride, c.len, c.count, data.data());

        // Every byte of the file image: request bytes where written, 0 elsewhere.
        std::vector<u8> expect(file_bytes, 0);
        for (u64 k = 0; k < c.count; k++)
            std::memcpy(expect.data() + c.pos + k * c.stride, data.data() + k * c.len, c.len);
        u64 bad = 0;
        for (u64 x = 0; x < file_bytes; x++) {
            place p = locate(x, s.dp, s.block, s.L);
            if (s.member[p.g][p.j][p.offset] != expect[x] && bad++ < 5)
                ADD_FAILURE() << c.what << ": byte " << x;
        }
        EXPECT_EQ(bad, 0u) << c.what;

        std::vector<u8> back(data.size(), 0);
        s.transfer(false, c.pos, c.stride, c.len, c.count, back.data());
        EXPECT_EQ(back, data) << c.what;
    }
}

TEST(RaidLayout, ParityComputeCheckRebuild) {
    const u64 block = 128, rows = 3;
    std::vector<std::vector<u8>> paths(3, std::vector<u8>(rows * block));
    for (u64 i = 0; i < rows * block; i++) {
        paths[0][i] = 0x0F;
        paths[1][i] = 0xF0;
    }
    u8* p[3] = {paths[0].data(), paths[1].data(), paths[2].data()};
    qm_raid_parity_compute(p, 3, block, 0, rows);
    EXPECT_EQ(paths[2][5], u8(~0xFF));
    EXPECT_EQ(qm_raid_parity_check(p, 3, block, 0, rows), 0u);

    // Rebuild each data path from the other and the parity.
    for (u64 j = 0; j < 2; j++) {
        auto saved = paths[j];
        std::fill(paths[j].begin(), paths[j].end(), 0x55);
        qm_raid_parity_rebuild(p, 3, block, j, 0, rows);
        EXPECT_EQ(paths[j], saved) << "path " << j;
    }
    // Rebuilding the parity path changes nothing.
    auto parity = paths[2];
    paths[2][7] ^= 1;
    qm_raid_parity_rebuild(p, 3, block, 2, 0, rows);
    EXPECT_NE(paths[2], parity);
    EXPECT_EQ(qm_raid_parity_check(p, 3, block, 0, rows), raid::parity_mismatch_code);
    // Only the rows asked for are checked.
    EXPECT_EQ(qm_raid_parity_check(p, 3, block, 1, 2), 0u);

    // A single path gets all-ones parity.
    std::vector<u8> one(block, 0x12);
    u8* q[1] = {one.data()};
    qm_raid_parity_compute(q, 1, block, 0, 1);
    EXPECT_EQ(one, std::vector<u8>(block, 0xFF));
}

// Parity of random rows against a byte-by-byte NOT XOR: every byte of the
// rows asked for, none outside them, for several path counts and row ranges.
TEST(RaidLayout, ParityMatchesByteWiseNotXor) {
    const u64 block = 192, rows = 5;
    std::mt19937 rng(11);
    for (u64 paths : {2u, 3u, 5u}) {
        for (auto [r0, n] : {std::pair<u64, u64>{0, rows}, {1, 3}, {4, 1}}) {
            std::vector<std::vector<u8>> b(paths, std::vector<u8>(rows * block));
            for (auto& path : b)
                for (auto& x : path)
                    x = u8(rng());
            std::vector<u8*> p;
            for (auto& path : b)
                p.push_back(path.data());
            const auto before = b.back();
            qm_raid_parity_compute(p.data(), paths, block, r0, n);
            for (u64 i = 0; i < rows * block; i++) {
                u8 want = before[i];
                if (i >= r0 * block && i < (r0 + n) * block) {
                    want = 0xFF;
                    for (u64 j = 0; j + 1 < paths; j++)
                        want ^= b[j][i];
                }
                ASSERT_EQ(b.back()[i], want) << paths << " paths, byte " << i;
            }
            EXPECT_EQ(qm_raid_parity_check(p.data(), paths, block, r0, n), 0u);
            // One flipped bit anywhere in the rows is a mismatch; each data
            // path comes back from the others.
            for (u64 j = 0; j < paths; j++) {
                const u64 at = (r0 + n - 1) * block + (j * 37) % block;
                b[j][at] ^= 0x10;
                EXPECT_EQ(qm_raid_parity_check(p.data(), paths, block, r0, n),
                          raid::parity_mismatch_code);
                b[j][at] ^= 0x10;
                if (j + 1 == paths) continue;
                const auto saved = b[j];
                std::fill(b[j].begin() + r0 * block, b[j].begin() + (r0 + n) * block, 0xA5);
                qm_raid_parity_rebuild(p.data(), paths, block, j, r0, n);
                EXPECT_EQ(b[j], saved) << paths << " paths, path " << j;
            }
        }
    }
}

TEST(RaidLayout, RebuildPartialRowsTouchesOnlyFirstAndLastRows) {
    // One group of 2 data paths + parity, block 64, L 128; request block of
    // 3.5 rows starting mid-row: window rows 0..3, partial first and ended.
    const u64 block = 64, paths = 3, rows = 4;
    std::vector<std::vector<u8>> b(paths, std::vector<u8>(rows * block));
    std::mt19937 rng(3);
    for (u64 j = 0; j < 2; j++)
        for (auto& x : b[j])
            x = u8(rng());
    u8* p[3] = {b[0].data(), b[1].data(), b[2].data()};
    qm_raid_parity_compute(p, paths, block, 0, rows);
    auto good = b[0];
    std::fill(b[0].begin(), b[0].end(), 0);
    raid::io_desc d = raid::make_io(block, 2, 1, 0, 8, 10, 400, 3 * 128 + 50, 1);
    qm_raid_rebuild_partial_rows(p, paths, 0, d, 1);
    for (u64 r = 0; r < rows; r++) {
        bool rebuilt = r == 0 || r == 3;
        std::vector<u8> row(b[0].begin() + r * block, b[0].begin() + (r + 1) * block);
        std::vector<u8> want =
            rebuilt ? std::vector<u8>(good.begin() + r * block, good.begin() + (r + 1) * block)
                    : std::vector<u8>(block, 0);
        EXPECT_EQ(row, want) << "row " << r;
    }
}

} // namespace
