// The disk-backed HNT object over in-memory swap files: its plan and sizes,
// products and squares against GMP and the in-memory object across one- and
// multi-pass plans and thread counts, the buffer checks, the transform file
// reused in place, windows, the failed output check and the swap-mode
// estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "../arith/window_check.h"
#include "../common/capture_console.h"
#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "disk_harness.h"
#include "support/exception.h"
#include "support/mem_swap_file.h"
#include "support/status.h"
#include "support/thread.h"

namespace {

using window_check::make;
using window_check::shape;
using window_check::window_error;

TEST(hnt_disk_tp, build_for_size_example) {
    qmf_HNT_tp tp;
    tp.build_for_size(u64(1) << 30, u64(1) << 30, 65536, 4, nullptr);
    EXPECT_EQ(tp.s, 14u);
    EXPECT_EQ(tp.m, 34);
    EXPECT_EQ(tp.E, 4352u);
    EXPECT_EQ(tp.inner_levels, 12u); // 13 was lowered to s - 2, so 13 gave up
    EXPECT_EQ(tp.max_pass_levels, 9u);
    EXPECT_EQ(tp.passes, 1);
    EXPECT_EQ(tp.pass_levels, 2u);
    EXPECT_EQ(tp.thread_levels, 2u);
    EXPECT_EQ(tp.memory_bytes, 286142512u);
    EXPECT_EQ(tp.file_bytes, 297836720u);
    EXPECT_EQ(tp.min_io, 65536u);
    EXPECT_TRUE(tp.memory_bytes >= tp.forward_need() && tp.memory_bytes >= tp.pointwise_need() &&
                tp.memory_bytes >= tp.inverse_need());
    // A budget below the L = 5 plan still gets the smallest plan, L = 4.
    qmf_HNT_tp small;
    small.build_for_size(u64(1) << 30, 1, 65536, 4, nullptr);
    EXPECT_EQ(small.inner_levels, 4u);
    EXPECT_EQ(small.passes, 3); // outer 10 in passes of at most 4 levels
}

// Sizes served by rows of s = 3 take the first row of s >= 4 that a size
// enlarged by sixteenths reaches; sizes below 16 bits, where a sixteenth is
// zero, must get there too.
TEST(hnt_disk_tp, small_rows_are_enlarged) {
    for (u64 bits : {0ull, 1ull, 15ull, 16ull, 4864ull, 100000ull, 417536ull}) {
        qmf_HNT_tp tp;
        tp.build_for_size(bits, u64(1) << 30, 65536, 2, nullptr);
        EXPECT_GE(tp.s, 4u) << bits;
        EXPECT_GE(tp.capacity, bits) << bits;
        EXPECT_LE(tp.inner_levels, tp.s - 2) << bits;
    }
    qmf_HNT_tp tp;
    tp.build_for_size(0, u64(1) << 30, 65536, 2, nullptr);
    EXPECT_EQ(tp.s, 4u); // (4, 192), reached between 4,865 and 5,632 bits
    EXPECT_EQ(tp.m, 192);
}

TEST(hnt_disk_tp, pass_plans) {
    struct {
        u32 s;
        i32 m;
        u32 L;
        u64 min_io, threads;
        u32 inner, max_pass, pass_levels, thread_levels;
        i32 passes;
    } cases[] = {
        // outer 9 with passes of at most 4 levels: 3, then 3 and 3
        {14, 1, 5, u64(1) << 40, 1, 5, 4, 3, 0, 3},
        // a minimum I/O size reached at once keeps every level for a pass
        // (thread levels at most L - pass_levels)
        {14, 1, 5, 1, 8, 5, 5, 4, 1, 2},
        // L >= s - 1 is lowered to s - 2; runs of 2^3 elements reach min_io;
        // thread levels at most L/2
        {10, 32, 9, 4096, 16, 8, 5, 2, 4, 1},
        // rows of s = 3 (memory estimates only): one inner level, a first
        // pass of two, and no room for thread levels
        {3, 640, 4, 65536, 8, 1, 1, 2, 0, 2},
        {4, 192, 4, 65536, 8, 2, 2, 2, 0, 1},
    };
    for (const auto& c : cases) {
        qmf_HNT_tp tp(c.s, c.m, c.L, c.min_io, c.threads);
        SCOPED_TRACE(testing::Message() << "(" << c.s << ", " << c.m << ") L " << c.L);
        EXPECT_EQ(tp.inner_levels, c.inner);
        EXPECT_EQ(tp.max_pass_levels, c.max_pass);
        EXPECT_EQ(tp.pass_levels, c.pass_levels);
        EXPECT_EQ(tp.thread_levels, c.thread_levels);
        EXPECT_EQ(tp.passes, c.passes);
        EXPECT_EQ(tp.butterfly_bytes, ((8 * (tp.E + 1) << tp.thread_levels) + 15) & ~u64(15));
    }
}

// Whole and windowed squares and products through the interface's
// operations, equal to GMP and to the in-memory object of the same row, with
// a buffer of exactly the size the object asks for.
TEST(hnt_disk_tp, products_equal_gmp_and_memory) {
    struct product_case {
        const char* name;
        u32 s;
        i32 m;
        u32 L;
        u64 min_io, threads;
        i32 passes;
        u64 na, nb; // nb = 0: square
        u64 lo, hi; // hi = 0: the whole product
    } cases[] = {
        {"E=12 (Karatsuba, square scratch above product's), two passes", 9, 3, 4, 1 << 20, 1, 2,
         1280, 0, 0, 0},
        {"E=12, two passes, 4 threads", 9, 3, 4, 1 << 20, 4, 2, 1200, 1100, 0, 0},
        {"(4, 192), E=24, the smallest row", 4, 192, 5, 65536, 2, 1, 88, 0, 0, 0},
        {"(4, 192) product", 4, 192, 5, 65536, 1, 1, 90, 86, 0, 0},
        {"E=256 (element FFT), two passes, 4 threads", 10, 32, 4, 1 << 20, 4, 2, 65000, 65000, 0,
         0},
        {"E=256, one pass", 10, 32, 8, 4096, 2, 1, 65024, 0, 0, 0},
        {"E=256, window inside the product", 10, 32, 4, 1 << 20, 1, 2, 60000, 50000, 30011, 97777},
        {"E=256, square window from above the operand", 10, 32, 8, 4096, 4, 1, 40000, 0, 41234,
         80000},
        {"E=128, three passes, 1 thread", 14, 1, 5, u64(1) << 40, 1, 3, 500000, 480000, 0, 0},
        {"E=128, three passes, 4 threads", 14, 1, 5, u64(1) << 40, 4, 3, 516096, 0, 0, 0},
    };
    run_tables rt(u64(1) << 26);
    qm_mem_sfd device;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmf_HNT_tp tp(c.s, c.m, c.L, c.min_io, c.threads);
        tp.tables = &rt.tables;
        ASSERT_EQ(tp.passes, c.passes);
        auto A = test_kit::make_words<u32>(c.na, test_kit::fill::random, c.na);
        auto B = test_kit::make_words<u32>(c.nb, test_kit::fill::random, c.nb + 7);
        const std::vector<u32>* pb = c.nb ? &B : nullptr;
        const u64 hi = c.hi ? c.hi : c.na + (c.nb ? c.nb : c.na);
        auto got = disk_product(&device, tp, tp.memory_bytes, A, pb, c.lo, hi);
        auto want = memory_product(tp, c.threads, A, pb, c.lo, hi);
        EXPECT_EQ(got, want);
        if (c.lo == 0) {
            EXPECT_EQ(got, gmp_product(A, pb, 0, hi));
        }
        EXPECT_EQ(device.live_file_count(), 0u);
        EXPECT_FALSE(device.file_exists(L"qzr_Ta.sf"));
        EXPECT_FALSE(device.file_exists(L"qzr_Tb.sf"));
    }
}

