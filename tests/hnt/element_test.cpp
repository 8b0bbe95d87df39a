// Element arithmetic modulo 2^K+1 against GMP, over element sizes with
// E = 4 and 12 (not multiples of 8), small, medium and large E.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hnt/internal/element.h"
#include "ring_oracle.h"

namespace {

// Each entry is a word count E, so an element's K = 32E runs from 128 bits up to 69,632 bits; 2176
// is the only size above 100, the cutoff the tests use to thin their loops.
const u64 sizes[] = {4, 8, 12, 24, 40, 68, 2176};

// Bit counts worth trying at element size E: small ones, multiples of 32 and
// 64, around K/4, K/2 and K, up to 2K - 1, and random ones.
std::vector<u64> bit_counts(u64 E, std::mt19937_64& rng) {
    // K is the element's bit width; for E = 4 it is 128, so K/4 = 32 and the first two rows of the
    // list overlap, and repeated counts are simply tried twice.
    u64 K = 32 * E;
    std::vector<u64> c = {0,      1,         2,          31,       32,        33,
                          63,     64,        65,         96,       128,       K / 4 - 1,
                          K / 4,  K / 4 + 1, K / 2 - 1,  K / 2,    K / 2 + 1, K / 2 + 32,
                          K - 33, K - 32,    K - 1,      K,        K + 1,     K + 31,
                          K + 32, 3 * K / 2, 2 * K - 32, 2 * K - 1};
    // Three random counts for E = 2176 and eight for every other size.
    int randoms = E > 100 ? 3 : 8;
    for (int i = 0; i < randoms; ++i)
        c.push_back(rng() % (2 * K));
    // Only counts below 2K go into the returned list.
    std::vector<u64> out;
    for (u64 t : c)
        if (t < 2 * K) out.push_back(t);
    return out;
}

int operand_randoms(u64 E) {
    // The number of random operands requested from the oracle, on top of whatever fixed operands
    // it returns.
    return E > 100 ? 1 : 4;
}

std::vector<big> operands(const ring& R, std::mt19937_64& rng) {
    std::vector<big> v = R.operands(rng, operand_randoms(R.E));
    // Erasing index 4 requires the oracle's list to have at least five entries.
    if (R.E > 100) v.erase(v.begin() + 4); // keep E = 2176 sparse: drop 2^(K/2)
    return v;
}

// The parameter is the element size E in 32-bit words; each test builds its own ring and RNG from
// it.
class Element : public testing::TestWithParam<u64> {};

// Builds the failure message; GMP allocates both hex strings, and they are released whether or not
// they are printed.
std::string describe(const ring& R, const char* name, u64 t1, u64 t2, const big& a, const big& b) {
    char* as = mpz_get_str(nullptr, 16, a.v);
    char* bs = mpz_get_str(nullptr, 16, b.v);
    std::string s = std::string(name) + " E=" + std::to_string(R.E) + " t1=" + std::to_string(t1) +
                    " t2=" + std::to_string(t2);
    // Operands are printed only up to E = 24, that is up to 768-bit values, so large sizes keep
    // messages short.
    if (R.E <= 24) s += std::string(" a=") + as + " b=" + bs;
    free(as);
    free(bs);
    return s;
}

} // namespace

