// The in-memory VST parameter object: its plan and sizes for the telling
// rows, the memory figure, products against mpz_mul at the small-transform
// rows (0, 5, 17) and the four-step rows (18 to 23 and two explicit records
// whose table rows lie far above), squares and products, 32- and 64-bit
// words, windows, on one thread and on several.
#include <gtest/gtest.h>

#include "object_harness.h"
#include "support/exception.h"

namespace {

using namespace vt;
using test_kit::fill;

struct size_case {
    u64 row, threads;
    u32 ck, inner, thread_bits;
    u64 planned_threads, transform, scratch, S, A, D, carry;
};

TEST(VstObject, PlansAndSizes) {
    const size_case cases[] = {
        // Row 0 (4, 8, 1, 6): block bytes 2048, one 16-element work area per thread.
        {0, 8, 4, 4, 3, 8, 393216, 335360, 279040, 32768, 20480, 3072},
        {0, 1, 4, 4, 0, 1, 393216, 41920, 34880, 4096, 2560, 384},
        {0, 0, 4, 4, 0, 1, 393216, 41920, 34880, 4096, 2560, 384},
        // A count above 2^(k >> 1) is lowered to it.
        {0, 100, 4, 4, 4, 16, 393216, 0, 0, 0, 0, 0},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " threads " + std::to_string(c.threads));
        vst_object o(c.row, c.threads);
        EXPECT_EQ(o->ck, c.ck);
        EXPECT_EQ(o->inner, c.inner);
        EXPECT_EQ(o->thread_bits, c.thread_bits);
        EXPECT_EQ(o->threads, c.planned_threads);
        EXPECT_EQ(o->block_bytes, 2048u);
        EXPECT_EQ(o->transform_bytes, c.transform);
        if (c.scratch == 0) continue;
        EXPECT_EQ(o->scratch_bytes, c.scratch);
        EXPECT_EQ(o->element_scratch_bytes, c.S);
        EXPECT_EQ(o->block_buffer_bytes, c.A);
        EXPECT_EQ(o->twiddle_scratch_bytes, c.D);
        EXPECT_EQ(o->carry_bytes, c.carry);
    }
    vst_object one(0, 1);
    EXPECT_EQ(2 * one->transform_bytes + one->scratch_bytes, 828352u);
    // Row 81 (8, 20, 3, 5): 6144 * 2^8 is exactly 1.5 MiB.
    vst_object r81(81, 1);
    EXPECT_EQ(r81->block_bytes, 6144u);
    EXPECT_EQ(r81->ck, 8u);
    EXPECT_EQ(r81->inner, 8u);
    vst_object r168(168, 1);
    EXPECT_EQ(r168->ck, 9u);
    EXPECT_EQ(r168->transform_bytes, 211106232532992ull);
    // An explicit record has the capacity of the row it equals.
    alignas(16) unsigned char storage[sizeof(qmp_VST_tp)];
    qmp_VST_tp* x = qm_VST_params_explicit(storage, 8, 3, 5, 20, 1);
    EXPECT_EQ(x->capacity, 0u);
    EXPECT_EQ(qm_VST_capacity(x), 16911433728ull);
    EXPECT_EQ(x->transform_bytes, r81->transform_bytes);
}

// Every row, planned for any thread count, keeps what the passes need: a work
// area of 2^ck + 1 >= 17 elements (a radix-8 pass in place takes nine), the
// in-cache level within the set's tables, column and row levels of at least
// four, and a thread count the rows and the column groups can use.
TEST(VstObject, EveryRowPlansWithinThePasses) {
    for (u64 row = 0; row < vst::param_row_count; ++row)
        for (u64 threads : {1u, 3u, 8u, 19u, 64u, 1000u}) {
            vst_object o(row, threads);
            SCOPED_TRACE(describe(*o.tp));
            const qm_VST::PrimeSet* set = qm_VST_get_primeset(run_tables()->vst, o.tp);
            ASSERT_GE(o->ck, 4u);
            ASSERT_LE(i64(o->ck), set->cutoff_level);
            ASSERT_LE(o->inner, o->ck);
            ASSERT_GE(o->inner, 4u);
            ASSERT_GE(u32(o->k) - o->inner, 4u);
            ASSERT_GE(o->threads, 1u);
            ASSERT_LE(o->threads, u64(1) << (u32(o->k) - o->inner));
            ASSERT_LE(o->threads, u64(1) << (u32(o->k) >> 1));
            ASSERT_GE(u64(1) << o->thread_bits, o->threads);
            ASSERT_LE(o->thread_bits + o->inner, u32(o->k));
        }
}