// Operand shapes that stress the carries between points, chunks and rows
// (all ones, a single top bit, sparse words), across a two-pass plan.
TEST(hnt_disk_tp, carry_shapes) {
    qm_mem_sfd device;
    qmf_HNT_tp tp(9, 3, 4, 1 << 20, 4);
    for (auto f : test_kit::all_fills) {
        auto A = test_kit::make_words<u32>(1280, f, 11);
        auto B = test_kit::make_words<u32>(1270, f, 12);
        SCOPED_TRACE(test_kit::describe(f, 11));
        EXPECT_EQ(disk_product(&device, tp, tp.memory_bytes, A, nullptr, 0, 2560),
                  gmp_product(A, nullptr, 0, 2560));
        EXPECT_EQ(disk_product(&device, tp, tp.memory_bytes, A, &B, 0, 2550),
                  gmp_product(A, &B, 0, 2550));
    }
}

// The last inverse pass chains the points of each of its 2^pass_levels rows
// through the row's carry slot and adds the carried part of each row's last
// point at the next row's first word afterwards. Windows start at every word
// around the ends of that part: just below a row boundary, just above it (the
// part cut at the window) and where the part's last word lies under the
// window. The window is exact or one unit short, and short only when the
// exact word under it is almost zero (under two units): that word is formed
// too, so only what lies below it is left out. Cutting the part at the window
// itself lost its carry whatever lay below.
TEST(hnt_disk_tp, windows_across_row_boundaries) {
    struct plan {
        u32 s;
        i32 m;
        u32 L;
        u64 min_io, threads;
    } plans[] = {
        {9, 3, 4, 1 << 20, 4},   // E = 12, 4 rows, carried parts of 7 words
        {10, 32, 4, 1 << 20, 4}, // E = 256, 8 rows, 129 words, rows stored on two threads
    };
    run_tables rt(u64(1) << 23);
    qm_mem_sfd device;
    for (const auto& p : plans) {
        qmf_HNT_tp tp(p.s, p.m, p.L, p.min_io, p.threads);
        tp.tables = &rt.tables;
        const u64 na = tp.capacity / 64 - 3, nb = na - 5, n = na + nb, width = 4;
        const u64 row = (tp.P << tp.s) >> tp.pass_levels, carried = tp.E - tp.P;
        sf_holder A(&device, 4 * na, L"a.sf"), B(&device, 4 * nb, L"b.sf");
        sf_holder T1(&device, tp.file_bytes, L"t1.sf"), T2(&device, tp.file_bytes, L"t2.sf");
        sf_holder R(&device, 4 * width, L"r.sf");
        test_kit::guarded<u64> buffer(tp.memory_bytes / 8);
        for (shape sh : {shape::random, shape::alternating, shape::ones, shape::ones_gap}) {
            auto a = make<u32>(na, sh, 3);
            auto b = make<u32>(nb, sh == shape::random ? sh : shape::ones, 4);
            const auto exact = gmp_product(a, b);
            put_words(A.f, 0, a);
            put_words(B.f, 0, b);
            tp.forward_c32(T1.f, 0, A.f, 0, na, buffer.data(), tp.memory_bytes, nullptr);
            tp.forward_c32(T2.f, 0, B.f, 0, nb, buffer.data(), tp.memory_bytes, nullptr);
            tp.pointwise_mul(T1.f, 0, T2.f, 0, buffer.data(), tp.memory_bytes, nullptr);
            const auto t = get_words(T1.f, 0, (tp.element_bytes << tp.s) / 4);
            std::vector<u64> starts;
            for (u64 w = row; w + carried + 2 + width <= n; w += row) {
                for (u64 lo = w - 2; lo <= w + 4; ++lo)
                    starts.push_back(lo);
                for (u64 lo = w + carried - 2; lo <= w + carried + 2; ++lo)
                    starts.push_back(lo);
            }
            for (u64 lo : starts) {
                put_words(T2.f, 0, t); // the inverse overwrites its transform
                tp.inverse_c32(T2.f, 0, R.f, 0, lo, lo + width, buffer.data(), tp.memory_bytes,
                               nullptr);
                const auto got = get_words(R.f, 0, width);
                const int e = window_error(exact, lo, lo + width, got.data());
                SCOPED_TRACE(testing::Message()
                             << "(" << tp.s << ", " << tp.m << ") " << na << "x" << nb << " [" << lo
                             << ", " << lo + width << ") " << window_check::describe(sh, 3));
                EXPECT_TRUE(e == 0 || e == 1) << "error " << e;
                if (e == 1) {
                    EXPECT_LT(exact[lo - 1], 2u);
                }
            }
        }
        EXPECT_GUARDS(buffer);
    }
}

