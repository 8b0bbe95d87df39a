// Swap-file forms of the word kernels, on the in-memory swap-file device.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "arith/add.h"
#include "arith/hash.h"
#include "arith/test_words.h"
#include "oracle.h"
#include "support/mem_swap_file.h"

namespace {

// A swap file that records the byte ranges of every read and write it passes
// on to the file underneath.
struct recording_sf : qm_SFP_sf {
    qm_SFP_sf* inner;
    struct io {
        bool write;
        u64 pos, len;
    };
    std::vector<io> calls;
    explicit recording_sf(qm_SFP_sf* f) : inner(f) {}
    void rename(const std::wstring& name, bool keep) override { inner->rename(name, keep); }
    void read(u64 pos, u64 stride, u64 len, u64 count, void* buffer) override {
        EXPECT_EQ(count, 1u);
        calls.push_back({false, pos, len});
        inner->read(pos, stride, len, count, buffer);
    }
    void write(u64 pos, u64 stride, u64 len, u64 count, const void* buffer) override {
        EXPECT_EQ(count, 1u);
        calls.push_back({true, pos, len});
        inner->write(pos, stride, len, count, buffer);
    }
    void set_delete_on_close(bool flag) override { inner->set_delete_on_close(flag); }
    u64 stored_bytes() override { return inner->stored_bytes(); }
    std::vector<u64> read_lengths() const {
        std::vector<u64> v;
        for (auto& c : calls)
            if (!c.write) v.push_back(c.len);
        return v;
    }
};

struct file_fixture {
    qm_mem_sfd sfd;
    std::unique_ptr<qm_SFP_sf> file;
    std::unique_ptr<recording_sf> rec;
    explicit file_fixture(u64 bytes) {
        file.reset(sfd.create_file(bytes, nullptr));
        rec = std::make_unique<recording_sf>(file.get());
    }
    template <class W> void put(u64 offset, const std::vector<W>& w) {
        if (!w.empty()) file->write(offset, 8 * w.size(), sizeof(W) * w.size(), 1, w.data());
    }
    template <class W> std::vector<W> get(u64 offset, u64 n) {
        std::vector<W> w(n);
        if (n) file->read(offset, sizeof(W) * n, sizeof(W) * n, 1, w.data());
        return w;
    }
};

} // namespace

// File hashes equal the in-memory hashes, reading from the top down in whole
// buffers and then the lowest 1..B words; nothing is read for an empty range.
TEST(FileKernels, HashesMatchMemory) {
    std::mt19937_64 g(9);
    const u64 offset = 40; // the range starts inside the file
    for (u64 count : {0, 1, 7, 8, 9, 24, 25, 100})
        for (u64 B : {1, 3, 8, 200}) {
            SCOPED_TRACE(testing::Message() << "count " << count << " buffer " << B);
            std::vector<u64> w(count);
            for (auto& x : w)
                x = g() % 10000000000000000000ull;
            file_fixture f(offset + 8 * count + 8);
            f.put(offset, w);
            std::vector<u64> buf(B);
            const u64 seed = g() % qm_m61_prime;
            EXPECT_EQ(qm_hash_words64_file(f.rec.get(), offset, count, seed, buf.data(), B),
                      qm_hash_words64(w.data(), count, seed));
            // Reads: whole buffers from the top, then the rest, each once.
            std::vector<u64> expect;
            for (u64 left = count; left > 0; left -= std::min(left, B))
                expect.push_back(8 * std::min(left, B));
            EXPECT_EQ(f.rec->read_lengths(), expect);
            if (!f.rec->calls.empty()) {
                EXPECT_EQ(f.rec->calls.front().pos + f.rec->calls.front().len, offset + 8 * count);
                EXPECT_EQ(f.rec->calls.back().pos, offset);
            }
            f.rec->calls.clear();
            EXPECT_EQ(qm_hash_words64_radix_file(10000000000000000000ull, f.rec.get(), offset,
                                                 count, seed, buf.data(), B),
                      qm_hash_words64_radix(10000000000000000000ull, w.data(), count, seed));
            // The same bytes as u32 words (2 * count of them).
            std::vector<u32> b32(B);
            auto* w32 = reinterpret_cast<const u32*>(w.data());
            EXPECT_EQ(qm_hash_words32_file(f.rec.get(), offset, 2 * count, seed, b32.data(), B),
                      qm_hash_words32(w32, 2 * count, seed));
            EXPECT_EQ(qm_hash_words32_radix_file(4000000000u, f.rec.get(), offset, 2 * count, seed,
                                                 b32.data(), B),
                      qm_hash_words32_radix(4000000000u, w32, 2 * count, seed));
        }
}

