// Heap: block placement, guard words, split/join accounting, slide, dump,
// and the fatal stops of misuse (in a subprocess).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/capture_console.h"
#include "common/run_process.h"
#include "support/internal/heap_table.h"
#include "support/heap.h"

namespace {

u64 addr(const void* p) {
    return reinterpret_cast<u64>(p);
}

// Each test gets a fresh 1 MiB heap from qm_heap_create, and used() is the span from base to top,
// which includes holes left below the last block.
struct HeapFixture : ::testing::Test {
    qm_heap h;
    void SetUp() override { qm_heap_create(nullptr, &h, 1 << 20); }
    void TearDown() override {
        capture_console quiet; // a failed test may leave blocks behind
        qm_heap_destroy(&h);
    }
    u64 used() const { return static_cast<u64>(h.top - h.base); }
};

// Every live block lies inside [base, top), in address order, without
// overlap, with intact guard words, and the table sits at end - 16 * count.
void expect_consistent(const qm_heap& h) {
    EXPECT_EQ(h.table_limit, h.end - 16 * h.live_count);
    u64 prev = addr(h.base);
    for (u64 i = 0; i < h.live_count; i++) {
        const qm_heap_entry* e = support::heap_entry_at(&h, i);
        // ASSERT rather than EXPECT: once one entry is out of order, the remaining start and end
        // comparisons no longer mean anything.
        ASSERT_GE(e->start, prev) << "entry " << i;
        prev = e->start + e->size;
        // The first word of every block holds the address of the heap that owns it, and that is
        // the guard value checked here.
        EXPECT_EQ(reinterpret_cast<u64*>(e->start)[0], addr(&h));
    }
    // Top must sit exactly at the end of the last entry, so freeing the highest block has to pull
    // top back down.
    EXPECT_EQ(addr(h.top), prev);
    EXPECT_LE(h.top, h.table_limit);
}

TEST_F(HeapFixture, HundredBytesAlignedTo64) {
    void* p = qm_heap_alloc(&h, 100, 64);
    EXPECT_EQ(addr(p) % 64, 0u);
    EXPECT_EQ(used(), 104u + 64 + 40);
    EXPECT_EQ(h.live_count, 1u);
    EXPECT_GE(addr(p), addr(h.base) + 24);
    EXPECT_LE(addr(p) + 104 + 8, addr(h.top));
    qm_free(p);
    EXPECT_EQ(h.top, h.base);
    EXPECT_EQ(h.live_count, 0u);
    EXPECT_EQ(h.peak_count, 1u);
    // peak_top keeps the high-water mark of 208 bytes after the block is freed, and peak_count
    // keeps the count of 1.
    EXPECT_EQ(h.peak_top - h.base, 208);
}

TEST_F(HeapFixture, AlignmentsAndSmallSizes) {
    struct Case {
        u64 bytes, align, block;
    } cases[] = {
        {0, 1, 48}, {1, 8, 56}, {8, 4, 56}, {9, 16, 72}, {100, 64, 208}, {4096, 4096, 8232},
    };
    // Every row follows one pattern: size rounded up to 8, plus the alignment (at least 8), plus
    // 40. For example, 9 bytes at 16 gives 16 + 16 + 40 = 72, and 0 bytes at 1 gives 0 + 8 + 40 =
    // 48.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << "/" << c.align);
        u8* before = h.top;
        u8* p = static_cast<u8*>(qm_heap_alloc(&h, c.bytes, c.align));
        EXPECT_EQ(addr(p) % (c.align < 8 ? 8 : c.align), 0u);
        EXPECT_EQ(static_cast<u64>(h.top - before), c.block);
        std::memset(p, 0xFF, c.bytes); // the whole requested area is usable
        // qm_check_guards ends the process on damaged guards, so simply returning shows that a
        // full write of the requested bytes stays inside the block.
        qm_check_guards(p);
    }
    expect_consistent(h);
}