// When no thread can be started, the worker and every split run inline in
// the calling thread, with the same product.
TEST(hnt_disk_tp, threads_that_cannot_start_run_inline) {
    capture_console console; // the start failures print warnings
    qm_mem_sfd device;
    qmf_HNT_tp tp(9, 3, 4, 1 << 20, 4);
    auto A = test_kit::make_words<u32>(1200, test_kit::fill::random, 21);
    auto B = test_kit::make_words<u32>(1300, test_kit::fill::random, 22);
    qm_thread_set_fail_creation(true);
    auto got = disk_product(&device, tp, tp.memory_bytes, A, &B, 0, 2500);
    qm_thread_set_fail_creation(false);
    EXPECT_EQ(got, gmp_product(A, &B, 0, 2500));
    EXPECT_NE(console.text().find("Warning: Unable to create thread."), std::string::npos);
}

// The steps one by one on files of a device that counts its requests: a
// transform stays where it was put, a square may go to another file (its
// source is then only read) or back onto itself, the second transform of a
// product is only read, and every operation accepts a buffer of exactly its
// need (rounded down to 16 bytes) and refuses 16 bytes less before it reads
// or writes anything.
struct steps {
    run_tables rt{u64(1) << 23};
    qm_mem_sfd device;
    qmf_HNT_tp tp{10, 32, 4, 1 << 20, 4};
    u64 tbytes;
    sf_holder A, B, T1, T2, R;
    steps()
        : tbytes(tp.element_bytes << tp.s), A(&device, 4 * 60000 + 100, L"a.sf"),
          B(&device, 4 * 60000 + 100, L"b.sf"), T1(&device, tp.file_bytes + 64, L"t1.sf"),
          T2(&device, tp.file_bytes + 64, L"t2.sf"), R(&device, 4 * 130048 + 100, L"r.sf") {
        tp.tables = &rt.tables;
    }
    std::vector<u32> transform(qm_SFP_sf* T, u64 off) { return get_words(T, off, tbytes / 4); }
    // Runs op with a guarded buffer of `bytes` bytes.
    template <class Op> void run(u64 bytes, Op op) {
        test_kit::guarded<u64> buffer((bytes + 7) / 8);
        op(buffer.data(), bytes);
        EXPECT_GUARDS(buffer);
    }
    // op with need - 16 bytes throws the buffer code and moves nothing; with
    // need + 15 (rounded down: need) it runs.
    template <class Op> void checked(u64 need, Op op) {
        const u64 reads = device.read_calls, writes = device.write_calls;
        try {
            run(need - 16, op);
            ADD_FAILURE() << "a buffer 16 bytes short was accepted";
        } catch (const qm_exception& e) {
            EXPECT_EQ(e.code, 0x10000000);
            EXPECT_STREQ(e.type_name, "Generic Exception");
        }
        EXPECT_EQ(device.read_calls, reads);
        EXPECT_EQ(device.write_calls, writes);
        run(need + 15, op);
    }
};

