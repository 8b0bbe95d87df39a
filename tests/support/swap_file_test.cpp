// Swap-file helpers (empty requests, windows, rename, destroy) and the
// in-memory swap files they are tested against.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/capture_console.h"
#include "common/run_process.h"
#include "support/exception.h"
#include "support/mem_swap_file.h"

namespace {

// A file of n bytes holding the pattern 0x80 | (i % 127), so that bytes
// written by a test (values below 0x80) stand out.
std::vector<u8> pattern(u64 n) {
    // Every byte has the top bit set, and its low seven bits are i % 127. Byte 1003, for example,
    // is 0x80 | 114.
    std::vector<u8> v(n);
    for (u64 i = 0; i < n; i++)
        v[i] = static_cast<u8>(0x80 | (i % 127));
    return v;
}

// Every test gets a fresh device and a 4096-byte file filled with the pattern.
struct SwapFileTest : ::testing::Test {
    qm_mem_sfd dev;
    qm_mem_sf* file = nullptr;
    static constexpr u64 size = 4096;
    void SetUp() override {
        // The cast gives the tests contents(), so they can check bytes directly.
        file = static_cast<qm_mem_sf*>(qm_sfd_create_file(&dev, size, L"t.sf").file);
        std::vector<u8> p = pattern(size);
        qm_sf_write(file, 0, 0, size, p.data());
        // The counters are zeroed after the fill write, so tests count only the device calls they
        // make themselves.
        dev.read_calls = dev.write_calls = 0;
    }
    void TearDown() override { qm_sf_destroy(file, 0); }
};

// A zero length, zero count, or empty window must return before touching the device, even with
// null buffers. Strided calls take base, position, stride, length, count, in that order.
TEST_F(SwapFileTest, EmptyRequestsMakeNoCall) {
    qm_sf_read(file, 0, 5, 0, nullptr);
    qm_sf_write(file, 0, 5, 0, nullptr);
    qm_sf_read_strided(file, 0, 0, 8, 0, 3, nullptr);
    qm_sf_read_strided(file, 0, 0, 8, 4, 0, nullptr);
    qm_sf_write_strided(file, 0, 0, 8, 0, 3, nullptr);
    qm_sf_write_strided(file, 0, 0, 8, 4, 0, nullptr);
    qm_sf_write_window(file, 0, 10, 0, 10, 8, 4, 3, nullptr); // pos >= hi
    qm_sf_write_window(file, 0, 0, 20, 20, 8, 4, 3, nullptr); // lo >= hi
    EXPECT_EQ(dev.read_calls, 0u);
    EXPECT_EQ(dev.write_calls, 0u);
}

// A write at base 100, position 20 lands where a read at base 0, position 120 finds it.
TEST_F(SwapFileTest, BaseAndPositionAdd) {
    const u8 data[5] = {1, 2, 3, 4, 5};
    qm_sf_write(file, 100, 20, 5, data);
    u8 back[5] = {};
    qm_sf_read(file, 0, 120, 5, back);
    EXPECT_EQ(std::vector<u8>(back, back + 5), std::vector<u8>(data, data + 5));
    // Strided: blocks of 2 every 5 bytes, buffer packed.
    const u8 s[6] = {10, 11, 12, 13, 14, 15};
    // Base 1000, position 1, stride 5, length 2, count 3 places the six packed bytes at 1001-1002,
    // 1006-1007 and 1011-1012, and leaves 1003 alone.
    qm_sf_write_strided(file, 1000, 1, 5, 2, 3, s);
    const std::vector<u8>& c = file->contents();
    EXPECT_EQ(c[1001], 10);
    EXPECT_EQ(c[1002], 11);
    EXPECT_EQ(c[1003], pattern(size)[1003]);
    EXPECT_EQ(c[1006], 12);
    EXPECT_EQ(c[1011], 14);
    u8 r[6];
    qm_sf_read_strided(file, 1000, 1, 5, 2, 3, r);
    EXPECT_EQ(std::vector<u8>(r, r + 6), std::vector<u8>(s, s + 6));
}

TEST_F(SwapFileTest, ReadWindowZeroFillsPastEnd) {
    // Four blocks of 10 bytes every 16; end inside block 2.
    const u64 pos = 100, stride = 16, len = 10, count = 4, end = pos + 2 * stride + 4;
    std::vector<u8> buf(len * count, 0xEE);
    qm_sf_read_window(file, 0, pos, end, stride, len, count, buf.data());
    const std::vector<u8> p = pattern(size);
    for (u64 k = 0; k < count; k++) {
        for (u64 i = 0; i < len; i++) {
            const u64 x = pos + k * stride + i;
            EXPECT_EQ(buf[k * len + i], x < end ? p[x] : 0) << k << " " << i;
        }
    }
    EXPECT_EQ(dev.read_calls, 2u); // blocks 0-1 strided, block 2's head

    // Nothing before end: zeros, no read.
    dev.read_calls = 0;
    std::fill(buf.begin(), buf.end(), 0xEE);
    // No block starts before end = 50, so the buffer is zeroed without any device call.
    qm_sf_read_window(file, 0, 50, 50, stride, len, count, buf.data());
    EXPECT_EQ(buf, std::vector<u8>(len * count, 0));
    EXPECT_EQ(dev.read_calls, 0u);
}

// File position x is stored at base + (x - lo), with lo = 19 and hi = 54. Block 0 (0-9) lies below
// lo. Block 1 (16-25) gives 7 bytes from 19, block 2 (32-41) goes whole to base + 13, and block 3
// (48-57) is cut to 6 bytes. That makes three writes, one per piece.
TEST_F(SwapFileTest, WriteWindowStoresOnlyTheWindow) {
    // Window from inside block 1 to inside block 3 of 4.
    const u64 pos = 0, stride = 16, len = 10, count = 4, base = 2000;
    const u64 lo = stride + 3, hi = 3 * stride + 6;
    std::vector<u8> buf(len * count);
    for (u64 i = 0; i < buf.size(); i++)
        buf[i] = static_cast<u8>(i);
    qm_sf_write_window(file, base, pos, lo, hi, stride, len, count, buf.data());
    EXPECT_EQ(dev.write_calls, 3u);
    const std::vector<u8>& c = file->contents();
    const std::vector<u8> p = pattern(size);
    // Tail of block 1 at base; block 2 whole at base + (pos + 2 stride - lo);
    // head of block 3 up to hi.
    for (u64 i = 0; i < 7; i++)
        EXPECT_EQ(c[base + i], buf[len + 3 + i]);
    for (u64 i = 0; i < len; i++)
        EXPECT_EQ(c[base + 2 * stride - lo + i], buf[2 * len + i]);
    for (u64 i = 0; i < 6; i++)
        EXPECT_EQ(c[base + 3 * stride - lo + i], buf[3 * len + i]);
    // Gaps between blocks and everything outside stay.
    for (u64 i = base + 7; i < base + 2 * stride - lo; i++)
        EXPECT_EQ(c[i], p[i]) << i;
    for (u64 i = base + 3 * stride - lo + 6; i < size; i++)
        ASSERT_EQ(c[i], p[i]) << i;
    for (u64 i = 0; i < base; i++)
        ASSERT_EQ(c[i], p[i]) << i;
}

// With lo = 0 the window is a strided write placed at base + x. hi = 43 keeps only 41-42 of block
// 3 (41-48), and block 4 at 53 is skipped.
TEST_F(SwapFileTest, WriteWindowFromZeroIsAStridedWriteCutAtHi) {
    const u64 pos = 5, stride = 12, len = 8, count = 5, hi = pos + 3 * stride + 2;
    std::vector<u8> buf(len * count, 0x11);
    qm_sf_write_window(file, 300, pos, 0, hi, stride, len, count, buf.data());
    const std::vector<u8>& c = file->contents();
    const std::vector<u8> p = pattern(size);
    for (u64 x = 0; x < 100; x++) {
        const bool in_block = x >= pos && (x - pos) % stride < len && (x - pos) / stride < count;
        EXPECT_EQ(c[300 + x], in_block && x < hi ? 0x11 : p[300 + x]) << x;
    }
}

// Byte-by-byte models of both windows against the helpers, over random
// geometries: blocks touching (stride = len) or with gaps, windows cutting
// blocks anywhere, and the counts of calls each helper may make.
TEST_F(SwapFileTest, WindowsMatchAByteModel) {
    // The seed is fixed so a failing round can be reproduced. count can be 0, lo and hi are drawn
    // independently so lo > hi also occurs, and about a third of rounds have blocks that touch.
    std::mt19937_64 rng(1214);
    for (int round = 0; round < 3000; round++) {
        const u64 len = 1 + rng() % 12;
        const u64 stride = len + (rng() % 3 == 0 ? 0 : rng() % 9);
        const u64 count = rng() % 7;
        const u64 pos = rng() % 40;
        const u64 reach = pos + count * stride + 10;
        const u64 lo = rng() % reach, hi = rng() % reach;
        const u64 base = 500;
        SCOPED_TRACE(testing::Message()
                     << "round " << round << " pos " << pos << " stride " << stride << " len "
                     << len << " count " << count << " lo " << lo << " hi " << hi);
        // Each round changes the file, so the snapshot taken here is the model's starting point.
        std::vector<u8> before = file->contents();

        // Read window with end = hi.
        std::vector<u8> got(len * count, 0xEE);
        const u64 reads = dev.read_calls;
        qm_sf_read_window(file, base, pos, hi, stride, len, count, got.data());
        for (u64 k = 0; k < count; k++)
            for (u64 i = 0; i < len; i++) {
                const u64 x = pos + k * stride + i;
                // Model: block bytes before hi read from base + x, and the rest read as zero, in
                // at most two device reads.
                ASSERT_EQ(got[k * len + i], x < hi ? before[base + x] : 0) << k << "," << i;
            }
        ASSERT_LE(dev.read_calls - reads, 2u);

        // Write window [lo, hi).
        std::vector<u8> src(len * count);
        for (u64 i = 0; i < src.size(); i++)
            src[i] = static_cast<u8>(rng() & 0x7F);
        std::vector<u8> expect = before;
        for (u64 k = 0; k < count; k++)
            for (u64 i = 0; i < len; i++) {
                const u64 x = pos + k * stride + i;
                // Source bytes are kept below 0x80 so they can never match the pattern by chance.
                // A byte is stored only if its position lies in [lo, hi).
                if (lo <= x && x < hi) expect[base + (x - lo)] = src[k * len + i];
            }
        const u64 writes = dev.write_calls;
        qm_sf_write_window(file, base, pos, lo, hi, stride, len, count, src.data());
        ASSERT_EQ(file->contents(), expect);
        ASSERT_LE(dev.write_calls - writes, 3u);
    }
}

// Usage is the sum of the live files' logical sizes, and the first file sits at offset 0. The peak
// keeps the highest value seen, 6000, and a noted value raises it only when it is higher.
TEST(MemSwapFile, DiskUsageAndPeak) {
    qm_mem_sfd dev;
    qm_sf_pointer a = qm_sfd_create_file(&dev, 1000, nullptr);
    qm_sf_pointer b = qm_sfd_create_file(&dev, 5000, nullptr);
    EXPECT_EQ(a.offset, 0u);
    EXPECT_EQ(qm_sfd_get_disk_usage(&dev), 6000u);
    qm_sf_destroy(a.file, a.offset);
    EXPECT_EQ(qm_sfd_get_disk_usage(&dev), 5000u);
    EXPECT_EQ(qm_sfd_get_peak_disk_usage(&dev), 6000u);
    qm_sfd_note_disk_usage(&dev, 4000);
    EXPECT_EQ(qm_sfd_get_peak_disk_usage(&dev), 6000u);
    qm_sfd_note_disk_usage(&dev, 7000);
    EXPECT_EQ(qm_sfd_get_peak_disk_usage(&dev), 7000u);
    {
        capture_console c;
        // The checked getters return the same numbers but each prints "Not Implemented Yet".
        EXPECT_EQ(qm_sfd_get_disk_usage_checked(&dev), 5000u);
        EXPECT_EQ(qm_sfd_get_peak_disk_usage_checked(&dev), 7000u);
        EXPECT_EQ(c.text(), "\nNot Implemented Yet\nNot Implemented Yet");
    }
    qm_sf_destroy(b.file, 0);
    EXPECT_EQ(qm_sfd_get_disk_usage(&dev), 0u);
    EXPECT_EQ(dev.stored_file_count(), 0u);
    // A null file is accepted by destroy. set_min_io returns the value it stores.
    qm_sf_destroy(nullptr, 0);
    EXPECT_EQ(dev.set_min_io(1 << 20), u64{1} << 20);
    EXPECT_EQ(qm_sfd_get_min_io(&dev), u64{1} << 20);
}

// Renaming with a null name changes nothing. Renaming with keep set lets the storage outlive its
// object, and that storage no longer counts toward usage.
TEST(MemSwapFile, RenameKeepsAFileForReopening) {
    qm_mem_sfd dev;
    qm_sf_pointer p = qm_sfd_create_file(&dev, 64, L"work.sf");
    const u8 data[4] = {9, 8, 7, 6};
    qm_sf_write(p.file, 0, 60, 4, data);
    qm_sf_rename(p.file, 0, nullptr, true); // no name: nothing
    EXPECT_TRUE(dev.file_exists(L"work.sf"));
    qm_sf_rename(p.file, 0, L"qzr_checkpoint1_0_a.qsf", true);
    EXPECT_FALSE(dev.file_exists(L"work.sf"));
    delete p.file; // an owner dropping a kept file: the storage stays
    EXPECT_TRUE(dev.file_exists(L"qzr_checkpoint1_0_a.qsf"));
    EXPECT_EQ(qm_sfd_get_disk_usage(&dev), 0u);

    // Reopening counts the 64 bytes again and keeps the data written at 60-63.
    qm_sf_pointer q = qm_sfd_open_file(&dev, 64, L"qzr_checkpoint1_0_a.qsf");
    EXPECT_EQ(qm_sfd_get_disk_usage(&dev), 64u);
    u8 back[4];
    qm_sf_read(q.file, 0, 60, 4, back);
    EXPECT_EQ(back[0], 9);
    EXPECT_EQ(back[3], 6);
    // Renamed back to a working file: deleted when its object goes.
    qm_sf_rename(q.file, 0, L"again.sf", false);
    delete q.file;
    EXPECT_EQ(dev.stored_file_count(), 0u);

    // qm_sf_destroy deletes even a kept file.
    qm_sf_pointer r = qm_sfd_create_file(&dev, 8, L"kept.sf");
    r.file->rename(L"kept.sf", true);
    qm_sf_destroy(r.file, 0);
    EXPECT_FALSE(dev.file_exists(L"kept.sf"));
}

// Opening a missing file throws code 2, with the name as the wide message.
TEST(MemSwapFile, OpenMissingAndNotReadyThrow) {
    qm_mem_sfd dev;
    try {
        qm_sfd_open_file(&dev, 10, L"missing.sf");
        ADD_FAILURE() << "no exception";
    } catch (const qm_exception& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_EQ(e.wide_message, L"missing.sf");
    }
    // After reset the device is not ready: create and open both throw, and both print the message
    // with a leading newline.
    dev.reset();
    for (int which = 0; which < 2; which++) {
        capture_console c;
        try {
            if (which == 0)
                qm_sfd_create_file(&dev, 10, nullptr);
            else
                qm_sfd_open_file(&dev, 10, L"x");
            ADD_FAILURE() << "no exception";
        } catch (const qm_exception& e) {
            EXPECT_STREQ(e.static_message, "This raid file descriptor is not ready to use.");
        }
        EXPECT_EQ(c.text(), "\nThis raid file descriptor is not ready to use.");
    }
    // allocate_buffers makes the device usable again. set_default returns null and leaves it not
    // ready.
    dev.allocate_buffers(nullptr);
    qm_sf_destroy(qm_sfd_create_file(&dev, 10, nullptr).file, 0);
    EXPECT_EQ(dev.set_default(), nullptr);
    EXPECT_FALSE(dev.ready);
}

TEST(MemSwapFile, GranuleRoundsTheExtent) {
    // With a 4096-byte granule, a 5000-byte request gets an extent of 8192. A write at 8191 is
    // inside that extent, even though it is past the logical size.
    qm_mem_sfd dev(4096);
    qm_mem_sf* f = static_cast<qm_mem_sf*>(qm_sfd_create_file(&dev, 5000, L"g.sf").file);
    EXPECT_EQ(f->contents().size(), 8192u);
    EXPECT_EQ(qm_sfd_get_disk_usage(&dev), 5000u); // logical bytes, not the extent
    const u8 x = 1;
    qm_sf_write(f, 0, 8191, 1, &x); // inside the extent
    qm_sf_destroy(f, 0);
}

// A device destroyed while files are live prints a warning listing them in creation order.
TEST(MemSwapFile, DestroyingTheDeviceWithLiveFilesWarns) {
    capture_console c;
    std::vector<qm_SFP_sf*> files;
    {
        qm_mem_sfd dev;
        files.push_back(qm_sfd_create_file(&dev, 10, L"first.sf").file);
        files.push_back(qm_sfd_create_file(&dev, 10, L"second.sf").file);
    }
    EXPECT_EQ(c.text(), "\nAttempting to destroy a file descriptor with active allocations.\n\n"
                        "List of Active Allocations:\nfirst.sf\nsecond.sf\n");
    for (qm_SFP_sf* f : files)
        delete f; // detached from the device: nothing to report
}

// sf_bad_stride and sf_window_bad_stride use stride 4 with length 8. sf_out_of_extent writes 41
// bytes at 60 into a 100-byte file, which ends at 101.
TEST(MemSwapFile, ContractBreachesStop) {
    const fatal_stop_case cases[] = {
        {"sf_bad_stride", "Invalid Function Parameters:"},
        {"sf_window_bad_stride", "Invalid Function Parameters:"},
        {"sf_out_of_extent", "Access outside the swap file's extent."},
    };
    expect_fatal_stops("tests/support/support_probe", cases);
}

TEST(MemSwapFile, ApiLine) {
    capture_console c;
    qm_print_raidfile_api();
    EXPECT_EQ(c.text(), "RaidFile:  \tPOSIX\n");
}

} // namespace