TEST_P(Element, NormalFormOfSignedTopAmounts) {
    const u64 E = GetParam();
    ring R(E);
    // Each test seeds from E plus its own offset (0, 1000, 2000, 3000, 4000), so any failure is
    // reproducible.
    std::mt19937_64 rng(E);
    // Low words L with a signed top count h stand for L + h * 2^K.
    std::vector<std::vector<u32>> lows;
    // The four low-word patterns are all zeros, all ones, the value 1 and a random fill.
    lows.push_back(std::vector<u32>(E, 0));
    lows.push_back(std::vector<u32>(E, 0xFFFFFFFFu));
    std::vector<u32> one(E, 0);
    one[0] = 1;
    lows.push_back(one);
    std::vector<u32> r(E);
    for (auto& w : r)
        w = (u32)rng();
    lows.push_back(r);
    for (const auto& low : lows)
        for (i32 h : {-3, -2, -1, 0, 1, 2, 3, 1000, -1000}) {
            // The top word x[E] is written, so each element spans E+1 words.
            auto g = guarded_element(E);
            u32* x = g.data();
            for (u64 i = 0; i < E; ++i)
                x[i] = low[i];
            // The cast stores two's complement, e.g. h = -1 becomes 0xFFFFFFFF, which the unsigned
            // reading would treat as about 2^32 times 2^K.
            x[E] = (u32)h;
            big want = R.value(x);
            big adj;
            if (h < 0) { // the value with the top word read as signed
                mpz_set_si(adj.v, h);
                // adj = h * 2^(32E) = h * 2^K.
                mpz_mul_2exp(adj.v, adj.v, 32 * E);
                big lowv;
                // Zeroing the top word yields the value of the low words alone; the signed top is
                // restored before normalising.
                x[E] = 0;
                lowv = R.value(x);
                // want may be negative or larger than 2^K+1 here; it is passed to R.equals
                // unreduced.
                mpz_add(want.v, lowv.v, adj.v);
                x[E] = (u32)h;
            }
            // Normalises in place, and the result must match want while the guards around the
            // element stay intact.
            qm_HNT_normalize(x, E);
            EXPECT_TRUE(R.equals(x, want)) << "h = " << h;
            EXPECT_GUARDS(g);
        }
    // add_at ripples a signed amount from any word into the top.
    for (u64 pos : {(u64)0, (u64)1, E / 2, E - 1})
        for (i64 v : {(i64)1, (i64)-1, (i64)0xFFFFFFFF, -(i64)0x1FFFFFFFF}) {
            for (const big& a : R.operands(rng, 2)) {
                std::vector<u32> x = R.element(a);
                // Adds v * 2^(32 pos); at pos = E-1 the amount already reaches past the low words
                // into the top.
                qm_HNT_add_at(x.data(), E, pos, v);
                // The result is normalised before the comparison, as in the loop above.
                qm_HNT_normalize(x.data(), E);
                big amount;
                mpz_set_si(amount.v, v);
                mpz_mul_2exp(amount.v, amount.v, 32 * pos);
                EXPECT_TRUE(R.equals(x.data(), R.add(a, amount))) << pos << " " << v;
            }
        }
}

