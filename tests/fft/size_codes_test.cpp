// Size codes and the two size tables: the tables regenerated here from their
// rules and compared row by row, and the look-up edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "arith/mul_params.h"
#include "fft/fft.h"
#include "support/exception.h"

namespace {

using row = std::tuple<u64, u64, u64>; // capacity, code, bits

// Largest bits per point by family and exponent, as the rounding allows.
int limit(int t, int e) {
    // Each table is indexed by e - 6, so its first entry is for exponent 6 and its length sets the
    // largest exponent of its family; p2 serves t = 0, p3 serves t = 2 and p5 every other t.
    static const int p2[] = {21, 21, 20, 19, 19, 18, 18, 17, 17, 16, 16, 15, 15,
                             14, 14, 13, 13, 12, 12, 11, 11, 10, 9,  9,  8,  8}; // e = 6..31
    static const int p3[] = {20, 20, 19, 19, 18, 17, 17, 17, 16, 16, 15, 14,
                             14, 13, 13, 12, 12, 11, 11, 10, 10, 9,  9,  8}; // e = 6..29
    static const int p5[] = {20, 19, 19, 18, 17, 17, 16, 16, 15, 15, 14, 14,
                             13, 13, 12, 12, 11, 11, 10, 10, 9,  9,  8}; // e = 6..28
    return t == 0 ? p2[e - 6] : t == 2 ? p3[e - 6] : p5[e - 6];
}
// The code is four times floor(log2(length)) plus the family number t: the 2^e family (t = 0) adds
// 0 to e, the 3*2^e family (t = 2) adds 1 and the 5*2^e family (t = 1) adds 2, so e = 6 gives
// codes 24, 30 and 33 for lengths 64, 192 and 320.
i32 code_for(int t, int e) {
    return 4 * (e + (t == 0 ? 0 : t == 2 ? 1 : 2)) + t;
}
u64 length_for(int t, int e) {
    return u64(t == 0 ? 1 : t == 2 ? 3 : 5) << e;
}

// One row per family and exponent at that size's largest bits per point, with capacity = length
// times bits; e.g. t = 0, e = 6 gives 64 × 21 = 1344 with code 24. Tuples sort by capacity first,
// then code, which is the order the table is compared in.
std::vector<row> max_bits_rule() {
    std::vector<row> v;
    for (auto [t, top] : {std::pair{0, 31}, {2, 29}, {1, 28}})
        for (int e = 6; e <= top; ++e)
            v.emplace_back(length_for(t, e) * limit(t, e), code_for(t, e), limit(t, e));
    std::sort(v.begin(), v.end());
    return v;
}

// Each size below its family's largest gets every bits value from 7 up to the limit of the same
// family one exponent higher; e.g. t = 0, e = 6 yields capacities 448 to 1344 in steps of 64, all
// with code 24.
std::vector<row> all_bits_rule() {
    std::vector<row> v;
    for (auto [t, top] : {std::pair{0, 30}, {2, 28}, {1, 27}})
        for (int e = 6; e <= top; ++e)
            for (int b = 7; b <= limit(t, e + 1); ++b)
                v.emplace_back(length_for(t, e) * b, code_for(t, e), b);
    // The count is taken before duplicates are dropped, so a change to the limits or the ranges
    // shows up here as well as in the table comparison.
    EXPECT_EQ(v.size(), 553u);
    std::sort(v.begin(), v.end());
    // After the sort, rows of equal capacity are adjacent and the first one kept has the smallest
    // code, so each capacity maps to one row, its smallest size.
    std::vector<row> out;
    for (const row& r : v)
        if (out.empty() || std::get<0>(out.back()) != std::get<0>(r)) out.push_back(r);
    return out;
}

// ASSERT_EQ on the count returns before the loop, so a short table is never indexed past its end;
// each row is compared as a tuple in the rule's order.
void expect_table(const qm_FFT_size_row* t, u64 rows, const std::vector<row>& want) {
    ASSERT_EQ(rows, want.size());
    for (u64 i = 0; i < rows; ++i)
        ASSERT_EQ(row(t[i].capacity, t[i].code, t[i].bits), want[i]) << "row " << i;
}

// Returns the code of the qm_exception the chooser throws, or 0 when it returns normally; every
// code checked against this is nonzero, so 0 means no throw.
i32 throws_code(u64 bits, bool exact) {
    try {
        exact ? qm_FFT_choose_for_capacity(bits) : qm_FFT_choose_for_bits(bits);
    } catch (const qm_exception& e) {
        EXPECT_EQ(std::string(e.type_name), "Generic Exception");
        return e.code;
    }
    return 0;
}

} // namespace

