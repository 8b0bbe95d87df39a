/*
 * Checks the modular word hashes against GMP. A word array is hashed as a number, with the lowest
 * word first, modulo P, and the seed acts as the hash of words above the array. The tests compare
 * with oracle results, test the identities that follow from that meaning, check the power helpers
 * against mpz_powm, and run the thread task wrappers.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "arith/hash.h"
#include "arith/test_words.h"
#include "oracle.h"
#include "support/thread.h"

namespace {

constexpr u64 P = qm_m61_prime;

// Pairs mpz_init and mpz_clear with scope, so each early return from the lambdas below still frees
// the value.
struct mpz_holder {
    mpz_t z;
    mpz_holder() { mpz_init(z); }
    ~mpz_holder() { mpz_clear(z); }
};

// The 128-bit product cannot overflow before the reduction modulo P.
u64 mulmod(u64 a, u64 b) {
    return (u64)((unsigned __int128)a * b % P);
}

// below = 0 means words drawn from the full 64-bit range.
std::vector<u64> random_words(std::mt19937_64& g, u64 n, u64 below = 0) {
    std::vector<u64> w(n);
    for (auto& x : w)
        x = below ? g() % below : g();
    return w;
}

} // namespace

// Random arrays of every length around the 8-word blocks of the u64 hash,
// with seeds 0, 1, p - 1 and random, against mpz_mod; u32 words likewise, odd
// counts included.
TEST(Hash, MatchesMpzMod) {
    std::mt19937_64 g(101);
    const u64 seeds[] = {0, 1, P - 1, g() % P};
    for (u64 n = 0; n <= 70; n++) {
        auto w = random_words(g, n);
        // The same bytes as 2n u32 words; the count 2n - 1 leaves off the last u32 to test odd
        // lengths.
        auto* w32 = reinterpret_cast<const u32*>(w.data());
        for (u64 seed : seeds) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " seed=" << seed);
            EXPECT_EQ(qm_hash_words64(w.data(), n, seed), oracle::hash_words(w.data(), n, seed));
            EXPECT_EQ(qm_hash_words32(w32, 2 * n, seed), oracle::hash_words(w32, 2 * n, seed));
            if (n > 0) {
                EXPECT_EQ(qm_hash_words32(w32, 2 * n - 1, seed),
                          oracle::hash_words(w32, 2 * n - 1, seed));
            }
        }
    }
    // Long arrays of extreme words: all ones, p, p + 1, 2^61.
    for (u64 word : {~u64(0), P, P + 1, u64(1) << 61}) {
        std::vector<u64> w(1001, word);
        EXPECT_EQ(qm_hash_words64(w.data(), w.size(), 5), oracle::hash_words(w.data(), w.size(), 5))
            << word;
    }
}

// Radix hashes: decimal words of 10^19 and 10^9, other radices, and u64
// radices whose residue lies just below p (reduced fully).
TEST(Hash, RadixMatchesMpz) {
    std::mt19937_64 g(7);
    struct row {
        u64 radix;
        bool in32;
    } rows[] = {{10000000000000000000ull, false},
                {P - 1, false},
                {P + P - 3, false},
                {~u64(0), false},
                {3, false},
                {1000000000, true},
                {0xFFFFFFFF, true},
                {10, true}};
    for (const auto& r : rows) {
        for (u64 n : {0, 1, 2, 9, 64, 333}) {
            auto w = random_words(g, n, r.radix);
            u64 seed = g() % P;
            SCOPED_TRACE(testing::Message() << "radix=" << r.radix << " n=" << n);
            u64 expect = oracle::hash_radix(w.data(), n, r.radix, seed);
            if (r.in32) {
                // Every radix marked in32 fits in u32, so the words drawn below it narrow without
                // loss.
                std::vector<u32> v(w.begin(), w.end());
                EXPECT_EQ(qm_hash_words32_radix((u32)r.radix, v.data(), n, seed), expect);
            } else {
                EXPECT_EQ(qm_hash_words64_radix(r.radix, w.data(), n, seed), expect);
            }
        }
    }
}

// The identities the number objects and the radix conversion rely on.
TEST(Hash, Identities) {
    std::mt19937_64 g(11);
    for (u64 n : {1, 2, 7, 8, 9, 31, 100}) {
        auto a = random_words(g, n);
        auto b = random_words(g, n);
        SCOPED_TRACE(testing::Message() << "n=" << n);
        const u64 ha = qm_hash_words64(a.data(), n, 0), hb = qm_hash_words64(b.data(), n, 0);

        // Two pieces, the upper one first, hash like the whole, at every split.
        for (u64 k = 0; k <= n; k++) {
            // Hashing the words above k, then using that result as the seed for the lower k words,
            // must give the hash of the whole array; k = 0 and k = n cover the empty pieces.
            u64 upper = qm_hash_words64(a.data() + k, n - k, 17);
            EXPECT_EQ(qm_hash_words64(a.data(), k, upper), qm_hash_words64(a.data(), n, 17));
        }
        // Zero words on top change nothing; zeros hash to 0.
        auto padded = a;
        padded.resize(n + 3, 0);
        EXPECT_EQ(qm_hash_words64(padded.data(), n + 3, 0), ha);
        std::vector<u64> zeros(n, 0);
        EXPECT_EQ(qm_hash_words64(zeros.data(), n, 0), 0u);

        // Sum, difference and product.
        std::vector<u64> s(n + 1), d(n), p(2 * n);
        // The carry goes into s[n], so s holds the full sum and its hash is ha + hb mod P.
        s[n] = mpn_add_n(s.data(), a.data(), b.data(), n);
        EXPECT_EQ(qm_hash_words64(s.data(), n + 1, 0), (ha + hb) % P);
        // Only when a >= b, so the difference has no borrow and is the true value.
        if (mpn_cmp(a.data(), b.data(), n) >= 0) {
            mpn_sub_n(d.data(), a.data(), b.data(), n);
            EXPECT_EQ(qm_hash_words64(d.data(), n, 0), (ha + P - hb) % P);
        }
        mpn_mul_n(p.data(), a.data(), b.data(), n);
        EXPECT_EQ(qm_hash_words64(p.data(), 2 * n, 0), mulmod(ha, hb));

        // Shifts by k u64 words and by k u32 words, up and down.
        for (u64 k : {1, 2, 5}) {
            // k zero words at the bottom multiply the value by 2^(64k), so the hash must be
            // multiplied by qm_m61_pow8(k), which is 8^k mod P by the powers test.
            std::vector<u64> up(k, 0);
            up.insert(up.end(), a.begin(), a.end());
            u64 hu = qm_hash_words64(up.data(), up.size(), 0);
            EXPECT_EQ(hu, mulmod(ha, qm_m61_pow8(k)));
            EXPECT_EQ(mulmod(hu, qm_m61_pow8(-(i64)k)), ha);
            // A shift by k u32 words multiplies by (2^32)^k, which is qm_hash_pow_word(k).
            std::vector<u32> up32(k, 0);
            auto* a32 = reinterpret_cast<const u32*>(a.data());
            up32.insert(up32.end(), a32, a32 + 2 * n);
            u64 hu32 = qm_hash_words32(up32.data(), up32.size(), 0);
            EXPECT_EQ(hu32, mulmod(ha, qm_hash_pow_word(k)));
            EXPECT_EQ(mulmod(hu32, qm_hash_pow_word(-(i64)k)), ha);
        }
    }
    // A decimal number hashes like its binary value only in radix 10^19.
    const u64 dec[] = {1234567890123456789ull, 9999999999999999999ull, 42};
    std::vector<u64> bin(4, 0);
    // Horner's rule from the top decimal word down. Three words are below 10^57 < 2^192 and fit in
    // four u64 words, so each multiply must carry out 0.
    for (int i = 2; i >= 0; i--) {
        u64 c = mpn_mul_1(bin.data(), bin.data(), 4, 10000000000000000000ull);
        EXPECT_EQ(c, 0u);
        mpn_add_1(bin.data(), bin.data(), 4, dec[i]);
    }
    u64 hb = qm_hash_words64(bin.data(), 4, 0);
    EXPECT_EQ(qm_hash_words64_radix(10000000000000000000ull, dec, 3, 0), hb);
    EXPECT_NE(qm_hash_words64(dec, 3, 0), hb);
}

// Powers against mpz_powm, negative exponents through the inverse.
TEST(Hash, PowersMatchMpzPowm) {
    mpz_holder m, base, e, r;
    mpz_set_ui(m.z, P);
    // Reduces the base modulo P; a negative exponent inverts the base and raises it to |ex|, and a
    // base that is 0 mod P yields 0. 0 - (u64)ex negates without overflow.
    auto powm = [&](u64 x, i64 ex) {
        mpz_set_ui(base.z, x);
        mpz_mod(base.z, base.z, m.z);
        if (ex < 0) {
            if (mpz_sgn(base.z) == 0) return u64(0);
            mpz_invert(base.z, base.z, m.z);
        }
        mpz_set_ui(e.z, ex < 0 ? 0 - (u64)ex : (u64)ex);
        mpz_powm(r.z, base.z, e.z, m.z);
        return (u64)mpz_get_ui(r.z);
    };
    auto powu = [&](u64 x, u64 ex) {
        mpz_set_ui(base.z, x);
        mpz_set_ui(e.z, ex);
        mpz_powm(r.z, base.z, e.z, m.z);
        return (u64)mpz_get_ui(r.z);
    };
    // Exponents at the edges of i64 and near P, in both signs.
    const i64 exps[] = {0,
                        1,
                        2,
                        3,
                        61,
                        62,
                        1000,
                        -1,
                        -2,
                        -61,
                        -999999,
                        INT64_MAX,
                        INT64_MIN + 1,
                        (i64)P - 1,
                        -((i64)P - 1),
                        (i64)P - 2};
    for (i64 ex : exps) {
        SCOPED_TRACE(testing::Message() << "e=" << ex);
        EXPECT_EQ(qm_m61_pow8(ex), powm(8, ex));
        EXPECT_EQ(qm_m61_pow8_nz(ex), powm(8, ex));
        EXPECT_EQ(qm_hash_pow_word(ex), powm(u64(1) << 32, ex));
        for (u32 x : {2u, 10u, 0xFFFFFFFFu})
            EXPECT_EQ(qm_m61_pow_small(x, ex), powm(x, ex)) << x;
        EXPECT_EQ(qm_m61_pow_small_nz(10, ex), powm(10, ex));
        for (u64 x : {u64(3), P - 1, P + 5, ~u64(0)})
            EXPECT_EQ(qm_hash_pow(x, ex), powm(x, ex)) << x;
        // qm_m61_pow reads the exponent as unsigned.
        if (ex != 0) {
            EXPECT_EQ(qm_m61_pow(123456789, ex), powu(123456789, (u64)ex));
        }
    }
    // 8 * 2^58 and 2^32 * 2^29 both equal 2^61, so these checks require 2^61 to be 1 mod P.
    EXPECT_EQ(qm_m61_pow8(-1), u64(1) << 58);
    EXPECT_EQ(qm_hash_pow_word(-1), u64(1) << 29);
    // The inverse of a multiple of p is reported as 0.
    EXPECT_EQ(qm_hash_pow(P, -1), 0u);
    EXPECT_EQ(qm_hash_pow(2 * P, -1), 0u);
}

// The thread bodies give the same hashes and mark their records finished.
TEST(Hash, ThreadBodies) {
    std::vector<u64> w(77);
    qm_rand_fill64(w.data(), w.size(), 3);
    auto* w32 = reinterpret_cast<const u32*>(w.data());
    // Each record carries the inputs of the matching direct call, with seed 9; the u32 records
    // cover the same bytes as 154 words, so p32 must equal p64.
    qm_hash_words64_params p64{w.data(), 77, 9, 0};
    qm_hash_words32_params p32{w32, 154, 9, 0};
    qm_hash_words64_radix_params r64{1000, w.data(), 77, 9, 0};
    qm_hash_words32_radix_params r32{77777, w32, 154, 9, 0};
    qm_thread t[4];
    qm_thread_start(&t[0], qm_hash_words64_task, &p64);
    qm_thread_start(&t[1], qm_hash_words32_task, &p32);
    qm_thread_start(&t[2], qm_hash_words64_radix_task, &r64);
    qm_thread_start(&t[3], qm_hash_words32_radix_task, &r32);
    // All four threads are joined before their results and finished flags are read.
    for (auto& th : t)
        qm_thread_join_if_started(&th);
    for (auto& th : t)
        EXPECT_EQ(th.finished, 1u);
    EXPECT_EQ(p64.result, qm_hash_words64(w.data(), 77, 9));
    EXPECT_EQ(p32.result, p64.result);
    EXPECT_EQ(r64.result, qm_hash_words64_radix(1000, w.data(), 77, 9));
    EXPECT_EQ(r32.result, qm_hash_words32_radix(77777, w32, 154, 9));
}