namespace {

// A two-input primitive: runs it on copies of (a, b) and leaves both of its
// results in s and d; the oracle gives the expected pair.
struct binary_case {
    // Printed in failure messages and assertions.
    const char* name;
    // When false, only t1 is swept and t2 is passed as 0.
    bool two_exponents;
    // Filters the (t1, t2) pairs this primitive accepts; rejected pairs are never run.
    std::function<bool(u64 E, u64 t1, u64 t2)> valid;
    // Runs the primitive on stored copies of a and b and must leave the two results in s and d.
    std::function<void(u32* a, u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d)> run;
    // Gives the expected (s, d) pair from the GMP oracle.
    std::function<std::pair<big, big>(const ring& R, const big& a, const big& b, u64 t1, u64 t2)>
        want;
};

// A count is a word count when it is a multiple of 32, including 0.
bool words(u64 t) {
    return t % 32 == 0;
}
// For example t = 33 is a bit count and t = 64 is not.
bool bits(u64 t) {
    return t % 32 != 0;
}

std::pair<big, big> fwd_pair(const ring& R, const big& a, const big& b, u64 t1, u64 t2) {
    // Expected forward pair: ((a+b) * 2^t1, (a-b) * 2^t2).
    return {R.mul(R.add(a, b), R.pow2((i64)t1)), R.mul(R.sub(a, b), R.pow2((i64)t2))};
}
std::pair<big, big> inv_pair(const ring& R, const big& a, const big& b, u64 t1, u64 t2) {
    // Expected inverse pair: both inputs are first divided by their powers of two, then summed and
    // subtracted.
    big x = R.mul(a, R.pow2(-(i64)t1)), y = R.mul(b, R.pow2(-(i64)t2));
    return {R.add(x, y), R.sub(x, y)};
}

// In-place forms write the sum into a; copy a to s first and run on s.
std::vector<binary_case> binary_cases() {
    // Captured by the validity lambdas to bound exponents below K bits.
    auto K = [](u64 E) { return 32 * E; };
    return {
        {"butterfly", false, [](u64, u64 t, u64) { return t == 0; },
         [](u32* a, u32* b, u64 E, u64, u64, u32* s, u32* d) {
             // In place: the sum lands in a and the difference in b; the loop copies all E+1
             // words, including the top.
             qm_HNT_butterfly(a, b, E);
             for (u64 i = 0; i <= E; ++i)
                 s[i] = a[i], d[i] = b[i];
         },
         [](const ring& R, const big& a, const big& b, u64, u64) {
             return fwd_pair(R, a, b, 0, 0);
         }},
        {"butterfly_to", false, [](u64, u64 t, u64) { return t == 0; },
         [](u32* a, u32* b, u64 E, u64, u64, u32* s, u32* d) {
             // The sum goes into a in place while the difference is written into d.
             qm_HNT_butterfly_to(a, b, E, d);
             for (u64 i = 0; i <= E; ++i)
                 s[i] = a[i];
         },
         [](const ring& R, const big& a, const big& b, u64, u64) {
             return fwd_pair(R, a, b, 0, 0);
         }},
        {"butterfly_fwd_words", false, [K](u64 E, u64 t, u64) { return words(t) && t < K(E); },
         [](u32* a, u32* b, u64 E, u64 t, u64, u32* s, u32* d) {
             // The word forms take the shift in words, e.g. t = 64 becomes 2; only the difference
             // is scaled, matching fwd_pair(0, t).
             qm_HNT_butterfly_fwd_words(a, b, E, t / 32, d);
             for (u64 i = 0; i <= E; ++i)
                 s[i] = a[i];
         },
         [](const ring& R, const big& a, const big& b, u64 t, u64) {
             return fwd_pair(R, a, b, 0, t);
         }},
        {"butterfly_inv_words", false, [K](u64 E, u64 t, u64) { return words(t) && t < K(E); },
         [](u32* a, u32* b, u64 E, u64 t, u64, u32* s, u32* d) {
             // The inverse divides b by 2^t before summing and subtracting, matching inv_pair(0,
             // t).
             qm_HNT_butterfly_inv_words(a, b, E, t / 32, d);
             for (u64 i = 0; i <= E; ++i)
                 s[i] = a[i];
         },
         [](const ring& R, const big& a, const big& b, u64 t, u64) {
             return inv_pair(R, a, b, 0, t);
         }},
        {"butterfly_fwd_words_to", false, [K](u64 E, u64 t, u64) { return words(t) && t < K(E); },
         [](u32* a, u32* b, u64 E, u64 t, u64, u32* s, u32* d) {
             // The _to forms write both results straight into s and d.
             qm_HNT_butterfly_fwd_words_to(a, b, E, t / 32, s, d);
         },
         [](const ring& R, const big& a, const big& b, u64 t, u64) {
             return fwd_pair(R, a, b, 0, t);
         }},
        {"butterfly_inv_words_to", false, [K](u64 E, u64 t, u64) { return words(t) && t < K(E); },
         [](u32* a, u32* b, u64 E, u64 t, u64, u32* s, u32* d) {
             qm_HNT_butterfly_inv_words_to(a, b, E, t / 32, s, d);
         },
         [](const ring& R, const big& a, const big& b, u64 t, u64) {
             return inv_pair(R, a, b, 0, t);
         }},
        {"butterfly_fwd_bits", false, [K](u64 E, u64 t, u64) { return bits(t) && t < K(E); },
         [](u32* a, u32* b, u64 E, u64 t, u64, u32* s, u32* d) {
             // The bit forms take the shift in bits directly, here only counts that are not
             // multiples of 32.
             qm_HNT_butterfly_fwd_bits(a, b, E, t, d);
             for (u64 i = 0; i <= E; ++i)
                 s[i] = a[i];
         },
         [](const ring& R, const big& a, const big& b, u64 t, u64) {
             return fwd_pair(R, a, b, 0, t);
         }},
        {"butterfly_inv_bits", false, [K](u64 E, u64 t, u64) { return bits(t) && t < K(E); },
         [](u32* a, u32* b, u64 E, u64 t, u64, u32* s, u32* d) {
             qm_HNT_butterfly_inv_bits(a, b, E, t, d);
             for (u64 i = 0; i <= E; ++i)
                 s[i] = a[i];
         },
         [](const ring& R, const big& a, const big& b, u64 t, u64) {
             return inv_pair(R, a, b, 0, t);
         }},
        {"butterfly2_fwd_words", true,
         [K](u64 E, u64 t1, u64 t2) { return words(t1) && words(t2) && t1 <= t2 && t2 < K(E); },
         [](u32* a, u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
             // Both shifts are passed in words, with t1 <= t2 required by the filter.
             qm_HNT_butterfly2_fwd_words(a, b, E, t1 / 32, t2 / 32, s, d);
         },
         fwd_pair},
        {"butterfly2_inv_words", true,
         [K](u64 E, u64 t1, u64 t2) { return words(t1) && words(t2) && t1 <= t2 && t2 < K(E); },
         [](u32* a, u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
             qm_HNT_butterfly2_inv_words(a, b, E, t1 / 32, t2 / 32, s, d);
         },
         inv_pair},
        {"butterfly2_fwd_words_neg", true,
         [K](u64 E, u64 t1, u64 t2) { return words(t1) && words(t2) && t1 < K(E) && K(E) <= t2; },
         [](u32* a, u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
             // Here t2 >= K; since 2^K = -1 modulo 2^K+1, the factor 2^t2 equals -2^(t2-K), which
             // is why these forms are separate.
             qm_HNT_butterfly2_fwd_words_neg(a, b, E, t1 / 32, t2 / 32, s, d);
         },
         fwd_pair},
        {"butterfly2_inv_words_neg", true,
         [K](u64 E, u64 t1, u64 t2) { return words(t1) && words(t2) && t1 < K(E) && K(E) <= t2; },
         [](u32* a, u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
             qm_HNT_butterfly2_inv_words_neg(a, b, E, t1 / 32, t2 / 32, s, d);
         },
         inv_pair},
        {"butterfly2_fwd_bits", true,
         [K](u64 E, u64 t1, u64 t2) {
             // The order is checked by word index, so t1 = 63 with t2 = 33 passes because both are
             // in word 1.
             return bits(t1) && bits(t2) && t1 / 32 <= t2 / 32 && t2 < K(E);
         },
         [](u32* a, u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
             qm_HNT_butterfly2_fwd_bits(a, b, E, t1, t2, s, d);
         },
         fwd_pair},
        {"butterfly2_inv_bits", true,
         [K](u64 E, u64 t1, u64 t2) {
             return bits(t1) && bits(t2) && t1 / 32 <= t2 / 32 && t2 < K(E);
         },
         [](u32* a, u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
             qm_HNT_butterfly2_inv_bits(a, b, E, t1, t2, s, d);
         },
         inv_pair},
        {"butterfly2_fwd_bits_neg", true,
         [K](u64 E, u64 t1, u64 t2) { return bits(t1) && bits(t2) && t1 < K(E) && K(E) <= t2; },
         [](u32* a, u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
             qm_HNT_butterfly2_fwd_bits_neg(a, b, E, t1, t2, s, d);
         },
         fwd_pair},
        {"butterfly2_inv_bits_neg", true,
         [K](u64 E, u64 t1, u64 t2) { return bits(t1) && bits(t2) && t1 < K(E) && K(E) <= t2; },
         [](u32* a, u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
             qm_HNT_butterfly2_inv_bits_neg(a, b, E, t1, t2, s, d);
         },
         inv_pair},
    };
}

} // namespace

