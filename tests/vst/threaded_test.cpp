// The threaded passes: any thread count gives the same product words (also
// when no thread can be created, and when the transforms of one product were
// made with different counts); the row drivers on one or two rows shared by
// two or three threads, split and unsplit, against the row kernels on one
// thread; a corrupted transform fails the redundancy check.
#include <gtest/gtest.h>

#include <cstring>

#include "common/capture_console.h"
#include "naive_transform.h"
#include "object_harness.h"
#include "support/exception.h"
#include "support/thread.h"
#include "vst/threaded.h"
#include "vst_kernels/kernels.h"
#include "vst_kernels/transforms.h"

namespace {

using namespace vt;
using test_kit::fill;

// Row 18 (4, 11, 5, 4): 32 rows of 64 blocks at 8 threads and more, so the
// odd counts split rows unevenly; row 21 (8, 10, 3, 5) has 8 primes.
TEST(VstThreads, EveryThreadCountGivesTheSameWords) {
    for (u64 row : {18u, 21u}) {
        vst_object one(row, 1);
        const u64 n = half_capacity_words<u64>(*one.tp);
        const auto a = test_kit::make_words<u64>(n, fill::random, row);
        const auto b = test_kit::make_words<u64>(n - 5, fill::ones, row + 1);
        const auto want = gmp_product(a, b);
        for (u64 threads : {1u, 2u, 3u, 5u, 8u, 19u}) {
            vst_object o(row, threads);
            SCOPED_TRACE(describe(*o.tp));
            EXPECT_EQ(o->threads, threads);
            std::string guards;
            EXPECT_EQ(object_product<u64>(*o.tp, a, &b, 0, want.size(), guards), want);
            EXPECT_EQ(guards, "");
        }
        // No thread can be created: every part runs inline after its warning.
        vst_object o(row, 8);
        std::string guards, text;
        std::vector<u64> got;
        {
            capture_console console;
            qm_thread_set_fail_creation(true);
            got = object_product<u64>(*o.tp, a, &b, 0, want.size(), guards);
            qm_thread_set_fail_creation(false);
            text = console.text();
        }
        EXPECT_EQ(got, want);
        EXPECT_NE(text.find("Warning: Unable to create thread."), std::string::npos);
    }
}

// Transforms of one parameter set made with different thread counts combine:
// a product may take its operands' transforms from objects of other counts.
TEST(VstThreads, TransformsOfDifferentThreadCountsCombine) {
    vst_object t19(18, 19), t1(18, 1), t5(18, 5);
    ASSERT_TRUE(t19->same_params(*t1.tp));
    const u64 n = half_capacity_words<u32>(*t1.tp);
    const auto a = test_kit::make_words<u32>(n, fill::random, 3);
    const auto b = test_kit::make_words<u32>(n, fill::random, 4);
    const auto want = gmp_product(a, b);
    const u64 scratch = std::max({t19->scratch_bytes, t1->scratch_bytes, t5->scratch_bytes});
    aligned_guarded<u8> TA(t1->transform_bytes), TB(t1->transform_bytes), S(scratch);
    aligned_guarded<u32> out(want.size());
    t19->forward_c32(TA.data(), a.data(), a.size(), S.data());
    t1->forward_c32(TB.data(), b.data(), b.size(), S.data());
    t5->mul_inverse_c32(TA.data(), TB.data(), out.data(), 0, want.size(), S.data());
    EXPECT_EQ(out.words(), want);
    EXPECT_EQ(TA.guards() + TB.guards() + S.guards() + out.guards(), "");
}

// One or two rows shared by two or three threads, forward then square,
// against the row kernels on one thread, and mixed with them (the kernels'
// forward, the drivers' square): rows longer than the tables (the sk-51
// block: cutoff level 4 with 4 primes, 3 with 8) are split into columns and
// sub-rows exactly as the kernels split them, rows within the tables (the
// sk-76 block) or the cache level stay whole. The gaps between packed
// elements stay untouched.
TEST(VstThreads, RowDriversOnOneOrTwoRows) {
    static table_block sk51(51);
    struct rows_case {
        bool small_tables;
        int slot;
        u32 L, ck;
        u64 rows, threads;
    };
    const rows_case cases[] = {
        {true, 0, 8, 4, 1, 2},  {true, 0, 9, 4, 1, 3}, {true, 0, 8, 4, 2, 3},
        {true, 5, 7, 3, 2, 2},  {true, 0, 3, 4, 1, 2}, {false, 0, 8, 4, 1, 2},
        {false, 4, 9, 5, 2, 3},
    };
    for (const rows_case& c : cases) {
        const qm_VST::PrimeSet& st =
            (c.small_tables ? sk51.block : run_tables()->vst)->sets[c.slot];
        SCOPED_TRACE(std::string(set_names[c.slot]) + " cutoff " + std::to_string(st.cutoff_level) +
                     " L " + std::to_string(c.L) + " ck " + std::to_string(c.ck) + " rows " +
                     std::to_string(c.rows) + " threads " + std::to_string(c.threads));
        const u64 n = c.rows << c.L;
        packed_buffer mt(st, n), serial(st, n), mixed(st, n);
        std::mt19937_64 rng(c.L * 10 + c.threads);
        doubles e(2 * st.element_vectors);
        for (u64 j = 0; j < n; ++j) {
            fill_element(st, e.data(), rng);
            mt.put(j, e.data());
            serial.put(j, e.data());
            mixed.put(j, e.data());
        }
        aligned_guarded<u8> S(c.threads * qm_VST_work_slot_bytes(&st, c.ck));
        aligned_guarded<u8> D(c.threads * 16 * qm_VST_thread_scratch_size(&st, c.ck));
        qm_VST_forward_rows_mt(&st, mt.stride, c.L, mt.at(0), S.data(), c.ck, c.rows, D.data(),
                               c.threads);
        qm_VST_square_rows_mt(&st, mt.stride, c.L, mt.at(0), S.data(), c.ck, c.rows, D.data(),
                              c.threads);
        auto* work = reinterpret_cast<double*>(S.data());
        auto* tw = reinterpret_cast<vst::residue_pair*>(D.data());
        for (u64 r = 0; r < c.rows; ++r) {
            qm_VST_forward_out(&st, serial.stride, i32(c.L), serial.at(r << c.L), work, i32(c.ck),
                               tw);
            qm_VST_square_out(&st, serial.stride, i32(c.L), serial.at(r << c.L), work, i32(c.ck),
                              tw);
            qm_VST_forward_out(&st, mixed.stride, i32(c.L), mixed.at(r << c.L), work, i32(c.ck),
                               tw);
        }
        qm_VST_square_rows_mt(&st, mixed.stride, c.L, mixed.at(0), S.data(), c.ck, c.rows, D.data(),
                              c.threads);
        for (u64 j = 0; j < n; ++j) {
            const residues want = serial.get(j);
            ASSERT_EQ(mt.get(j), want) << "element " << j;
            ASSERT_EQ(mixed.get(j), want) << "element " << j << " (mixed)";
        }
        EXPECT_EQ(mt.gap_bytes_changed(), 0u);
        EXPECT_EQ(S.guards() + D.guards() + mt.mem.guards(), "");
    }
}

// One flipped residue of a forward transform spreads over every point of the
// inverse: the recombined points exceed their bound.
TEST(VstThreads, CorruptTransformFailsTheRedundancyCheck) {
    for (u64 threads : {1u, 4u}) {
        vst_object o(19, threads);
        const u64 n = half_capacity_words<u32>(*o.tp);
        const auto a = test_kit::make_words<u32>(n, fill::random, 9);
        aligned_guarded<u8> T(o->transform_bytes), S(o->scratch_bytes);
        aligned_guarded<u32> out(2 * n);
        o->forward_c32(T.data(), a.data(), n, S.data());
        T[o->transform_bytes / 3] ^= 0x10;
        capture_console console;
        try {
            o->sqr_inverse_c32(T.data(), out.data(), 0, 2 * n, S.data());
            ADD_FAILURE() << "no exception";
        } catch (const qm_exception& e) {
            EXPECT_EQ(e.code, 1);
            EXPECT_EQ(e.static_message, nullptr);
            EXPECT_STREQ(e.type_name, "Generic Exception");
        }
        const std::string text = console.text();
        EXPECT_EQ(text.rfind("\nVST Redundancy Check Failed:  ", 0), 0u) << text;
        EXPECT_NE(text.find(" / " + std::to_string(u64(1) << (3 + o->s + o->k)) + "\n\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(T.guards() + S.guards() + out.guards(), "");
    }
}

// Windows of the square of B^n - 1 (B the word radix): B^2n - 2 B^n + 1, whose
// lower half is zeros made by carries that roll over every word, so a carry
// from below a window reaches it through words the writer counts as zero. A
// window from anywhere (just below, at and above the starts of the writer's
// carry regions, 8 blocks each at 8 threads, and inside blocks, in both
// halves) is exact or one unit short in its lowest word; some are short.
TEST(VstThreads, WindowsAreExactOrOneUnitShort) {
    vst_object o(18, 8);
    ASSERT_EQ(o->thread_bits + o->inner, 8u);
    const u64 n = half_capacity_words<u64>(*o.tp) - 1;
    const std::vector<u64> a(n, ~u64(0));
    const auto want = gmp_product(a, a);
    aligned_guarded<u8> TA0(o->transform_bytes), TA(o->transform_bytes), S(o->scratch_bytes);
    o->forward_c64(TA0.data(), a.data(), a.size(), S.data());
    const u64 block = o->capacity / 64 >> o->k, region = block << (o->k - 8);
    u64 short_windows = 0;
    for (u64 r : {1u, 37u, 100u, 129u, 200u})
        for (i64 delta :
             {i64(-3), i64(-1), i64(0), i64(1), i64(2), i64(5), i64(block) - 1, i64(block) + 7}) {
            const u64 lo = r * region + u64(delta), hi = lo + 3 * region + 11;
            SCOPED_TRACE("window from " + std::to_string(lo));
            std::memcpy(TA.data(), TA0.data(), o->transform_bytes);
            aligned_guarded<u64> out(hi - lo);
            o->sqr_inverse_c64(TA.data(), out.data(), lo, hi, S.data());
            const u64 d = window_shortfall(window_of(want, lo, hi), out.data(), hi - lo);
            EXPECT_LE(d, 1u);
            short_windows += d;
            EXPECT_EQ(out.guards(), "");
        }
    EXPECT_EQ(TA.guards() + S.guards(), "");
    EXPECT_GT(short_windows, 0u);
}

} // namespace