TEST(FftSizeTables, MaxBitsTableFollowsItsRule) {
    expect_table(qm_FFT_max_bits_table, qm_FFT_max_bits_rows, max_bits_rule());
}

TEST(FftSizeTables, AllBitsTableFollowsItsRule) {
    expect_table(qm_FFT_all_bits_table, qm_FFT_all_bits_rows, all_bits_rule());
}

TEST(FftSizeTables, EveryMaxBitsRowAgreesWithTheCodeFunctions) {
    for (const auto& r : qm_FFT_max_bits_table) {
        EXPECT_EQ(qm_FFT_capacity(u32(r.code)), r.capacity);
        EXPECT_EQ(u64(qm_FFT_max_bits(i32(r.code))), r.bits);
        // The byte count is eight bytes per point, one double each.
        EXPECT_EQ(qm_FFT_bytes(u32(r.code)), 8 * qm_FFT_length(i32(r.code)));
    }
}

TEST(FftSizeCodes, LengthsAndLimits) {
    struct c {
        i32 code;
        u64 length;
    };
    // Code 124 is 4 × 31, the power-of-two size 2^31; code 27 has family number 3, which none of
    // the rules above builds.
    for (c x : {c{24, 64}, c{33, 320}, c{30, 192}, c{124, 2147483648ull}, c{27, 112}})
        EXPECT_EQ(qm_FFT_length(x.code), x.length) << x.code;
    // Code 69 is 4 × 17 + 1: 5 × 2^15 = 163840 points at 15 bits each, 2457600 bits.
    EXPECT_EQ(qm_FFT_capacity(69), 2457600u);
    EXPECT_EQ(qm_FFT_max_bits(27), 20); // the 7*2^e family
}

TEST(FftSizeCodes, ChoiceForAProductSize) {
    struct c {
        u64 bits, code, per_point;
    };
    // The smallest row holding the size is chosen: 1344 fits code 24 (64 × 21), 1345 needs code 28
    // (128 × 21 = 2688), 5000 fits code 32 (256 × 20 = 5120) and 6000 needs code 33 (320 × 20 =
    // 6400).
    for (c x : {c{0, 24, 21}, c{1344, 24, 21}, c{1345, 28, 21}, c{5000, 32, 20}, c{5100, 32, 20},
                c{6000, 33, 20}, c{2097216, 69, 15}, c{17179869184ull, 124, 8}}) {
        qm_FFT_size_row r = qm_FFT_choose_for_bits(x.bits);
        EXPECT_EQ(r.code, x.code) << x.bits;
        EXPECT_EQ(r.bits, x.per_point) << x.bits;
        EXPECT_GE(std::max<u64>(r.capacity, 1344), x.bits);
    }
    // 17179869184 is 2^31 × 8, the capacity of the largest row, so one bit more lies past the
    // table.
    EXPECT_EQ(throws_code(17179869185ull, false), qm_MUL_size_limit);
}

// The codes are what the user reads after "Exception Encountered:".
TEST(FftSizeCodes, MultiplicationErrorCodesKeepTheirValues) {
    EXPECT_EQ(qm_MUL_output_check_failed, 1);
    EXPECT_EQ(qm_MUL_no_exact_capacity, -3);
    EXPECT_EQ(qm_MUL_size_limit, -4);
    EXPECT_EQ(qm_MUL_engine_missing, -5);
}

