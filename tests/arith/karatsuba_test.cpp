/*
 * Tests the word-array multiplication routines in both word sizes against GMP: squares,
 * equal-length element products and general products, each as a basecase entry and as an entry
 * that takes scratch. check() is the common path. It sizes scratch with the routine's own scratch
 * query and runs the routine through run64 or run32 into guarded, canary-filled buffers. It then
 * compares every result word with gmp_product and checks that nothing was written past the result
 * or the stated scratch. The drivers feed it fills and shaped halves at lengths around the product
 * threshold, and two more tests pin scratch sizes and the multiply-by-word routines.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "arith/karatsuba.h"
#include "arith/test_words.h"
#include "common/mul_oracle.h"
#include "common/test_kit.h"

using test_kit::fill;
using test_kit::guarded;

namespace {

// Results and scratch start out as this pattern, so a word left unwritten
// shows.
constexpr u64 canary = 0xC0FFEE0DDBA11ULL;

// An operand shape: a fill of the kit, or the program's own test words (the
// operands of the BKT stress test) as a local extra.
struct operand_shape {
    fill f;
    bool test_words = false;
    // The implicit constructor lets fills[] list the kit's fills directly next to the test_words
    // entry.
    operand_shape(fill f_) : f(f_) {}
};
// The fill is set but operand() never reads it once test_words is true; describe() then names only
// the seed.
const operand_shape test_words = [] {
    operand_shape s(fill::random);
    s.test_words = true;
    return s;
}();

std::string describe(operand_shape s, u64 seed) {
    return s.test_words ? "test words from " + std::to_string(seed) : test_kit::describe(s.f, seed);
}

template <class W> std::vector<W> operand(operand_shape s, u64 n, u64 seed) {
    if (!s.test_words) return test_kit::make_words<W>(n, s.f, seed);
    std::vector<W> v(n);
    for (u64 i = 0; i < n; i++)
        v[i] = sizeof(W) == 8 ? (W)qm_rand_word64(seed + i) : (W)qm_rand_word32(seed + i);
    return v;
}

enum class op { sqrB, elmB, mulB, sqr, elm, mul };
const char* op_name(op o) {
    const char* names[] = {"sqrB", "elmB", "mulB", "sqr", "elm", "mul"};
    return names[(int)o];
}

// The basecase forms fall to the default and get zero scratch words, so check() guards an empty
// scratch for them.
u64 scratch64(op o, u64 na, u64 nb) {
    switch (o) {
    case op::sqr:
        return qmb_MULB_c64i_sqr_scratch(na);
    case op::elm:
        return qmb_MULB_c64i_elm_scratch(na);
    case op::mul:
        return qmb_MULB_c64i_mul_scratch(na, nb);
    default:
        return 0;
    }
}
u64 scratch32(op o, u64 na, u64 nb) {
    switch (o) {
    case op::sqr:
        return qmb_MULB_c32i_sqr_scratch(na);
    case op::elm:
        return qmb_MULB_c32i_elm_scratch(na);
    case op::mul:
        return qmb_MULB_c32i_mul_scratch(na, nb);
    default:
        return 0;
    }
}

void run64(op o, u64* R, const u64* A, u64 na, const u64* B, u64 nb, u64* T) {
    switch (o) {
    case op::sqrB:
        qmb_MULB_c64i_sqrB(R, A, na);
        break;
    case op::elmB:
        qmb_MULB_c64i_elmB(R, A, B, na);
        break;
    case op::mulB:
        qmb_MULB_c64i_mulB(R, A, na, B, nb);
        break;
    case op::sqr:
        qmb_MULB_c64i_sqr(R, A, na, T);
        break;
    case op::elm:
        qmb_MULB_c64i_elm(R, A, B, na, T);
        break;
    case op::mul:
        qmb_MULB_c64i_mul(R, A, na, B, nb, T);
        break;
    }
}
// The c32 entries take the operands first and the result after them, the c64 entries the result
// first; this switch and run64 hide the difference from check().
void run32(op o, u32* R, const u32* A, u64 na, const u32* B, u64 nb, u32* T) {
    switch (o) {
    case op::sqrB:
        qmb_MULB_c32i_sqrB(A, na, R);
        break;
    case op::elmB:
        qmb_MULB_c32i_elmB(A, B, na, R);
        break;
    case op::mulB:
        qmb_MULB_c32i_mulB(A, na, B, nb, R);
        break;
    case op::sqr:
        qmb_MULB_c32i_sqr(A, na, R, T);
        break;
    case op::elm:
        qmb_MULB_c32i_elm(A, B, na, R, T);
        break;
    case op::mul:
        qmb_MULB_c32i_mul(A, na, B, nb, R, T);
        break;
    }
}

// Squares read only A, so check() passes A as the second operand and na as its length.
bool is_square(op o) {
    return o == op::sqr || o == op::sqrB;
}

// Multiplies A (na) by B (nb) with one routine, canaries right after the
// result and right after the scratch size the routine states, and compares
// with GMP.
template <class W> void check(op o, const std::vector<W>& A, const std::vector<W>& B) {
    // For a square B's contents are ignored, so callers may pass any vector as B.
    const u64 na = A.size(), nb = is_square(o) ? na : B.size();
    const W* b = is_square(o) ? A.data() : B.data();
    // Guarding exactly the stated size means any scratch use beyond the routine's own query trips
    // the guard.
    const u64 ts = sizeof(W) == 8 ? scratch64(o, na, nb) : scratch32(o, na, nb);
    // R holds exactly na + nb words, so a routine that writes even one word past the full product
    // hits R's guard, and one that skips a word leaves a canary that memcmp reports.
    guarded<W> R(na + nb, W(canary)), T(ts, W(canary));
    if constexpr (sizeof(W) == 8) {
        run64(o, R.data(), A.data(), na, b, nb, T.data());
        auto e = gmp_product(A.data(), na, b, nb);
        ASSERT_EQ(0, std::memcmp(R.data(), e.data(), 8 * (na + nb)))
            << "c64 " << op_name(o) << " " << na << "x" << nb;
    } else {
        run32(o, R.data(), A.data(), na, b, nb, T.data());
        auto e = gmp_product(A.data(), na, b, nb);
        ASSERT_EQ(0, std::memcmp(R.data(), e.data(), 4 * (na + nb)))
            << "c32 " << op_name(o) << " " << na << "x" << nb;
    }
    ASSERT_GUARDS(R) << op_name(o) << " wrote outside its result, " << na << "x" << nb;
    ASSERT_GUARDS(T) << op_name(o) << " wrote outside its scratch of " << ts << " words, " << na
                     << "x" << nb;
}

const operand_shape fills[] = {fill::random,    fill::ones,     fill::top_bit, fill::sparse,
                               fill::zero_high, fill::end_bits, test_words};

template <class W> void equal_lengths(u64 max_n) {
    for (operand_shape f : fills)
        for (u64 n = 1; n <= max_n; n++) {
            // The seeds 10n and 10n + 5 give every length its own operand pair.
            auto A = operand<W>(f, n, 10 * n), B = operand<W>(f, n, 10 * n + 5);
            for (op o : {op::sqrB, op::elmB, op::mulB, op::sqr, op::elm, op::mul}) {
                SCOPED_TRACE(describe(f, 10 * n) + " and " + std::to_string(10 * n + 5));
                check<W>(o, A, B);
            }
        }
    // Long lengths go only through the scratch-taking square and element product; an all-ones
    // operand pushes every column sum and carry to its largest value.
    for (u64 n : {1000, 2047, 3001}) {
        auto A = operand<W>(fill::random, n, n), B = operand<W>(test_words, n, 3);
        check<W>(op::sqr, A, B);
        check<W>(op::elm, A, B);
        check<W>(op::sqr, std::vector<W>(n, (W)~u64(0)), B);
        check<W>(op::elm, std::vector<W>(n, (W)~u64(0)), std::vector<W>(n, (W)~u64(0)));
    }
}

// Unequal lengths: every longer length from S + 1 to 6S + 1 (exactly 2S, 3S,
// 3S + 1, 5S - 1, and last pieces shorter than the threshold among them), for
// shorter lengths around the product threshold, in both argument orders.
template <class W> void unequal_lengths(u64 threshold) {
    // For each shorter length S, L runs from S + 1 to 6S + 1, so S = 1 gives L = 2 to 7 and S =
    // threshold gives 5 * threshold + 1 longer lengths.
    for (u64 S :
         {u64(1), threshold - 1, threshold, threshold + 1, threshold + 6, 2 * threshold + 3}) {
        for (u64 L = S + 1; L <= 6 * S + 1; L++) {
            for (operand_shape f : fills) {
                auto X = operand<W>(f, L, L), Y = operand<W>(f, S, S + 99);
                SCOPED_TRACE(describe(f, L) + " and " + std::to_string(S + 99));
                check<W>(op::mul, X, Y);
                // Each pair runs in both orders, so the routine sees the longer operand both first
                // and second.
                check<W>(op::mul, Y, X);
                check<W>(op::mulB, X, Y);
                check<W>(op::mulB, Y, X);
            }
        }
    }
    // Long operands: chunks that recurse themselves.
    for (auto [L, S] : {std::pair<u64, u64>{3001, 701}, {2000, 999}, {1500, 500}}) {
        auto X = operand<W>(fill::random, L, 1), Y = operand<W>(test_words, S, 2);
        check<W>(op::mul, X, Y);
        check<W>(op::mul, Y, X);
    }
    for (u64 S : {1, 9, 10, 14, 15, 17}) {
        auto X = operand<W>(fill::ones, 100, 1), Y = operand<W>(fill::ones, S, 2);
        check<W>(op::mul, X, Y);
        check<W>(op::mul, Y, X);
    }
}

// Operands shaped to steer the comparison of the halves and the sign of the
// middle term at the top level of the recursion.
enum class shape { equal_halves, top_word_decides, low_larger, high_larger };

// The lower half takes lo = ceil(n/2) words and the upper half hi = floor(n/2). For n = 21, lo =
// 11 and hi = 10: equal_halves copies v[0..9] to v[11..20] and zeroes v[10], so both halves hold
// the same value.
template <class W> std::vector<W> shaped(shape s, u64 n, u64 seed) {
    const u64 lo = n - n / 2, hi = n / 2;
    auto v = operand<W>(fill::random, n, seed);
    switch (s) {
    case shape::equal_halves:
        for (u64 i = 0; i < hi; i++)
            v[lo + i] = v[i];
        if (lo > hi) v[lo - 1] = 0;
        break;
    case shape::top_word_decides: // A_lo's low words all below A_hi's
        for (u64 i = 0; i < hi; i++)
            v[i] = 0, v[lo + i] = (W)~u64(0);
        if (lo > hi) v[lo - 1] = 1;
        break;
    case shape::low_larger:
        // For odd n the low half's top word v[lo - 1] is zeroed, so the halves compare at v[hi -
        // 1] against v[n - 1]: all ones below, zero above.
        v[hi - 1] = (W)~u64(0), v[n - 1] = 0;
        if (lo > hi) v[lo - 1] = 0;
        break;
    case shape::high_larger:
        v[hi - 1] = 0, v[n - 1] = (W)~u64(0);
        if (lo > hi) v[lo - 1] = 0;
        break;
    }
    return v;
}

template <class W> void shaped_halves() {
    const shape shapes[] = {shape::equal_halves, shape::top_word_decides, shape::low_larger,
                            shape::high_larger};
    for (u64 n : {15, 16, 19, 20, 21, 33, 40, 63, 64, 101}) {
        for (shape sa : shapes)
            for (shape sb : shapes) {
                auto A = shaped<W>(sa, n, n + 1), B = shaped<W>(sb, n, n + 2);
                SCOPED_TRACE(testing::Message()
                             << "n=" << n << " shapes " << (int)sa << "," << (int)sb);
                check<W>(op::elm, A, B);
                // The square passes A twice; check() ignores the second operand for sqr.
                check<W>(op::sqr, A, A);
            }
    }
}

} // namespace

TEST(Karatsuba, C64EqualLengthsMatchGmp) {
    equal_lengths<u64>(200);
}
TEST(Karatsuba, C32EqualLengthsMatchGmp) {
    equal_lengths<u32>(200);
}
TEST(Karatsuba, C64UnequalLengthsMatchGmp) {
    // The threshold comes from the library, so the shorter lengths follow it if it changes.
    unequal_lengths<u64>(qmb_MULB_c64_mul_threshold);
}
TEST(Karatsuba, C32UnequalLengthsMatchGmp) {
    unequal_lengths<u32>(qmb_MULB_c32_mul_threshold);
}
TEST(Karatsuba, C64ShapedHalves) {
    shaped_halves<u64>();
}
TEST(Karatsuba, C32ShapedHalves) {
    shaped_halves<u32>();
}

// The scratch the routines state, around each threshold: basecase below it
// (no scratch at all), Karatsuba from it on; the c64 product computes the
// half products of 19 words by basecase (hi = 9) and of 20 words by Karatsuba.
TEST(Karatsuba, ScratchSizes) {
    // Each row holds a scratch query, a length and the word count that query must return.
    struct row {
        u64 (*f)(u64);
        u64 n, words;
    } rows[] = {
        {qmb_MULB_c32i_sqr_scratch, 10, 0},       {qmb_MULB_c32i_sqr_scratch, 11, 12},
        {qmb_MULB_c32i_sqr_scratch, 22, 22 + 12}, {qmb_MULB_c32i_elm_scratch, 14, 0},
        {qmb_MULB_c32i_elm_scratch, 15, 16},      {qmb_MULB_c32i_elm_scratch, 30, 30 + 16},
        {qmb_MULB_c64i_sqr_scratch, 12, 0},       {qmb_MULB_c64i_sqr_scratch, 13, 14},
        {qmb_MULB_c64i_sqr_scratch, 26, 26 + 14}, {qmb_MULB_c64i_elm_scratch, 9, 0},
        {qmb_MULB_c64i_elm_scratch, 10, 10},      {qmb_MULB_c64i_elm_scratch, 19, 20},
        {qmb_MULB_c64i_elm_scratch, 20, 20 + 10}, {qmb_MULB_c64i_elm_scratch, 21, 22 + 12},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.f(r.n), r.words) << r.n;
    EXPECT_EQ(qmb_MULB_c64i_mul_scratch(9, 100), 0u);
    EXPECT_EQ(qmb_MULB_c64i_mul_scratch(100, 20), 40u + 30u);
    EXPECT_EQ(qmb_MULB_c32i_mul_scratch(15, 100), 30u + 16u);
    // Below the thresholds the Karatsuba entries need no scratch at all.
    std::vector<u64> a64 = operand<u64>(fill::ones, 12, 0), r64(24);
    // A null scratch pointer at 12 words holds only because the row above states zero scratch for
    // the c64 square at 12 words.
    qmb_MULB_c64i_sqr(r64.data(), a64.data(), 12, nullptr);
    EXPECT_EQ(r64, gmp_product(a64, a64));
}

// Multiply by a word: the contract's carry cases and random arrays against
// mpn_mul_1 plus the carry-in.
TEST(Karatsuba, MultiplyByWord) {
    // A fixed seed repeats the same random words and s values on every run.
    std::mt19937_64 g(3);
    for (u64 n : {1, 2, 3, 4, 5, 7, 8, 33}) {
        for (int kind = 0; kind < 2; kind++) {
            std::vector<u64> A(n);
            for (auto& x : A)
                x = kind ? ~u64(0) : g();
            const u64 words[] = {0, 1, ~u64(0), g()};
            const u64 carries[] = {0, 1, ~u64(0) - 1, ~u64(0)};
            for (u64 s : words)
                for (u64 cin : carries) {
                    SCOPED_TRACE(testing::Message() << "n=" << n << " s=" << s << " cin=" << cin);
                    std::vector<u64> e(n);
                    u64 ec = mpn_mul_1(e.data(), A.data(), n, s);
                    // A * s + cin is below 2^(64(n + 1)), so the high word ec plus the add's carry
                    // never wraps.
                    ec += mpn_add_1(e.data(), e.data(), n, cin);
                    std::vector<u64> r(n);
                    EXPECT_EQ(qmb_MULB_c64i_smul_nr(r.data(), A.data(), n, s, cin), ec);
                    EXPECT_EQ(r, e);
                    r = A;
                    EXPECT_EQ(qmb_MULB_c64i_smul_ip(r.data(), n, s, cin), ec);
                    EXPECT_EQ(r, e);
                    if (kind && s == ~u64(0)) {
                        // With A = 2^(64n) - 1 and s = 2^64 - 1, the low words of A * s are 1
                        // followed by all ones and the high word is 2^64 - 2. Only cin = 2^64 - 1
                        // turns the lowest word into 2^64, and that carry runs through the ones
                        // into the high word, making it 2^64 - 1.
                        EXPECT_EQ(ec, cin == ~u64(0) ? ~u64(0) : ~u64(0) - 1);
                    }
                    // The same number in u32 words, with the low halves of s
                    // and cin.
                    const u32 s32 = (u32)s, c32 = (u32)cin;
                    // The u64 words read as 2n u32 words form the same number only with
                    // little-endian word order, which the byte comparisons below rely on.
                    auto* a32 = reinterpret_cast<const u32*>(A.data());
                    std::vector<u64> e2(n + 1);
                    e2[n] = mpn_mul_1(e2.data(), A.data(), n, s32);
                    // A * s32 + c32 is below 2^(64n + 32), so e2[n] fits in 32 bits and (u32)e2[n]
                    // is the c32 routine's exact carry.
                    mpn_add_1(e2.data(), e2.data(), n + 1, c32);
                    std::vector<u32> r32(2 * n);
                    u32 c = qmb_MULB_c32i_smul_nr(r32.data(), a32, 2 * n, s32, c32);
                    EXPECT_EQ(0, std::memcmp(r32.data(), e2.data(), 8 * n));
                    EXPECT_EQ(c, (u32)e2[n]);
                    r32.assign(a32, a32 + 2 * n);
                    EXPECT_EQ(qmb_MULB_c32i_smul_ip(r32.data(), 2 * n, s32, c32), c);
                    EXPECT_EQ(0, std::memcmp(r32.data(), e2.data(), 8 * n));
                    if (s == 0) {
                        // With s zero the product is just the carry-in, sitting in the lowest
                        // word.
                        EXPECT_EQ(r32[0], c32);
                    }
                    std::vector<u32> full(2 * n + 1);
                    // smul takes no carry-in and writes 2n + 1 words, its carry being the last,
                    // which matches e3's low 2n words plus the low half of e3[n].
                    qmb_MULB_c32i_smul(a32, 2 * n, s32, full.data());
                    std::vector<u64> e3(n + 1);
                    e3[n] = mpn_mul_1(e3.data(), A.data(), n, s32);
                    EXPECT_EQ(0, std::memcmp(full.data(), e3.data(), 4 * (2 * n + 1)));
                }
        }
    }
}
