#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "arith/add.h"
#include "oracle.h"

namespace {

// Operand pairs for u32 lengths 1..40 that make carries (or borrows) run
// across every word, and so across the split point of the two-chain form and
// into the odd last word.
struct pair32 {
    std::vector<u32> a, b;
    std::string what;
};

std::vector<pair32> operand_pairs(u64 n, std::mt19937_64& g) {
    std::vector<pair32> out;
    auto rnd = [&] {
        std::vector<u32> v(n);
        for (auto& x : v)
            x = (u32)g();
        return v;
    };
    out.push_back({rnd(), rnd(), "random"});
    out.push_back({std::vector<u32>(n, ~0u), std::vector<u32>(n, ~0u), "all-ones + all-ones"});
    out.push_back({std::vector<u32>(n, 0), std::vector<u32>(n, ~0u), "zero and all-ones"});
    // All ones plus a single 1 at word k: the carry runs from k to the top.
    for (u64 k = 0; k < n; k++) {
        std::vector<u32> b(n, 0);
        b[k] = 1;
        out.push_back({std::vector<u32>(n, ~0u), b, "ones + 1 at " + std::to_string(k)});
        // ...and a run of ones that ends at word k, stopped by a zero.
        std::vector<u32> a(n, ~0u);
        a[k] = 0;
        std::vector<u32> one(n, 0);
        one[0] = 1;
        out.push_back({a, one, "run to " + std::to_string(k)});
    }
    return out;
}

std::vector<mp_limb_t> limbs(const std::vector<u32>& v) {
    return oracle::limbs_of(v.data(), v.size());
}

// {r, n} u32 words compared with GMP limbs (same number).
void expect_words(const std::vector<u32>& r, const std::vector<mp_limb_t>& l, u64 n) {
    std::vector<u32> e(2 * l.size());
    std::memcpy(e.data(), l.data(), 8 * l.size());
    for (u64 i = 0; i < n; i++)
        ASSERT_EQ(r[i], e[i]) << "word " << i;
}

// The carry or borrow GMP sees at bit 32n (for odd n the padded top limb).
u64 top_bit(const std::vector<mp_limb_t>& l, u64 n, mp_limb_t limb_carry) {
    if (n % 2 == 0) return limb_carry;
    return (l.back() >> 32) & 1;
}

} // namespace

TEST(Add, AddAndSubtractMatchGmp) {
    std::mt19937_64 g(5);
    for (u64 n = 1; n <= 40; n++) {
        for (const auto& p : operand_pairs(n, g)) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " " << p.what);
            auto la = limbs(p.a), lb = limbs(p.b);
            const u64 m = la.size();
            for (u32 cin : {0u, 1u}) {
                std::vector<mp_limb_t> s(m);
                mp_limb_t c = mpn_add_n(s.data(), la.data(), lb.data(), m);
                c += mpn_add_1(s.data(), s.data(), m, cin);
                u64 carry = top_bit(s, n, c);

                std::vector<u32> r(n);
                EXPECT_EQ(ADD_add_nr2(r.data(), p.a.data(), p.b.data(), n, cin), carry);
                expect_words(r, s, n);
                r = p.a;
                EXPECT_EQ(ADD_add_cin2(r.data(), p.b.data(), n, cin), carry);
                expect_words(r, s, n);
                if (cin == 0) {
                    EXPECT_EQ(ADD_add_nr(r.data(), p.a.data(), p.b.data(), n), carry);
                    expect_words(r, s, n);
                    r = p.a;
                    EXPECT_EQ(ADD_add(r.data(), p.b.data(), n), carry);
                    expect_words(r, s, n);
                }
            }
            for (i32 bin : {0, -1}) {
                std::vector<mp_limb_t> d(m);
                mp_limb_t b = mpn_sub_n(d.data(), la.data(), lb.data(), m);
                b += mpn_sub_1(d.data(), d.data(), m, bin ? 1 : 0);
                i32 borrow = -(i32)top_bit(d, n, b);

                std::vector<u32> r(n);
                EXPECT_EQ(ADD_sub_nr2(r.data(), p.a.data(), p.b.data(), n, bin), borrow);
                expect_words(r, d, n);
                r = p.a;
                EXPECT_EQ(ADD_sub_cin2(r.data(), p.b.data(), n, bin), borrow);
                expect_words(r, d, n);
                if (bin == 0) {
                    EXPECT_EQ(ADD_sub_nr(r.data(), p.a.data(), p.b.data(), n), borrow);
                    expect_words(r, d, n);
                    r = p.a;
                    EXPECT_EQ(ADD_sub(r.data(), p.b.data(), n), borrow);
                    expect_words(r, d, n);
                }
            }
        }
    }
}