// Adds into a file number against GMP, with carries that run out of the
// addend into the file words above it and off the top.
TEST(FileKernels, AddsMatchGmp) {
    std::mt19937_64 g(10);
    const u64 offset = 24;
    for (u64 file_words : {1, 5, 64, 70, 300})
        for (u64 nB : {1, 2, 5, 64})
            for (int pattern = 0; pattern < 3; pattern++)
                for (u64 B : {1, 7, 100, 256}) {
                    if (nB > file_words) continue;
                    SCOPED_TRACE(testing::Message()
                                 << "file words " << file_words << " addend " << nB << " pattern "
                                 << pattern << " buffer " << B);
                    std::vector<u64> a(file_words), b(nB);
                    for (auto& x : a)
                        x = pattern == 0 ? g() : ~u64(0);
                    for (auto& x : b)
                        x = pattern == 2 ? 0 : g();
                    const u32 cin = pattern == 2 ? 1 : (u32)(g() & 1);
                    std::vector<u64> e(a);
                    mp_limb_t c = mpn_add(e.data(), a.data(), file_words, b.data(), nB);
                    c += mpn_add_1(e.data(), e.data(), file_words, cin);
                    file_fixture f(offset + 8 * file_words);
                    f.put(offset, a);
                    std::vector<u64> buf(B);
                    EXPECT_EQ(ADD_add_file64(f.rec.get(), offset, file_words, b.data(), nB,
                                             buf.data(), B, cin),
                              c);
                    EXPECT_EQ(f.get<u64>(offset, file_words), e);
                    // The u32 form on the same number.
                    f.put(offset, a);
                    std::vector<u32> buf32(B);
                    EXPECT_EQ(ADD_add_file32(f.rec.get(), offset, 2 * file_words,
                                             reinterpret_cast<const u32*>(b.data()), 2 * nB,
                                             buf32.data(), B, cin),
                              c);
                    EXPECT_EQ(f.get<u64>(offset, file_words), e);
                }
}

// The ripple reads and writes blocks of 64, 128, 256 ... words, capped by the
// buffer and by the words left.
TEST(FileKernels, AddRippleBlocks) {
    struct row {
        u64 buffer;
        std::vector<u64> blocks;
    } rows[] = {{256, {64, 128, 108}}, {100, {64, 100, 100, 36}}, {1000, {64, 128, 108}}};
    for (const auto& r : rows) {
        const u64 above = 300;
        std::vector<u32> a(1 + above, ~0u), b = {1};
        a[0] = ~0u;
        file_fixture f(4 * a.size());
        f.put(0, a);
        std::vector<u32> buf(r.buffer);
        EXPECT_EQ(ADD_add_file32(f.rec.get(), 0, a.size(), b.data(), 1, buf.data(), r.buffer, 0),
                  1u);
        EXPECT_EQ(f.get<u32>(0, a.size()), std::vector<u32>(a.size(), 0));
        std::vector<u64> lengths = f.rec->read_lengths();
        std::vector<u64> expect = {4}; // the addend's word
        for (u64 blk : r.blocks)
            expect.push_back(4 * blk);
        EXPECT_EQ(lengths, expect) << "buffer " << r.buffer;
        EXPECT_EQ(f.rec->calls.size(), 2 * expect.size()); // each block written back
    }
    // A carry that dies at once touches only the addend's words and one block.
    std::vector<u64> a = {~u64(0), 5, 7, 9}, b = {1};
    file_fixture f(32);
    f.put(0, a);
    std::vector<u64> buf(16);
    EXPECT_EQ(ADD_add_file64(f.rec.get(), 0, 4, b.data(), 1, buf.data(), 16, 0), 0u);
    EXPECT_EQ(f.get<u64>(0, 4), (std::vector<u64>{0, 6, 7, 9}));
    EXPECT_EQ(f.rec->read_lengths(), (std::vector<u64>{8, 24}));
}

// Fills from start index s equal the words s .. s + count - 1 of a fill from
// 0, for arrays, single-buffered and double-buffered file fills, with counts
// below, equal to and above the buffer (odd buffers for the double form).
TEST(FileKernels, TestWordFills) {
    std::vector<u64> whole(1000);
    qm_rand_fill64(whole.data(), whole.size(), 0);
    std::vector<u32> whole32(1000);
    qm_rand_fill32(whole32.data(), whole32.size(), 0);
    for (u64 i = 0; i < 1000; i++)
        ASSERT_EQ(whole32[i], (u32)whole[i]);
    const u64 offset = 16;
    for (u64 start : {0, 1, 77})
        for (u64 count : {0, 1, 9, 10, 11, 30, 31, 500})
            for (u64 B : {2, 9, 10, 11, 31}) {
                SCOPED_TRACE(testing::Message()
                             << "start " << start << " count " << count << " buffer " << B);
                std::vector<u64> e(whole.begin() + start, whole.begin() + start + count);
                std::vector<u32> e32(whole32.begin() + start, whole32.begin() + start + count);
                std::vector<u64> arr(count);
                qm_rand_fill64(arr.data(), count, start);
                EXPECT_EQ(arr, e);
                file_fixture f(offset + 8 * count + 8);
                std::vector<u64> buf(B);
                std::vector<u32> buf32(B);
                qm_rand_fill_file64(f.rec.get(), offset, count, start, buf.data(), B);
                EXPECT_EQ(f.get<u64>(offset, count), e);
                qm_rand_fill_file64_mt(f.rec.get(), offset, count, start, buf.data(), B);
                EXPECT_EQ(f.get<u64>(offset, count), e);
                qm_rand_fill_file32(f.rec.get(), offset, count, start, buf32.data(), B);
                EXPECT_EQ(f.get<u32>(offset, count), e32);
                qm_rand_fill_file32_mt(f.rec.get(), offset, count, start, buf32.data(), B);
                EXPECT_EQ(f.get<u32>(offset, count), e32);
                for (const auto& c : f.rec->calls)
                    EXPECT_GT(c.len, 0u);
                // Nothing outside the range was written.
                EXPECT_EQ(f.get<u64>(0, 2), (std::vector<u64>{0, 0}));
            }
}
