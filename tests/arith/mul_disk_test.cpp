// Disk multiplication through the swap-mode multiplier, against GMP: the
// choice of the disk engine by product size and its buffer needs (selection
// only: no I/O, no tables), the cyclic size of window products, squares and
// products of file operands in every window shape on in-memory swap files
// and on RAID-files in temporary folders, and the clean-up: no swap file is
// left after a product, nor when a buffer too small for the engine throws
// before any I/O.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arith_mul/mul_disk.h"
#include "common/capture_console.h"
#include "common/mul_oracle.h"
#include "common/mul_tables.h"
#include "common/swap_files.h"
#include "common/test_kit.h"
#include "common/volumes.h"
#include "hnt/hnt_disk_tp.h"
#include "support/exception.h"
#include "support/mem_swap_file.h"
#include "support/status.h"
#include "vst/vst_disk_tp.h"
#include "window_check.h"

namespace {

using window_check::make;
using window_check::shape;
using window_check::window_error;

// Operands and products sit at this byte offset of their files (not a
// multiple of the word size), so that an offset the code drops or scales
// shows up.
constexpr u64 file_offset = 52;
constexpr u64 KiB = 1024, MiB = 1024 * KiB;

template <class W>
int select(qmf_MULv3_multiplier* M, u64 words, u64 budget, u64 min_io, u64 threads,
           qm_MUL_tables* tables = nullptr) {
    return sizeof(W) == 8 ? qmf_MULv3_select_c64(M, words, budget, min_io, threads, tables)
                          : qmf_MULv3_select_c32(M, words, budget, min_io, threads, tables);
}

// The disk HNT up to 2^38 - 1 product bits, the disk VST from 2^38, in both
// word sizes; the object lives in the multiplier's storage.
TEST(MulDisk, SelectionByProductSize) {
    const struct {
        const char* name;
        bool c64;
        u64 words;
        bool vst;
    } cases[] = {
        {"c64: 2^32 - 1 words", true, (u64(1) << 32) - 1, false},
        {"c64: 2^32 words", true, u64(1) << 32, true},
        {"c32: 2^33 - 1 words", false, (u64(1) << 33) - 1, false},
        {"c32: 2^33 words", false, u64(1) << 33, true},
        {"c64: one word", true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmf_MULv3_multiplier M;
        const u64 bits = (c.c64 ? 64 : 32) * c.words;
        EXPECT_EQ(c.c64 ? select<u64>(&M, c.words, 64 * MiB, MiB, 4)
                        : select<u32>(&M, c.words, 64 * MiB, MiB, 4),
                  0);
        ASSERT_EQ(static_cast<void*>(M.tp), static_cast<void*>(M.storage));
        const auto* hnt = dynamic_cast<const qmf_HNT_tp*>(M.tp);
        const auto* vst = dynamic_cast<const qmf_VST_tp*>(M.tp);
        ASSERT_EQ(vst != nullptr, c.vst);
        ASSERT_EQ(hnt != nullptr, !c.vst);
        EXPECT_GE(c.vst ? vst->capacity : hnt->capacity, bits);
        EXPECT_GT(M.tp->file_bytes, 0u);
    }
    qmf_MULv3_multiplier M;
    select<u64>(&M, (u64(1) << 32) - 1, 64 * MiB, MiB, 4);
    const auto& hnt = dynamic_cast<const qmf_HNT_tp&>(*M.tp);
    EXPECT_EQ(hnt.s, 19u);
    EXPECT_EQ(hnt.m, 9);
}

// The buffer the engine asks for at the sizes of the swap-mode Newton steps
// with a 64 KiB work buffer: products up to 2,032 words take row (5, 1024)
// and fit, a product of two 1,020-word operands takes row (4, 4096), whose
// smallest plan needs more.
TEST(MulDisk, BufferNeedsAtSmallBudgets) {
    const struct {
        u64 words, threads;
        u32 s;
        i32 m;
        u64 memory_bytes;
    } cases[] = {
        {2032, 1, 5, 1024, 49312},
        {2032, 2, 5, 1024, 61600},
        {2040, 1, 4, 4096, 65632},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.words) + " words, threads " + std::to_string(c.threads));
        qmf_MULv3_multiplier M;
        select<u64>(&M, c.words, 64 * KiB, MiB, c.threads);
        const auto& tp = dynamic_cast<const qmf_HNT_tp&>(*M.tp);
        EXPECT_EQ(tp.s, c.s);
        EXPECT_EQ(tp.m, c.m);
        EXPECT_EQ(tp.memory_bytes, c.memory_bytes);
    }
}