TEST_F(HeapFixture, FirstFitReusesTheLowestHole) {
    // Each block is 1000 + 8 + 40 = 1048 bytes. Once b and a are freed, the two adjacent holes at
    // base add up to 2096 bytes.
    void* a = qm_heap_alloc(&h, 1000, 8);
    void* b = qm_heap_alloc(&h, 1000, 8);
    void* c = qm_heap_alloc(&h, 1000, 8);
    void* d = qm_heap_alloc(&h, 1000, 8);
    u8* top = h.top;
    qm_free(b);
    qm_free(d); // d was last: top falls back to the end of c
    EXPECT_LT(h.top, top);
    qm_free(a);
    // Too big for the holes below c: appended at top.
    void* big = qm_heap_alloc(&h, 3000, 8);
    EXPECT_GT(addr(big), addr(c));
    // Fits the hole of a and b together: placed at base.
    void* mid = qm_heap_alloc(&h, 1500, 8);
    EXPECT_LT(addr(mid), addr(c));
    // Entry 0 being the block at base shows the table stays sorted by address even when a later
    // allocation lands lower.
    EXPECT_EQ(support::heap_entry_at(&h, 0)->start, addr(h.base));
    EXPECT_EQ(h.live_count, 3u);
    expect_consistent(h);
    qm_free(c);
    qm_free(mid);
    qm_free(big);
    EXPECT_EQ(h.top, h.base);
    // Free space is back to the full heap, so entries no longer live leave no table space counted.
    EXPECT_EQ(qm_heap_free_space(&h), u64{1} << 20);
}

TEST_F(HeapFixture, RandomAllocFreeKeepsContentsAndTable) {
    // A fixed seed makes any failing step reproducible. SCOPED_TRACE reports which step it was.
    std::mt19937_64 rng(20261214);
    struct Live {
        u64* p;
        u64 words;
        u64 tag;
    };
    std::vector<Live> live;
    for (int step = 0; step < 3000; step++) {
        SCOPED_TRACE(step);
        // The loop allocates whenever nothing is live, and otherwise with two chances in three
        // while fewer than 40 blocks are live. It frees a random block in every other case.
        if (live.size() < 40 && (live.empty() || rng() % 3 != 0)) {
            const u64 words = rng() % 300;
            // The alignment is one of 8, 16, 32, 64 or 128.
            const u64 align = u64{8} << (rng() % 5);
            u64* p = static_cast<u64*>(qm_heap_alloc(&h, words * 8, align));
            ASSERT_EQ(addr(p) % align, 0u);
            const u64 tag = rng();
            // Each word holds tag + i, so a block overwritten or moved by another allocation fails
            // the check made just before its free.
            for (u64 i = 0; i < words; i++)
                p[i] = tag + i;
            live.push_back({p, words, tag});
        } else {
            const size_t k = rng() % live.size();
            for (u64 i = 0; i < live[k].words; i++)
                ASSERT_EQ(live[k].p[i], live[k].tag + i);
            qm_free(live[k].p);
            live.erase(live.begin() + static_cast<long>(k));
        }
        ASSERT_EQ(h.live_count, live.size());
    }
    expect_consistent(h);
    for (const Live& l : live) {
        for (u64 i = 0; i < l.words; i++)
            ASSERT_EQ(l.p[i], l.tag + i);
        qm_free(l.p);
    }
    EXPECT_EQ(h.top, h.base);
}

TEST_F(HeapFixture, SentinelAndNullAreIgnored) {
    // A zero-byte request through alloc_or_empty returns the shared sentinel and records no entry,
    // and qm_free accepts both null and the sentinel.
    EXPECT_EQ(qm_heap_alloc_or_empty(&h, 0, 64), qm_heap_empty);
    EXPECT_EQ(h.live_count, 0u);
    qm_free(nullptr);
    qm_free(qm_heap_empty);
    void* p = qm_heap_alloc_or_empty(&h, 1, 8);
    EXPECT_NE(p, qm_heap_empty);
    qm_free_at(&p);
    EXPECT_EQ(h.live_count, 0u);
}