// The figure is the largest need over the rows up to the covering one: it is
// not monotonic in the row (16 needs more than 17 at 8 threads).
TEST(VstObject, MemoryFigure) {
    EXPECT_EQ(qm_VST_memory(u64(1) << 38, 1), 180389612032ull);
    EXPECT_EQ(qm_VST_memory(u64(1) << 38, 8), 180396511232ull);
    EXPECT_EQ(qm_VST_memory(633318697598977ull, 1), ~u64(0));
    EXPECT_EQ(qm_VST_memory(0, 1), 828352u);
    u64 need[2];
    for (u64 row : {16u, 17u}) {
        vst_object o(row, 8);
        need[row - 16] = 2 * o->transform_bytes + o->scratch_bytes;
    }
    EXPECT_EQ(need[0], 7600128u);
    EXPECT_EQ(need[1], 7531520u);
    qmb_VST_tp r17;
    qm_VST_param_row(&r17, 17);
    EXPECT_EQ(qm_VST_memory(r17.capacity, 8), 7600128u);
    // Beyond the table the lookup's size limit passes through.
    alignas(16) unsigned char storage[sizeof(qmp_VST_tp)];
    try {
        qm_VST_params_for_bits(storage, 633318697598977ull, 1, run_tables());
        ADD_FAILURE() << "no exception beyond the table";
    } catch (const qm_exception& e) {
        EXPECT_EQ(e.code, -4);
    }
}

TEST(VstObject, SameParamsIgnoresThreadsAndCapacity) {
    qmb_VST_tp r;
    qm_VST_param_row(&r, 20);
    alignas(16) unsigned char s1[sizeof(qmp_VST_tp)], s2[sizeof(qmp_VST_tp)],
        s3[sizeof(qmp_VST_tp)];
    qmp_VST_tp* a = qm_VST_params_for_bits(s1, r.capacity, 1, nullptr);
    qmp_VST_tp* b = qm_VST_params_for_bits(s2, r.capacity - 1000, 8, nullptr);
    qmp_VST_tp* c = qm_VST_params_for_bits(s3, r.capacity + 1, 8, nullptr);
    EXPECT_TRUE(a->same_params(*b));
    EXPECT_FALSE(a->same_params(*c));
}

struct product_case {
    u64 row;     // table row, or ~0 for the explicit record below
    i32 p, m, k; // the explicit record (s from m)
    bool c64, square;
    fill f;
};

// lo inside the first block of the upper half, hi inside the last block.
template <class W> void check_object(const qmp_VST_tp& tp, const product_case& c) {
    const u64 n = half_capacity_words<W>(tp);
    const auto a = test_kit::make_words<W>(n, c.f, c.row + 7);
    const auto b = test_kit::make_words<W>(n - 3, c.f, c.row + 8);
    const auto want = gmp_product(a, c.square ? a : b);
    const u64 total = want.size();
    std::string guards;
    const auto got = object_product<W>(tp, a, c.square ? nullptr : &b, 0, total, guards);
    EXPECT_EQ(got, want);
    EXPECT_EQ(guards, "");
    const u64 words_per_block = tp.capacity / (8 * sizeof(W)) >> tp.k;
    const u64 lo = total / 2 + words_per_block / 3, hi = total - words_per_block / 2;
    const auto win = object_product<W>(tp, a, c.square ? nullptr : &b, lo, hi, guards);
    EXPECT_LE(window_shortfall(window_of(want, lo, hi), win.data(), win.size()), 1u);
    EXPECT_EQ(guards, "");
}

void check_case(const product_case& c, u64 threads) {
    vst_object o = c.row == ~u64(0) ? vst_object(c.p, c.m,
                                                 c.m == 1   ? 6
                                                 : c.m == 3 ? 5
                                                            : 4,
                                                 c.k, threads)
                                    : vst_object(c.row, threads);
    SCOPED_TRACE(describe(*o.tp) + (c.c64 ? " c64 " : " c32 ") +
                 (c.square ? "square " : "product ") + test_kit::fill_name(c.f));
    if (c.c64)
        check_object<u64>(*o.tp, c);
    else
        check_object<u32>(*o.tp, c);
}

const product_case small_cases[] = {
    {0, 0, 0, 0, false, true, fill::ones},    {0, 0, 0, 0, true, false, fill::random},
    {5, 0, 0, 0, true, true, fill::random},   {5, 0, 0, 0, false, false, fill::ones},
    {17, 0, 0, 0, false, true, fill::random}, {17, 0, 0, 0, true, false, fill::ones},
};

const product_case four_step_cases[] = {
    {18, 0, 0, 0, false, false, fill::random},      {19, 0, 0, 0, true, true, fill::ones},
    {20, 0, 0, 0, true, false, fill::random},       {21, 0, 0, 0, false, true, fill::random},
    {22, 0, 0, 0, true, true, fill::random},        {23, 0, 0, 0, false, false, fill::ones},
    {~u64(0), 4, 1, 12, true, false, fill::random}, {~u64(0), 4, 7, 11, false, true, fill::ones},
};

// Rows within the tables take the small transform on one thread whatever
// the thread count.
TEST(VstObject, SmallTransformRowsMultiplyExactly) {
    for (const product_case& c : small_cases)
        for (u64 threads : {1u, 8u})
            check_case(c, threads);
}

TEST(VstObject, FourStepRowsMultiplyExactly) {
    for (const product_case& c : four_step_cases)
        for (u64 threads : {1u, 8u})
            check_case(c, threads);
}

} // namespace