TEST(hnt_disk_tp, steps_buffers_and_aliasing) {
    steps x;
    const qmf_HNT_tp& tp = x.tp;
    auto a = test_kit::make_words<u32>(60000, test_kit::fill::random, 5);
    auto b = test_kit::make_words<u32>(59000, test_kit::fill::random, 6);
    put_words(x.A.f, 20, a);
    put_words(x.B.f, 44, b);
    // Square from T1 at 16 into T2 at 48: T1 is only read.
    x.checked(tp.forward_need(), [&](void* buf, u64 n) {
        tp.forward_c32(x.T1.f, 16, x.A.f, 20, a.size(), buf, n, nullptr);
    });
    const auto t1 = x.transform(x.T1.f, 16);
    x.checked(tp.pointwise_need(),
              [&](void* buf, u64 n) { tp.pointwise_sqr(x.T2.f, 48, x.T1.f, 16, buf, n, nullptr); });
    EXPECT_EQ(x.transform(x.T1.f, 16), t1);
    x.checked(tp.inverse_need(), [&](void* buf, u64 n) {
        tp.inverse_c32(x.T2.f, 48, x.R.f, 8, 0, 120000, buf, n, nullptr);
    });
    EXPECT_EQ(get_words(x.R.f, 8, 120000), gmp_product(a, nullptr, 0, 120000));
    // The same square in place (D = S, same file and offset).
    x.run(tp.memory_bytes, [&](void* buf, u64 n) {
        tp.pointwise_sqr(x.T1.f, 16, x.T1.f, 16, buf, n, nullptr);
        tp.inverse_c32(x.T1.f, 16, x.R.f, 4, 0, 120000, buf, n, nullptr);
    });
    EXPECT_EQ(get_words(x.R.f, 4, 120000), gmp_product(a, nullptr, 0, 120000));
    // A product: T1 := T1 * T2, T2 only read; then the window [lo, hi).
    x.run(tp.memory_bytes, [&](void* buf, u64 n) {
        tp.forward_c32(x.T1.f, 0, x.A.f, 20, a.size(), buf, n, nullptr);
        tp.forward_c32(x.T2.f, 32, x.B.f, 44, b.size(), buf, n, nullptr);
    });
    const auto t2 = x.transform(x.T2.f, 32);
    x.checked(tp.pointwise_need(),
              [&](void* buf, u64 n) { tp.pointwise_mul(x.T1.f, 0, x.T2.f, 32, buf, n, nullptr); });
    EXPECT_EQ(x.transform(x.T2.f, 32), t2);
    x.run(tp.memory_bytes, [&](void* buf, u64 n) {
        tp.inverse_c32(x.T1.f, 0, x.R.f, 0, 0, a.size() + b.size(), buf, n, nullptr);
    });
    EXPECT_EQ(get_words(x.R.f, 0, a.size() + b.size()), gmp_product(a, &b, 0, a.size() + b.size()));
}