TEST_F(HeapFixture, FreeSpaceCountsTheTable) {
    EXPECT_EQ(qm_heap_free_space(&h), u64{1} << 20);
    void* p = qm_heap_alloc(&h, 1000, 8);
    // A 1000-byte block costs 1048 bytes of heap plus a 16-byte table entry.
    EXPECT_EQ(qm_heap_free_space(&h), (u64{1} << 20) - 1048 - 16);
    qm_free(p);
}

TEST_F(HeapFixture, SplitAndJoinCountBothHalvesAtTheLargerPeak) {
    void* before = qm_heap_alloc(&h, 4000, 8);
    const u64 peak_before = static_cast<u64>(h.peak_top - h.base);
    qm_heap_split(&h, 2);
    ASSERT_NE(h.children, nullptr);
    qm_heap* c = h.children;
    EXPECT_EQ(c[0].end - c[0].base, c[1].end - c[1].base);
    EXPECT_EQ(c[0].parent, &h);
    // Splitting records no peak of its own; the children's use is charged only at the join.
    EXPECT_EQ(h.peak_top - h.base, static_cast<i64>(peak_before)); // children are not peak
    // The halves take all but the reserve: 32 * 2 + 32 bytes of table room.
    EXPECT_LE(qm_heap_free_space(&h), 2 * 32u + 32 + 8 + 16);

    void* a0 = qm_heap_alloc(&c[0], 10000, 8);
    void* a1 = qm_heap_alloc(&c[0], 5000, 64);
    // u0 is child 0's top with both blocks live. It is larger than child 1's single 2048-byte
    // block (2000 + 8 + 40), so u0 is the larger of the two peaks.
    const u64 u0 = static_cast<u64>(c[0].top - c[0].base);
    qm_free(a1);
    void* b0 = qm_heap_alloc(&c[1], 2000, 8);
    qm_free(a0);
    qm_free(b0);
    // Survives the join; low in the first child, so it does not lift the
    // parent's top above the modelled peak.
    void* kept = qm_heap_alloc(&c[0], 300, 8);
    std::memset(kept, 0x5A, 300);
    u8* const saved = h.saved_top;

    qm_heap_join(&h);
    EXPECT_EQ(h.children, nullptr);
    // The join charges both halves at the larger peak: the top saved at the split plus twice u0.
    EXPECT_EQ(h.peak_top, saved + 2 * u0);
    // The surviving child block now belongs to the parent.
    EXPECT_EQ(h.live_count, 2u);
    expect_consistent(h);
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(static_cast<u8*>(kept)[i], 0x5A);
    qm_free(kept);
    qm_free(before);
    EXPECT_EQ(h.live_count, 0u);
    EXPECT_EQ(h.top, h.base);
}

TEST_F(HeapFixture, NestedSplits) {
    // The nested split and join show that a block made in a grandchild passes through two joins
    // into the top heap.
    qm_heap_split(&h, 0);
    qm_heap* c = h.children;
    qm_heap_split(&c[1], 0);
    void* deep = qm_heap_alloc(&c[1].children[0], 1000, 8);
    qm_heap_join(&c[1]);
    qm_heap_join(&h);
    EXPECT_EQ(h.live_count, 1u);
    // After the joins, the block's guard word names the top heap and no longer the grandchild it
    // was made in.
    EXPECT_EQ(reinterpret_cast<u64*>(support::heap_entry_at(&h, 0)->start)[0], addr(&h));
    qm_free(deep);
    EXPECT_EQ(h.live_count, 0u);
}