TEST(FftSizeCodes, ChoiceByExactCapacity) {
    struct c {
        u64 bits, code, per_point;
    };
    // Only exact capacities are accepted: 448 is 64 × 7, 8589934592 is 2^30 × 8 and 7516192768 is
    // 2^30 × 7.
    for (c x :
         {c{448, 24, 7}, c{1344, 24, 21}, c{8589934592ull, 120, 8}, c{7516192768ull, 120, 7}}) {
        qm_FFT_size_row r = qm_FFT_choose_for_capacity(x.bits);
        EXPECT_EQ(r.code, x.code) << x.bits;
        EXPECT_EQ(r.bits, x.per_point) << x.bits;
    }
    // 0, 447, 449 and one bit past 2^30 × 8 are capacities that no row holds exactly.
    for (u64 bad : {0ull, 447ull, 449ull, 8589934593ull})
        EXPECT_EQ(throws_code(bad, true), qm_MUL_no_exact_capacity) << bad;
}

TEST(FftSizeCodes, LargestCodeUpToASize) {
    // Sizes below the smallest row still give code 24, and even the largest u64 gives 120, the
    // biggest code the all-bits rule builds (t = 0 up to e = 30).
    EXPECT_EQ(qm_FFT_max_code(0), 24);
    EXPECT_EQ(qm_FFT_max_code(8589934592ull), 120);
    EXPECT_EQ(qm_FFT_max_code(~0ull), 120);
    // Brute force over the rows: codes are not monotonic in capacity.
    for (u64 bits : {500ull, 5000ull, 245760ull, 1179648ull, 2097152ull}) {
        i32 want = 24;
        for (const auto& r : qm_FFT_all_bits_table)
            if (r.capacity <= bits) want = std::max(want, i32(r.code));
        EXPECT_EQ(qm_FFT_max_code(bits), want) << bits;
    }
}

TEST(FftSizeCodes, LookUpsAgreeWithALinearScanAtEveryRowEdge) {
    auto first_holding = [](u64 bits) -> const qm_FFT_size_row* {
        for (const auto& r : qm_FFT_max_bits_table)
            if (r.capacity >= bits) return &r;
        return nullptr;
    };
    auto exact = [](u64 bits) -> const qm_FFT_size_row* {
        for (const auto& r : qm_FFT_all_bits_table)
            if (r.capacity == bits) return &r;
        return nullptr;
    };
    auto same = [](const qm_FFT_size_row& a, const qm_FFT_size_row* b) {
        return b && a.capacity == b->capacity && a.code == b->code && a.bits == b->bits;
    };
    // Each row's capacity and its two neighbours probe both sides of every edge; every capacity is
    // at least 448, so capacity - 1 cannot wrap. The value one past the last row has no holder and
    // must throw the size limit.
    for (const auto& row : qm_FFT_max_bits_table)
        for (u64 bits : {row.capacity - 1, row.capacity, row.capacity + 1}) {
            const qm_FFT_size_row* want = first_holding(bits);
            if (want)
                EXPECT_TRUE(same(qm_FFT_choose_for_bits(bits), want)) << bits;
            else
                EXPECT_EQ(throws_code(bits, false), qm_MUL_size_limit) << bits;
        }
    for (const auto& row : qm_FFT_all_bits_table)
        for (u64 bits : {row.capacity - 1, row.capacity, row.capacity + 1}) {
            const qm_FFT_size_row* want = exact(bits);
            if (want)
                EXPECT_TRUE(same(qm_FFT_choose_for_capacity(bits), want)) << bits;
            else
                EXPECT_EQ(throws_code(bits, true), qm_MUL_no_exact_capacity) << bits;
            // Code 24 is the floor, matching what qm_FFT_max_code gives for sizes below every row.
            i32 best = 24;
            for (const auto& r : qm_FFT_all_bits_table)
                if (r.capacity <= bits) best = std::max(best, i32(r.code));
            EXPECT_EQ(qm_FFT_max_code(bits), best) << bits;
        }
}