// Every binary case is run over each valid exponent pair and each pair of operands.
TEST_P(Element, AdditionsAndSubtractions) {
    const u64 E = GetParam();
    ring R(E);
    std::mt19937_64 rng(1000 + E);
    std::vector<u64> ts = bit_counts(E, rng);
    std::vector<big> ops = operands(R, rng);
    for (const binary_case& c : binary_cases()) {
        std::vector<std::pair<u64, u64>> exps;
        for (u64 t1 : ts) {
            // One-exponent cases record (t1, 0) and skip the inner sweep over t2.
            if (!c.two_exponents) {
                if (c.valid(E, t1, 0)) exps.push_back({t1, 0});
                continue;
            }
            for (u64 t2 : ts)
                if (c.valid(E, t1, t2)) exps.push_back({t1, t2});
        }
        // For E = 2176 only the first 12 valid pairs in list order are kept.
        if (E > 100 && exps.size() > 12) exps.resize(12); // E = 2176 sparse
        // Stops the test if a case has no valid pair at all, which would otherwise let it pass
        // without running anything.
        ASSERT_FALSE(exps.empty()) << c.name;
        int failures = 0;
        for (auto [t1, t2] : exps)
            for (const big& a : ops)
                for (const big& b : ops) {
                    // Fresh guarded buffers for every run, because the in-place forms overwrite a
                    // and b.
                    auto ga = guarded_element(E), gb = guarded_element(E), gs = guarded_element(E),
                         gd = guarded_element(E);
                    R.store(a, ga.data());
                    R.store(b, gb.data());
                    c.run(ga.data(), gb.data(), E, t1, t2, gs.data(), gd.data());
                    auto [ws, wd] = c.want(R, a, b, t1, t2);
                    // The results must match and all four guard regions must be intact.
                    bool ok = R.equals(gs.data(), ws) && R.equals(gd.data(), wd) && ga.intact() &&
                              gb.intact() && gs.intact() && gd.intact();
                    // Only the first three failures per case get a message; any failure still
                    // fails the test.
                    if (!ok && ++failures <= 3) ADD_FAILURE() << describe(R, c.name, t1, t2, a, b);
                }
    }
}