// 32-bit word arrays may start at any 4-byte boundary, so the 64-bit chains
// run on addresses that are 4 mod 8; results must match the aligned ones
// (and the sanitizer build must accept the accesses).
TEST(Add, WordArraysAtOddAddresses) {
    std::mt19937_64 g(11);
    for (u64 n : {1, 2, 7, 8, 9, 33}) {
        for (const auto& p : operand_pairs(n, g)) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " " << p.what);
            std::vector<u32> want(n), ra(n + 1), aa(n + 1), ba(n + 1);
            u32 *r = ra.data() + 1, *a = aa.data() + 1, *b = ba.data() + 1;
            std::copy(p.a.begin(), p.a.end(), a);
            std::copy(p.b.begin(), p.b.end(), b);
            EXPECT_EQ(ADD_add_nr2(r, a, b, n, 1),
                      ADD_add_nr2(want.data(), p.a.data(), p.b.data(), n, 1));
            EXPECT_TRUE(std::equal(want.begin(), want.end(), r));
            EXPECT_EQ(ADD_sub_nr2(r, a, b, n, -1),
                      ADD_sub_nr2(want.data(), p.a.data(), p.b.data(), n, -1));
            EXPECT_TRUE(std::equal(want.begin(), want.end(), r));
            EXPECT_EQ(ADD_add(a, b, n), ADD_add_nr(want.data(), p.a.data(), p.b.data(), n));
            EXPECT_TRUE(std::equal(want.begin(), want.end(), a));
        }
    }
}

// The rippling kernels carry into the guard words above the range and no
// further; the bounded ones stop at word n.
TEST(Add, RippleIntoGuardWords) {
    std::mt19937_64 g(6);
    for (u64 n = 1; n <= 40; n++) {
        for (const auto& p : operand_pairs(n, g)) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " " << p.what);
            const u32 canary = 0x5A5A5A5A;
            // Two guard words: the first all ones, so an overflow runs through
            // it into the second, then a canary that nothing may touch.
            auto run = [&](std::function<void(u32*)> f, const std::vector<u32>& a) {
                std::vector<u32> r(a);
                r.push_back(~0u);
                r.push_back(7);
                r.push_back(canary);
                f(r.data());
                return r;
            };
            auto sum = [&](bool ripple2) {
                return run(
                    [&](u32* r) {
                        ripple2 ? ADD_add_ripple2(r, p.b.data(), n)
                                : ADD_add_ripple(r, p.b.data(), n);
                    },
                    p.a);
            };
            auto la = limbs(p.a), lb = limbs(p.b);
            std::vector<mp_limb_t> s(la.size());
            mpn_add_n(s.data(), la.data(), lb.data(), la.size());
            bool over = mpn_cmp(s.data(), la.data(), la.size()) < 0 || (n % 2 && (s.back() >> 32));
            for (bool two : {false, true}) {
                auto r = sum(two);
                expect_words(r, s, n);
                EXPECT_EQ(r[n], over ? 0u : ~0u);
                EXPECT_EQ(r[n + 1], over ? 8u : 7u);
                EXPECT_EQ(r[n + 2], canary);
            }
            // Subtract with a zero guard word: a borrow runs through it.
            std::vector<mp_limb_t> d(la.size());
            mpn_sub_n(d.data(), la.data(), lb.data(), la.size());
            bool under = mpn_cmp(la.data(), lb.data(), la.size()) < 0;
            for (bool two : {false, true}) {
                std::vector<u32> r(p.a);
                r.push_back(0);
                r.push_back(7);
                r.push_back(canary);
                if (two)
                    ADD_sub_ripple2(r.data(), p.b.data(), n);
                else
                    ADD_sub_ripple(r.data(), p.b.data(), n);
                expect_words(r, d, n);
                EXPECT_EQ(r[n], under ? ~0u : 0u);
                EXPECT_EQ(r[n + 1], under ? 6u : 7u);
                EXPECT_EQ(r[n + 2], canary);
            }
        }
    }
}