TEST_F(HeapFixture, SlideDownMovesTheBlockIntoTheHole) {
    void* a = qm_heap_alloc(&h, 1000, 8);
    u64* b = static_cast<u64*>(qm_heap_alloc(&h, 800, 256));
    for (u64 i = 0; i < 100; i++)
        b[i] = i * 7 + 1;
    // Freeing a leaves a hole below b that sliding can move b into.
    qm_free(a);
    u64* moved = static_cast<u64*>(qm_heap_slide_down(b, 256));
    EXPECT_LT(moved, b);
    // The move keeps b's 256-byte alignment, so it shifts by a whole multiple of 256 and lands
    // less than 256 bytes above base.
    EXPECT_EQ((addr(b) - addr(moved)) % 256, 0u);
    EXPECT_EQ(addr(moved) % 256, 0u);
    EXPECT_LT(support::heap_entry_at(&h, 0)->start - addr(h.base), 256u);
    for (u64 i = 0; i < 100; i++)
        ASSERT_EQ(moved[i], i * 7 + 1);
    expect_consistent(h);
    // Nothing below it any more: it stays.
    EXPECT_EQ(qm_heap_slide_down(moved, 256), moved);
    qm_free(moved);
    EXPECT_EQ(h.live_count, 0u);

    void* m = qm_heap_alloc(nullptr, 64, 8); // malloc blocks do not move
    EXPECT_EQ(qm_heap_slide_down(m, 8), m);
    qm_free(m);
}

TEST(Heap, MallocBlocksCarryGuardsToo) {
    // With a null heap the block comes from malloc, but it still honours the alignment and carries
    // guards that qm_check_guards checks.
    u8* p = static_cast<u8*>(qm_heap_alloc(nullptr, 100, 128));
    EXPECT_EQ(addr(p) % 128, 0u);
    std::memset(p, 0xEE, 100);
    qm_check_guards(p);
    qm_free(p);
}

TEST(Heap, DestroyReportsALeakOnlyForATopLevelHeap) {
    capture_console c;
    qm_heap h;
    qm_heap_create(nullptr, &h, 4096);
    qm_heap_split(&h, 0);
    qm_heap_alloc(&h.children[0], 64, 8);
    // Children are destroyed first and silently, even with a block left in one; only destroying
    // the top-level heap reports the leak.
    qm_heap_destroy(&h.children[0]); // a child: no message
    qm_heap_destroy(&h.children[1]);
    EXPECT_EQ(c.text(), "");
    qm_heap_destroy(&h);
    EXPECT_EQ(c.text(), "Memory leak detected\n");
    c.clear();
    qm_heap clean;
    qm_heap_create(nullptr, &clean, 4096);
    qm_free(qm_heap_alloc(&clean, 10, 8));
    qm_heap_destroy(&clean);
    // Destroying a null heap prints nothing.
    qm_heap_destroy(nullptr);
    EXPECT_EQ(c.text(), "");
}

TEST(Heap, NewHeapIsZeroFilled) {
    qm_heap h;
    qm_heap_create(nullptr, &h, 1001);
    // A size of 1001 is rounded up to 1008, a multiple of 8, and every byte starts out zero.
    EXPECT_EQ(h.end - h.base, 1008);
    for (u8* p = h.base; p < h.end; p++)
        ASSERT_EQ(*p, 0);
    qm_heap_destroy(&h);
}

TEST(Heap, HeapOnCallerMemory) {
    alignas(8) static u8 area[4100];
    qm_heap h;
    qm_heap_init(&h, area, 4100);
    // On caller memory the size is rounded down, so 4100 gives 4096 usable bytes.
    EXPECT_EQ(h.end - h.base, 4096);
    void* p = qm_heap_alloc(&h, 100, 32);
    EXPECT_GE(addr(p), addr(area));
    EXPECT_LT(addr(p), addr(area) + 4096);
    qm_free(p);
    qm_heap_destroy(&h); // the memory stays with its owner
    area[0] = 1;
}