namespace {

// A one-input primitive that writes a times a factor into d and must leave x unchanged.
struct unary_case {
    const char* name;
    std::function<bool(u64 E, u64 t)> valid;
    std::function<void(const u32* x, u64 E, u64 t, u32* d)> run;
    // The factor the result must equal a multiplied by.
    std::function<big(const ring& R, u64 t)> factor;
};

// The _neg forms expect 2^(t+K) = -2^t, the negated rotation.
std::vector<unary_case> rotation_cases() {
    return {
        {"rotate_words", [](u64 E, u64 t) { return words(t) && t < 32 * E; },
         [](const u32* x, u64 E, u64 t, u32* d) { qm_HNT_rotate_words(x, E, t / 32, d); },
         [](const ring& R, u64 t) { return R.pow2((i64)t); }},
        {"rotate_words_neg", [](u64 E, u64 t) { return words(t) && t < 32 * E; },
         [](const u32* x, u64 E, u64 t, u32* d) { qm_HNT_rotate_words_neg(x, E, t / 32, d); },
         [](const ring& R, u64 t) { return R.pow2((i64)(t + R.K)); }},
        {"rotate_bits", [](u64 E, u64 t) { return bits(t) && t < 32 * E; },
         [](const u32* x, u64 E, u64 t, u32* d) { qm_HNT_rotate_bits(x, E, t, d); },
         [](const ring& R, u64 t) { return R.pow2((i64)t); }},
        {"rotate_bits_neg", [](u64 E, u64 t) { return bits(t) && t < 32 * E; },
         [](const u32* x, u64 E, u64 t, u32* d) { qm_HNT_rotate_bits_neg(x, E, t, d); },
         [](const ring& R, u64 t) { return R.pow2((i64)(t + R.K)); }},
    };
}

// 2^t * (sa * 2^(K/2) + sb).
big quarter_factor(const ring& R, u64 t, int sa, int sb) {
    // half = 2^(K/2); its square is 2^K = -1 modulo 2^K+1.
    big half = R.pow2((i64)(R.K / 2));
    big f;
    if (sa < 0) mpz_neg(half.v, half.v);
    // Adding 0 copies half into f.
    mpz_add_ui(f.v, half.v, 0);
    if (sb > 0)
        mpz_add_ui(f.v, f.v, 1);
    else
        mpz_sub_ui(f.v, f.v, 1);
    // f = sa * 2^(K/2) + sb is reduced into the ring before being multiplied by 2^t.
    return R.mul(R.reduce(f), R.pow2((i64)t));
}

std::vector<unary_case> sqrt2_cases() {
    using fn = void (*)(const u32*, u64, u64, u32*);
    // Each form has its signs sa and sb and a flag saying whether its shift is given in words or
    // in bits.
    struct q {
        const char* name;
        fn f;
        bool word;
        int sa, sb;
    } forms[] = {
        {"sqrt2_words_q0", qm_HNT_sqrt2_words_q0, true, 1, -1},
        {"sqrt2_words_q1", qm_HNT_sqrt2_words_q1, true, -1, -1},
        {"sqrt2_words_q2", qm_HNT_sqrt2_words_q2, true, -1, 1},
        {"sqrt2_words_q3", qm_HNT_sqrt2_words_q3, true, 1, 1},
        {"sqrt2_bits_q0", qm_HNT_sqrt2_bits_q0, false, 1, -1},
        {"sqrt2_bits_q1", qm_HNT_sqrt2_bits_q1, false, -1, -1},
        {"sqrt2_bits_q2", qm_HNT_sqrt2_bits_q2, false, -1, 1},
        {"sqrt2_bits_q3", qm_HNT_sqrt2_bits_q3, false, 1, 1},
    };
    std::vector<unary_case> v;
    // The fields are copied into locals so the lambdas capture by value; forms is local and gone
    // once this function returns.
    for (const q& f : forms) {
        fn g = f.f;
        bool word = f.word;
        int sa = f.sa, sb = f.sb;
        v.push_back(
            {f.name,
             [word](u64 E, u64 t) { return (word ? t % 32 == 0 : t % 32 != 0) && t < 16 * E; },
             [g, word](const u32* x, u64 E, u64 t, u32* d) { g(x, E, word ? t / 32 : t, d); },
             [sa, sb](const ring& R, u64 t) { return quarter_factor(R, t, sa, sb); }});
    }
    return v;
}

void check_unary(u64 E, const std::vector<unary_case>& cases, const std::vector<u64>& ts,
                 const std::vector<big>& ops, const ring& R) {
    for (const unary_case& c : cases) {
        int tried = 0, failures = 0;
        for (u64 t : ts) {
            if (!c.valid(E, t)) continue;
            ++tried;
            big f = c.factor(R, t);
            for (const big& a : ops) {
                auto gx = guarded_element(E), gd = guarded_element(E);
                R.store(a, gx.data());
                // Snapshot of all E+1 input words, used to check that the primitive leaves x
                // unmodified.
                std::vector<u32> before(gx.data(), gx.data() + E + 1);
                c.run(gx.data(), E, t, gd.data());
                bool ok = R.equals(gd.data(), R.mul(a, f)) && gx.intact() && gd.intact() &&
                          std::equal(before.begin(), before.end(), gx.data());
                if (!ok && ++failures <= 3) ADD_FAILURE() << describe(R, c.name, t, 0, a, a);
            }
        }
        // Fails a case whose filter rejected every count, so it cannot pass without being
        // exercised.
        EXPECT_GT(tried, 0) << c.name;
    }
}

} // namespace