TEST(Add, WordAdds) {
    struct row {
        std::vector<u32> a;
        i64 x;
        u64 n;
        std::vector<u32> expect;
        u32 carry; // ADD_add_word only
    } rows[] = {
        {{0xFFFFFFFF, 0xFFFFFFFF, 5, 9}, 1, 4, {0, 0, 6, 9}, 0},
        {{0xFFFFFFFF, 0xFFFFFFFF, 9}, 2, 2, {1, 0, 9}, 1}, // stops at word n
        {{3, 0, 0}, 5, 3, {8, 0, 0}, 0},
        {{0, 0, 0, 4}, -1, 4, {~0u, ~0u, ~0u, 3}, 0}, // borrow to a non-zero word
        {{0, 0, 9}, -1, 2, {~0u, ~0u, 9}, 0},         // ...or to word n
        {{5, 1}, -7, 2, {0xFFFFFFFE, 0}, 0},
    };
    for (const auto& r : rows) {
        auto a = r.a;
        ADD_add_sword(a.data(), (i32)r.x, r.n);
        EXPECT_EQ(a, r.expect) << "sword " << r.x;
        if (r.x >= 0) {
            a = r.a;
            EXPECT_EQ(ADD_add_word(a.data(), (u32)r.x, r.n), r.carry);
            EXPECT_EQ(a, r.expect) << "word " << r.x;
        }
    }
    // Unbounded increment and decrement.
    std::vector<u32> a = {0xFFFFFFFF, 0xFFFFFFFF, 1};
    EXPECT_EQ(ADD_inc(a.data(), 1), a.data() + 3);
    EXPECT_EQ(a, (std::vector<u32>{0, 0, 2}));
    EXPECT_EQ(ADD_dec(a.data(), 1), a.data() + 3);
    EXPECT_EQ(a, (std::vector<u32>{0xFFFFFFFF, 0xFFFFFFFF, 1}));
}

TEST(Add, ShiftsAndComplementMatchGmp) {
    std::mt19937_64 g(8);
    for (u64 n = 1; n <= 40; n++) {
        std::vector<u64> a(n);
        for (auto& x : a)
            x = g();
        for (u64 b = 0; b < 64; b++) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " bits=" << b);
            std::vector<u64> r(n + 1, 0xABAB), e(n);
            u64 out = ADD_shl64(r.data(), a.data(), n, b);
            u64 eout = b ? mpn_lshift(e.data(), a.data(), n, b) : (e = a, 0);
            EXPECT_EQ(out, eout);
            EXPECT_EQ(std::vector<u64>(r.begin(), r.begin() + n), e);
            EXPECT_EQ(r[n], 0xABABu);
            out = ADD_shr64(r.data(), a.data(), n, b);
            eout = b ? mpn_rshift(e.data(), a.data(), n, b) : (e = a, 0);
            EXPECT_EQ(out, eout);
            EXPECT_EQ(std::vector<u64>(r.begin(), r.begin() + n), e);
            // In place.
            auto ip = a;
            ADD_shl64(ip.data(), ip.data(), n, b);
            if (b)
                mpn_lshift(e.data(), a.data(), n, b);
            else
                e = a;
            EXPECT_EQ(ip, e);
        }
        // u32 shifts on 2n - 1 words (odd counts), against the limb shift
        // of the same number with a zero top half.
        auto a32 = a;
        a32[n - 1] &= 0xFFFFFFFF;
        const u64 m = 2 * n - 1;
        for (u64 b = 0; b < 32; b++) {
            SCOPED_TRACE(testing::Message() << "u32 n=" << m << " bits=" << b);
            std::vector<u32> r(m);
            std::vector<u64> e(n);
            u32 out = ADD_shl32(r.data(), reinterpret_cast<const u32*>(a32.data()), m, b);
            if (b)
                mpn_lshift(e.data(), a32.data(), n, b);
            else
                e = a32;
            auto* e32 = reinterpret_cast<const u32*>(e.data());
            EXPECT_EQ(out, e32[m]);
            EXPECT_EQ(0, std::memcmp(r.data(), e32, 4 * m));
            out = ADD_shr32(r.data(), reinterpret_cast<const u32*>(a32.data()), m, b);
            u64 bottom = b ? mpn_rshift(e.data(), a32.data(), n, b) : (e = a32, 0);
            EXPECT_EQ(out, (u32)(bottom >> 32));
            EXPECT_EQ(0, std::memcmp(r.data(), e.data(), 4 * m));
        }
        std::vector<u64> c(n);
        ADD_not64(c.data(), a.data(), n);
        std::vector<u32> c32(2 * n);
        ADD_not32(c32.data(), reinterpret_cast<const u32*>(a.data()), 2 * n);
        for (u64 i = 0; i < n; i++)
            EXPECT_EQ(c[i], ~a[i]);
        EXPECT_EQ(0, std::memcmp(c32.data(), c.data(), 8 * n));
    }
    // The single-word cases of the contract.
    u32 w = 0x80000003, r = 0;
    EXPECT_EQ(ADD_shl32(&r, &w, 1, 31), w >> 1);
    EXPECT_EQ(r, w << 31);
    EXPECT_EQ(ADD_shr32(&r, &w, 1, 1), (w & 1) << 31);
}