// An empty window still runs the inverse over the transform file but writes
// no product word, wherever it lies: also just above a row boundary (every
// 16,256 words here), where the carried part added to the word under the
// window carries out of it for random operands.
TEST(hnt_disk_tp, empty_window_writes_nothing) {
    steps x;
    const qmf_HNT_tp& tp = x.tp;
    const std::vector<u32> pattern(130048 + 8, 0x5A5A5A5Au);
    for (auto f : {test_kit::fill::ones, test_kit::fill::random}) {
        auto a = test_kit::make_words<u32>(60000, f, 5);
        put_words(x.A.f, 0, a);
        for (u64 lo : {0ull, 1000ull, 16257ull, 81281ull, 120000ull, 130048ull}) {
            SCOPED_TRACE(testing::Message() << "lo " << lo << " " << test_kit::describe(f, 5));
            put_words(x.R.f, 0, pattern);
            x.run(tp.memory_bytes, [&](void* buf, u64 n) {
                tp.forward_c32(x.T1.f, 0, x.A.f, 0, a.size(), buf, n, nullptr);
                tp.pointwise_sqr(x.T1.f, 0, x.T1.f, 0, buf, n, nullptr);
                const u64 reads = x.device.read_calls;
                tp.inverse_c32(x.T1.f, 0, x.R.f, 0, lo, lo, buf, n, nullptr);
                EXPECT_GT(x.device.read_calls, reads);
            });
            EXPECT_EQ(get_words(x.R.f, 0, pattern.size()), pattern);
        }
    }
}