TEST_P(Element, Rotations) {
    const u64 E = GetParam();
    ring R(E);
    std::mt19937_64 rng(2000 + E);
    // Each rotation must equal a times 2^t, or -2^t for the _neg forms, with the input unchanged
    // and the guards intact.
    check_unary(E, rotation_cases(), bit_counts(E, rng), operands(R, rng), R);
    // Rotating 2^K by w >= 1 words gives 2^K + 1 - 2^(32w).
    std::vector<u32> x = R.element(R.two_pow_K()), d(E + 1);
    // 2^K * 2^32 = -2^32, which modulo 2^K+1 is 2^K + 1 - 2^32.
    qm_HNT_rotate_words(x.data(), E, 1, d.data());
    // For E = 4 this gives word 0 = 1, words 1 to 3 all ones and a zero top word: (2^128 - 2^32) +
    // 1.
    EXPECT_EQ(d[0], 1u);
    for (u64 i = 1; i < E; ++i)
        EXPECT_EQ(d[i], 0xFFFFFFFFu);
    EXPECT_EQ(d[E], 0u);
}

TEST_P(Element, SquareRootOfTwoForms) {
    const u64 E = GetParam();
    ring R(E);
    std::mt19937_64 rng(3000 + E);
    std::vector<u64> ts = bit_counts(E, rng);
    // 16E-1 is the largest bit count the sqrt2 filter accepts, and 16E-32 the largest word count
    // below K/2.
    ts.push_back(16 * E - 1);
    ts.push_back(16 * E - 32);
    check_unary(E, sqrt2_cases(), ts, operands(R, rng), R);
}