// The cyclic size of a window product: operands reduced to the words that
// reach the window (one word below it kept), then max(hi, F - lo).
TEST(MulDisk, WindowShortening) {
    const struct {
        const char* name;
        u64 na, nb; // nb = 0: the square of na words
        u64 lo, hi;
        u64 words;
    } cases[] = {
        {"whole square", 1000, 0, 0, 2000, 2000},
        {"square from word n: still the whole length", 1000, 0, 1000, 2000, 2000},
        {"square from word n, cut at 1500: folds below n", 1000, 0, 1000, 1500, 1500},
        {"square from word n + 1 (one word below kept)", 1000, 0, 1001, 2000, 2000},
        // k = 1500 - 1001 low words go: 501 words, window [502, 602).
        {"square window above the operand", 1000, 0, 1500, 1600, 602},
        {"square's top 10 words", 1000, 0, 1990, 2000, 22},
        {"square's bottom 10 words: only 10 operand words", 1000, 0, 0, 10, 20},
        {"square window [5, 10): folds below 5", 1000, 0, 5, 10, 15},
        {"square window above the square", 1000, 0, 2000, 2010, 0},
        {"whole product", 3000, 700, 0, 3700, 3700},
        // Both operands lose 1,999 words: 1,001 each, window [1002, 1012).
        {"product window above both operands", 3000, 3000, 5000, 5010, 1012},
        // The longer loses 1,899 words and is cut to 201: window [101, 201).
        {"product window above the shorter operand", 3000, 100, 2000, 2100, 201},
        {"same, operands swapped", 100, 3000, 2000, 2100, 201},
        {"product window in the middle: folds up to lo", 1500, 1440, 900, 2040, 2040},
        {"empty window", 1000, 900, 700, 700, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.nb ? qmf_MULv3_mul_slice_words(c.na, c.nb, c.lo, c.hi)
                       : qmf_MULv3_sqr_slice_words(c.na, c.lo, c.hi),
                  c.words);
    }
    EXPECT_EQ(qmf_MULv3_mul_slice_words(1000, 0, 0, 1000), 0u); // an empty operand
}

// A device with the operands and a product file whose words around the
// window hold a pattern that the product must leave alone.
template <class W> struct disk_case {
    qm_SFP_sfd* dev;
    std::vector<W> a, b;
    u64 lo, hi;
    static constexpr u64 guard = 4; // pattern words on each side of the window

    sf_holder A, B, R;
    disk_case(qm_SFP_sfd* d, std::vector<W> a_, std::vector<W> b_, u64 lo_, u64 hi_)
        : dev(d), a(std::move(a_)), b(std::move(b_)), lo(lo_), hi(hi_),
          A(d, file_offset + sizeof(W) * a.size() + 8, L"mul_disk_a.sf"),
          B(d, file_offset + sizeof(W) * b.size() + 8, L"mul_disk_b.sf"),
          R(d, file_offset + sizeof(W) * (hi - lo + 2 * guard), L"mul_disk_r.sf") {
        put_words(A.f, file_offset, a);
        put_words(B.f, file_offset, b);
        put_words(R.f, file_offset, pattern());
    }
    bool square() const { return b.empty(); }
    std::vector<W> pattern() const { return std::vector<W>(hi - lo + 2 * guard, W(0x5A5A5A5A)); }

    int run(qm_MUL_tables* tables, void* buffer, u64 bytes, u64 threads, qm_status* status) {
        const u64 at = file_offset + sizeof(W) * guard;
        if constexpr (sizeof(W) == 8) {
            return square()
                       ? qmf_MULv3_sqr_slice_c64(dev, tables, R.f, at, lo, hi, A.f, file_offset,
                                                 a.size(), buffer, bytes, threads, status)
                       : qmf_MULv3_mul_slice_c64(dev, tables, R.f, at, lo, hi, A.f, file_offset,
                                                 a.size(), B.f, file_offset, b.size(), buffer,
                                                 bytes, threads, status);
        } else {
            return square()
                       ? qmf_MULv3_sqr_slice_c32(dev, tables, R.f, at, lo, hi, A.f, file_offset,
                                                 a.size(), buffer, bytes, threads, status)
                       : qmf_MULv3_mul_slice_c32(dev, tables, R.f, at, lo, hi, A.f, file_offset,
                                                 a.size(), B.f, file_offset, b.size(), buffer,
                                                 bytes, threads, status);
        }
    }

    // The window's words, and whether the words around it kept the pattern.
    std::vector<W> window() const {
        return get_words<W>(R.f, file_offset + sizeof(W) * guard, hi - lo);
    }
    bool surroundings_intact() const {
        auto all = get_words<W>(R.f, file_offset, hi - lo + 2 * guard);
        auto p = pattern();
        return std::equal(all.begin(), all.begin() + guard, p.begin()) &&
               std::equal(all.end() - guard, all.end(), p.end() - guard);
    }
    u64 words() const {
        return square() ? qmf_MULv3_sqr_slice_words(a.size(), lo, hi)
                        : qmf_MULv3_mul_slice_words(a.size(), b.size(), lo, hi);
    }
};