// A transform that no product can have (random elements) fails the output
// check of its points: code 1 once the window has been written.
TEST(hnt_disk_tp, corrupted_transform_fails_the_check) {
    steps x;
    const qmf_HNT_tp& tp = x.tp;
    std::vector<u32> junk = test_kit::make_words<u32>(x.tbytes / 4, test_kit::fill::random, 9);
    for (u64 e = 0; e < (u64(1) << tp.s); ++e)
        junk[e * tp.stride + tp.E] = 0; // normalized elements, far from any product's
    put_words(x.T1.f, 0, junk);
    const std::vector<u32> pattern(1000, 0x5A5A5A5Au);
    put_words(x.R.f, 0, pattern);
    try {
        x.run(tp.memory_bytes, [&](void* buf, u64 n) {
            tp.inverse_c32(x.T1.f, 0, x.R.f, 0, 0, 1000, buf, n, nullptr);
        });
        ADD_FAILURE() << "no exception";
    } catch (const qm_exception& e) {
        EXPECT_EQ(e.code, 1);
        EXPECT_STREQ(e.type_name, "Generic Exception");
    }
    EXPECT_NE(get_words(x.R.f, 0, 1000), pattern);
}

// The status line while a product runs: the interface's step label, the
// object's label with its pass count, the chunk progress; all of it gone
// afterwards.
TEST(hnt_disk_tp, status_labels) {
    capture_console console;
    qm_status status(true, 200, 0.0);
    qm_mem_sfd device;
    qmf_HNT_tp tp(9, 3, 4, 1 << 20, 1);
    auto a = test_kit::make_words<u32>(1000, test_kit::fill::random, 3);
    disk_product(&device, tp, tp.memory_bytes, a, nullptr, 0, 2000, &status);
    const std::string text = console.text();
    for (const char* label : {"SF-HNT-2F: ( 0 / 4 )", "SP-HNT-PS: ( 0 / ",
                              "SI-HNT-2I: ", "( 4 / 4 )", "( 0 / 4 )( 3 / 4 )"})
        EXPECT_NE(text.find(label), std::string::npos) << label;
    EXPECT_TRUE(status.segments.empty());
}

// The swap-mode estimate of the front-end is the disk HNT's below 2^38 bits,
// and an object built for a size with that budget fits it.
TEST(hnt_disk_tp, swap_mode_estimate) {
    for (u64 bits : {u64(2097216), u64(1) << 30, u64(274877906943)}) {
        for (u64 threads : {1u, 8u}) {
            u64 disk = 0, memory = 0, file = 0, buffer = 0;
            EXPECT_EQ(qmf_mul_memory(bits, u64(1) << 20, threads, &disk, &memory), 0);
            qm_HNT_disk_memory(&file, &buffer, bits, u64(1) << 20, threads);
            EXPECT_EQ(disk, file);
            EXPECT_EQ(memory, buffer);
            qmf_HNT_tp tp;
            tp.build_for_size(bits, memory, u64(1) << 20, threads, nullptr);
            EXPECT_LE(tp.memory_bytes, memory) << bits;
            EXPECT_LE(2 * tp.file_bytes, disk) << bits;
            EXPECT_GE(tp.capacity, bits);
        }
    }
    u64 m = 0, d = 0;
    qmf_mul_memory_or_fail(u64(1) << 24, 65536, 2, &m, &d);
    EXPECT_GT(m, 0u);
    EXPECT_GT(d, 0u);
    try {
        u64 file, buffer;
        qm_HNT_disk_memory(&file, &buffer, 8795824586753ull, 65536, 1);
        ADD_FAILURE() << "no exception beyond table B";
    } catch (const qm_exception& e) {
        EXPECT_EQ(e.code, -4);
    }
    // From 2^38 bits the disk VST's scan joins in: each figure is the larger.
    u64 disk = 0, memory = 0, vst_disk = 0, vst_memory = 0, hnt_disk = 0, hnt_memory = 0;
    qmf_mul_memory(u64(1) << 38, 65536, 1, &disk, &memory);
    qmf_VST_memory_scan(&vst_disk, &vst_memory, u64(1) << 38, 65536, 1);
    qm_HNT_disk_memory(&hnt_disk, &hnt_memory, u64(1) << 38, 65536, 1);
    EXPECT_EQ(disk, std::max(vst_disk, hnt_disk));
    EXPECT_EQ(memory, std::max(vst_memory, hnt_memory));
    EXPECT_GT(vst_disk, 0u);
}

} // namespace