TEST_P(Element, TwiddleMultiplicationAndItsInverse) {
    const u64 E = GetParam();
    ring R(E);
    std::mt19937_64 rng(4000 + E);
    // The powers of sqrt(2) repeat with period 4K = 128E, since sqrt(2)^(4K) = 2^(2K) = 1 modulo
    // 2^K+1; exponents run from 0 to order-1.
    const u64 order = 128 * E;
    std::vector<u64> es = {0,          1,          2,        3,          63,          64,
                           65,         127,        128,      129,        32 * E - 1,  32 * E,
                           32 * E + 1, 64 * E - 1, 64 * E,   64 * E + 1, 64 * E + 64, 96 * E + 1,
                           order - 64, order - 2,  order - 1};
    // Four random exponents for E = 2176 and twelve otherwise.
    for (int i = 0; i < (E > 100 ? 4 : 12); ++i)
        es.push_back(rng() % order);
    std::vector<big> ops = operands(R, rng);
    int failures = 0;
    for (u64 e : es) {
        // f = sqrt(2)^e and fi = sqrt(2)^-e from the oracle.
        big f = R.sqrt2_pow((i64)e), fi = R.sqrt2_pow(-(i64)e);
        for (const big& a : ops) {
            auto gx = guarded_element(E), gd = guarded_element(E), gi = guarded_element(E),
                 gr = guarded_element(E);
            R.store(a, gx.data());
            qm_HNT_twiddle_mul(gx.data(), E, e, gd.data());
            qm_HNT_twiddle_mul_inv(gx.data(), E, e, gi.data());
            // Applying the forward twiddle to the inverse result must give a back, checking that
            // the two really invert each other.
            qm_HNT_twiddle_mul(gi.data(), E, e, gr.data());
            bool ok = R.equals(gd.data(), R.mul(a, f)) && R.equals(gi.data(), R.mul(a, fi)) &&
                      R.equals(gr.data(), a) && gd.intact() && gi.intact() && gr.intact();
            if (!ok && ++failures <= 3) ADD_FAILURE() << describe(R, "twiddle_mul", e, 0, a, a);
        }
    }
    // The inverse also takes e = 128E (a copy).
    big a = R.random(rng);
    std::vector<u32> x = R.element(a), d(E + 1);
    // e = order means sqrt(2)^(4K) = 1, so d must equal a.
    qm_HNT_twiddle_mul_inv(x.data(), E, order, d.data());
    EXPECT_TRUE(R.equals(d.data(), a));
    // sqrt(2) applied twice doubles.
    qm_HNT_twiddle_mul(x.data(), E, 1, d.data());
    std::vector<u32> d2(E + 1);
    qm_HNT_twiddle_mul(d.data(), E, 1, d2.data());
    // sqrt(2) * sqrt(2) * a = 2a, compared as a + a.
    EXPECT_TRUE(R.equals(d2.data(), R.add(a, a)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Element, testing::ValuesIn(sizes),
                         [](const testing::TestParamInfo<u64>& i) {
                             // Test names become E4, E8 and so on up to E2176.
                             return "E" + std::to_string(i.param);
                         });