struct product_case {
    const char* name;
    bool c64;
    u64 na, nb; // nb = 0: square
    u64 lo, hi;
    u64 threads;
    bool folds; // the transform is shorter than the product (no operand reduced)
};

// One product on dev against GMP, with a buffer of exactly what the selected
// object needs for a 1 MiB budget; the window meets the window contract (one
// unit either way when the product folds) and nothing else changes: the
// words around the window, the files on the device, the status line.
template <class W>
void check_product(qm_SFP_sfd* dev, const product_case& c, shape sh, qm_mem_sfd* mem) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << window_check::describe(sh, c.na));
    auto a = make<W>(c.na, sh, c.na);
    auto b =
        c.nb ? make<W>(c.nb, sh == shape::random ? sh : shape::ones, c.nb + 1) : std::vector<W>{};
    const auto exact = c.nb ? gmp_product(a, b) : gmp_product(a, a);
    const u64 bits = 8 * sizeof(W) * exact.size();
    qm_MUL_tables* tables = test_kit::tables_for(bits < 64 * 4096 ? 64 * 4096 : bits);
    const u64 files = mem ? mem->live_file_count() : 0;
    capture_console console; // the status line's labels
    qm_status status{false, 79, 1000.0};
    {
        disk_case<W> x(dev, a, b, c.lo, c.hi);
        u64 bytes = 16;
        if (const u64 N = x.words()) {
            qmf_MULv3_multiplier M;
            select<W>(&M, N, MiB, qm_sfd_get_min_io(dev), c.threads);
            bytes = M.tp->memory_bytes;
            if (c.folds) {
                EXPECT_LT(dynamic_cast<const qmf_HNT_tp&>(*M.tp).capacity, bits)
                    << "the transform should be shorter than the product";
            }
        }
        test_kit::guarded<u64> buffer(bytes / 8);
        EXPECT_EQ(x.run(tables, buffer.data(), bytes, c.threads, &status), 0);
        EXPECT_GUARDS(buffer);
        const auto got = x.window();
        const int e = window_error(exact, c.lo, c.hi, got.data());
        if (c.lo == 0)
            EXPECT_EQ(e, 0);
        else if (c.folds)
            EXPECT_TRUE(e == 0 || e == 1 || e == -1) << "error " << e;
        else
            EXPECT_TRUE(e == 0 || e == 1) << "error " << e;
        EXPECT_TRUE(x.surroundings_intact());
    }
    EXPECT_TRUE(status.segments.empty());
    if (mem) {
        EXPECT_EQ(mem->live_file_count(), files);
        EXPECT_FALSE(mem->file_exists(L"qzr_Ta.sf"));
        EXPECT_FALSE(mem->file_exists(L"qzr_Tb.sf"));
    }
}

void check(qm_SFP_sfd* dev, const product_case& c, shape sh, qm_mem_sfd* mem = nullptr) {
    if (c.c64)
        check_product<u64>(dev, c, sh, mem);
    else
        check_product<u32>(dev, c, sh, mem);
}