TEST(Heap, DumpShowsBlocksHolesAndFragmentation) {
    capture_console c;
    qm_heap h;
    qm_heap_create(nullptr, &h, 1 << 16);
    void* a = qm_heap_alloc(&h, 100, 64);
    void* b = qm_heap_alloc(&h, 2000, 8);
    // Freeing a leaves a 208-byte hole below b's 2048-byte block. Current usage is 208 + 2048 =
    // 2256 because top still sits at b's end, and that hole is the reported fragmentation.
    qm_free(a);
    qm_heap_dump(&h);
    const std::string t = c.text();
    for (const char* line :
         {"Heap Table Dump:\n", "Total Size          : 65,536\n", "Active Allocations  : 1\n",
          "Peak Allocations    : 2\n", "Current Usage       : 2,256\n",
          "Peak Heap Usage     : 2,256\n", "Free Space:   ( 208 )\n", "   ( 2,048 )\n",
          "Fragmentation       : 208\n\n"}) {
        EXPECT_NE(t.find(line), std::string::npos) << line << "\nin:\n" << t;
    }
    qm_free(b);
    c.clear();
    qm_heap_dump(&h);
    // Once every block is gone, the dump reports that no allocations are active.
    EXPECT_NE(c.text().find("No Active Allocations\n\n"), std::string::npos);
    c.clear();
    qm_heap_dump(nullptr);
    EXPECT_EQ(c.text(), "Heap Table Dump:\nHeap is NULL\n\n");
    qm_heap_destroy(&h);
}

TEST(Heap, AlignedMallocAlignsAndReleases) {
    for (u64 align : {0, 1, 8, 16, 32, 64, 128}) {
        for (u64 bytes : {0, 1, 7, 1000}) {
            u8* p = static_cast<u8*>(qm_aligned_malloc(bytes, align));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(addr(p) % (align < 8 ? 8 : align), 0u);
            std::memset(p, 1, bytes);
            qm_aligned_free(p);
        }
    }
    // A size near the top of the u64 range returns null instead of stopping the process.
    EXPECT_EQ(qm_aligned_malloc(UINT64_MAX - 10, 64), nullptr);
    qm_aligned_free(nullptr);
}

// Misuse and exhaustion end the process with status 1 and a clear message.
TEST(HeapFatal, GuardDamageAndAllocationFailuresStop) {
    // Each case names a mode of the probe program run in a child process, together with the text
    // its fatal stop must print. The heap_underrun case expects an assertion-failure text, while
    // its malloc twin expects the under-run message.
    const fatal_stop_case cases[] = {
        {"heap_overrun", "An array over-run has been detected."},
        {"heap_overrun_malloc", "An array over-run has been detected."},
        {"heap_underrun", "\n\n2\n\nFATAL ERROR: Assertion Failure"},
        {"heap_underrun_malloc", "An array under-run has been detected."},
        {"heap_check_overrun", "An array over-run has been detected."},
        {"heap_huge_bytes", "Memory Allocation Failure."},
        {"heap_huge_bytes_malloc", "Memory Allocation Failure."},
        {"heap_huge_align", "Memory Allocation Failure."},
        {"heap_huge_align_malloc", "Memory Allocation Failure."},
        {"heap_near_wrap", "Memory Allocation Failure."},
        {"heap_near_wrap_malloc", "Memory Allocation Failure."},
        {"heap_full", "Memory Allocation Failure."},
        {"heap_no_table_room", "Memory Allocation Failure."},
        {"heap_init_misaligned", "Alignment Error"},
        // A block freed twice has intact guards; the table must not lose a
        // neighbour's entry or underflow.
        {"heap_double_free", "A block that is not allocated has been freed (freed twice?)."},
        {"heap_double_free_last", "A block that is not allocated has been freed (freed twice?)."},
        {"aligned_malloc_256", "Invalid Function Parameters:"},
    };
    expect_fatal_stops("tests/support/support_probe", cases);
}

} // namespace