// Window shapes of the direct products and beyond. Row (4, 4096) holds
// exactly 2,040 64-bit words: windows ending there fold longer products, the
// folding ones here right up to the window's first word.
const product_case product_cases[] = {
    {"c64 whole square", true, 1500, 0, 0, 3000, 2, false},
    {"c64 whole product, unequal lengths", true, 1700, 900, 0, 2600, 1, false},
    {"c64 top 42 words of a square", true, 1500, 0, 2958, 3000, 1, false},
    {"c64 product window above the shorter operand", true, 1700, 900, 2000, 2600, 2, false},
    {"c64 square [1000, 2040): folds onto words below 1000", true, 1520, 0, 1000, 2040, 1, true},
    {"c64 product [900, 2040): folds onto words below 900", true, 1500, 1440, 900, 2040, 2, true},
    {"c64 window reaching past the product", true, 300, 200, 450, 560, 1, false},
    {"c64 window above the product: zeros", true, 300, 200, 500, 520, 1, false},
    {"c32 whole product", false, 2000, 1500, 0, 3500, 2, false},
    {"c32 square [2500, 4080): folds onto words below 2500", false, 3290, 0, 2500, 4080, 1, true},
    {"c32 top 30 words of a product", false, 2500, 2100, 4570, 4600, 1, false},
};

TEST(MulDisk, ProductsEqualGmpOnMemoryFiles) {
    qm_mem_sfd dev;
    dev.set_min_io(MiB);
    for (const auto& c : product_cases)
        for (shape sh : {shape::random, shape::ones, shape::alternating})
            check(&dev, c, sh, &dev);
    EXPECT_EQ(dev.get_disk_usage(), 0u);
}

// A buffer below what the engine's smallest plan needs throws before any file
// is made or any word read or written: the 1,020 x 1,020-word product with
// a 64 KiB buffer, and with 16 bytes less than the need. The need itself
// serves.
TEST(MulDisk, ShortBufferThrowsBeforeAnyIo) {
    qm_mem_sfd dev;
    dev.set_min_io(MiB);
    qm_MUL_tables* tables = test_kit::tables_for(64 * 4096);
    auto a = test_kit::make_words<u64>(1020, test_kit::fill::random, 1);
    auto b = test_kit::make_words<u64>(1020, test_kit::fill::ones, 2);
    disk_case<u64> x(&dev, a, b, 0, 2040);
    qmf_MULv3_multiplier M;
    select<u64>(&M, 2040, 0, MiB, 1);
    const u64 need = M.tp->memory_bytes;
    ASSERT_EQ(need, 65632u);
    for (u64 bytes : {64 * KiB, need - 16}) {
        SCOPED_TRACE(bytes);
        test_kit::guarded<u64> buffer(need / 8);
        const u64 files = dev.live_file_count(), reads = dev.read_calls, writes = dev.write_calls;
        try {
            x.run(tables, buffer.data(), bytes, 1, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const qm_exception& e) {
            EXPECT_EQ(e.code, 0x10000000);
            EXPECT_STREQ(e.type_name, "Generic Exception");
        }
        EXPECT_EQ(dev.live_file_count(), files);
        EXPECT_EQ(dev.read_calls, reads);
        EXPECT_EQ(dev.write_calls, writes);
        EXPECT_GUARDS(buffer);
    }
    test_kit::guarded<u64> buffer(need / 8);
    EXPECT_EQ(x.run(tables, buffer.data(), need, 1, nullptr), 0);
    EXPECT_EQ(x.window(), gmp_product(a, b));
    EXPECT_GUARDS(buffer);
}

// On RAID-files: RAID 0 of two folders and RAID 3 of three. Products equal
// GMP, and the folders hold no swap file afterwards, also after a product
// that threw.
TEST(MulDisk, ProductsOnRaidFilesLeaveNoFile) {
    temp_folder probe("mul-disk-probe");
    SKIP_WITHOUT_DIRECT_IO(probe.path);
    for (const auto& layout : raid_layouts) {
        SCOPED_TRACE(layout.name);
        raid_device rd(layout, "mul-disk");
        for (const product_case& c : {product_cases[1], product_cases[5], product_cases[9]})
            check(&rd.dev, c, shape::random);
        EXPECT_EQ(rd.files_left(), 0u);
        {
            auto a = test_kit::make_words<u64>(1020, test_kit::fill::random, 1);
            disk_case<u64> x(&rd.dev, a, a, 0, 2040);
            test_kit::guarded<u64> buffer(64 * KiB / 8);
            EXPECT_THROW(
                x.run(test_kit::tables_for(64 * 4096), buffer.data(), 64 * KiB, 1, nullptr),
                qm_exception);
        }
        EXPECT_EQ(rd.files_left(), 0u);
        EXPECT_EQ(rd.dev.get_disk_usage(), 0u);
    }
}

} // namespace
