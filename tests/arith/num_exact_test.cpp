// Hashed integers and exact floating numbers against GMP: after every
// operation the value equals the GMP model and the stored hash equals the
// hash recomputed from the words.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "arith/hash.h"
#include "common/capture_console.h"
#include "arith_num/num_BIh.h"
#include "arith_num/num_EFPh.h"
#include "mul_exact_tp.h"
#include "num_model.h"

namespace {

// Hashed integers have no exponent, so the model reads their L words starting at position 0.
num_model model_of(const qob_cdi_BIh& x) {
    return num_model(x.words, x.L, 0);
}
num_model model_of(const qob_cdi_EFPh& x) {
    return num_model(x.words, x.L, x.exp);
}

// Shared check for both number kinds, picked through the model_of overloads. check_hash returns 0
// when the stored hash matches the one recomputed from the words. The value must equal the GMP
// model, and a non-zero result must be normalized, with a non-zero top word.
template <class N> void expect_intact(const N& x, const num_model& want, const char* op) {
    EXPECT_EQ(0u, x.check_hash()) << op;
    EXPECT_TRUE(same_value(model_of(x), want))
        << op << ": got " << model_of(x).str() << " want " << want.str();
    if (x.L && mpz_sgn(want.m) != 0) {
        EXPECT_NE(0u, x.words[x.L - 1]) << op << ": top word of a non-zero result is zero";
    }
}

// The top word is forced non-zero so that n is the exact normalized length. If the generator gives
// 0 for word n - 1, it becomes 1. With ones every word is ~0, which makes carries as long as
// possible.
std::vector<u64> random_words(std::mt19937_64& rng, u64 n, bool ones) {
    std::vector<u64> v(n);
    for (auto& w : v)
        w = ones ? ~u64(0) : rng();
    if (n && v[n - 1] == 0) v[n - 1] = 1;
    return v;
}

// A random walk over the operations of the hashed integers.
TEST(NumBIh, RandomOperationsKeepValueAndHash) {
    std::mt19937_64 rng(2024);
    constexpr u64 kWords = 96;
    std::vector<u64> store[4];
    qob_cdi_BIh x[4];
    num_model m[4];
    for (int i = 0; i < 4; ++i) {
        store[i].assign(kWords, 0);
        // Here the buffer is given as a pointer range, where the exponent form takes a count.
        x[i].set_buffer(store[i].data(), store[i].data() + kWords);
        // OR-ing in 1 makes every starting value odd and non-zero.
        x[i].set_word(rng() | 1);
        m[i] = model_of(x[i]);
    }
    for (int step = 0; step < 3000; ++step) {
        int d = rng() % 4, a = rng() % 4, b = rng() % 4;
        // The destination never aliases an operand. a and b may be equal, so set_mul can also see
        // the same number twice.
        if (a == d || b == d) continue;
        switch (rng() % 5) {
        case 0: {
            u64 w = rng() | 1; // zero is an edge case of its own (below)
            x[d].set_word(w);
            m[d] = num_model(&w, 1, 0);
            expect_intact(x[d], m[d], "set_word");
            EXPECT_EQ(1u, x[d].L);
            break;
        }
        case 1:
            // add is used only where the destination is at least as long as the addend and has one
            // spare word for a carry out.
            if (x[d].L >= x[a].L && x[d].L + 1 < kWords) {
                x[d].add(x[a]);
                m[d] = model_add(m[d], m[a]);
                expect_intact(x[d], m[d], "add");
            }
            break;
        case 2:
            // The integers are unsigned, so sub runs only when the result stays positive. The
            // strict comparison also keeps the difference non-zero.
            if (x[d].L >= x[a].L && mpz_cmp(m[d].m, m[a].m) > 0) {
                x[d].sub(x[a]);
                m[d] = model_add(m[d], m[a], true);
                expect_intact(x[d], m[d], "sub");
            }
            break;
        case 3:
            // Squares are capped at 30 words and products at 40 words in total, well inside the
            // 96-word stores.
            if (2 * x[a].L <= kWords && x[a].L <= 30) {
                x[d].set_sqr(x[a]);
                m[d] = model_mul(m[a], m[a]);
                expect_intact(x[d], m[d], "set_sqr");
            }
            break;
        case 4:
            if (x[a].L + x[b].L <= kWords && x[a].L + x[b].L <= 40) {
                x[d].set_mul(x[a], x[b]);
                m[d] = model_mul(m[a], m[b]);
                expect_intact(x[d], m[d], "set_mul");
            }
            break;
        }
        // Stop at the first failing step so that later steps, built on a wrong value, add no
        // noise.
        if (HasFailure()) FAIL() << "step " << step;
    }
}

TEST(NumBIh, EdgeCases) {
    std::vector<u64> s1(8), s2(8), s3(8);
    qob_cdi_BIh a, b, c;
    a.set_buffer(s1.data(), 8);
    b.set_buffer(s2.data(), 8);
    c.set_buffer(s3.data(), 8);
    // Zero is stored as one word, L = 1, with hash 0.
    a.set_word(0);
    EXPECT_EQ(1u, a.L);
    EXPECT_EQ(0u, a.hash);
    // A carry out of equal lengths grows the number by one word holding 1.
    s1[0] = s1[1] = ~u64(0);
    a.L = 2;
    a.rehash();
    s2[0] = 1, s2[1] = 0;
    b.L = 2;
    b.rehash();
    a.add(b);
    EXPECT_EQ(3u, a.L);
    EXPECT_EQ((std::vector<u64>{0, 0, 1}), std::vector<u64>(s1.begin(), s1.begin() + 3));
    EXPECT_EQ(0u, a.check_hash());
    // A subtraction borrows through the whole number without touching the
    // word above it, even when the number fills its allocation.
    std::vector<u64> full = {0, 0, 0, 1, 0x5A5A};
    qob_cdi_BIh f;
    f.set_buffer(full.data(), 4);
    f.L = 4;
    f.rehash();
    c.set_word(1);
    f.sub(c);
    EXPECT_EQ(3u, f.L);
    EXPECT_EQ((std::vector<u64>{~u64(0), ~u64(0), ~u64(0), 0, 0x5A5A}), full);
    EXPECT_EQ(0u, f.check_hash());
    // The hash of a product of all-ones words is the product of the hashes.
    for (auto* v : {&s1, &s2})
        std::fill(v->begin(), v->begin() + 3, ~u64(0));
    a.L = b.L = 3;
    a.rehash();
    b.rehash();
    std::vector<u64> s4(8);
    qob_cdi_BIh p;
    p.set_buffer(s4.data(), 8);
    p.set_mul(a, b);
    EXPECT_EQ(qm_m61_mul(a.hash, b.hash), p.hash);
    EXPECT_EQ(0u, p.check_hash());
}

// print writes L, AL (the buffer size given to set_buffer) and the hash, then the words from low
// to high. The exact number prints exp first.
TEST(NumPrint, HashedIntegerAndExactNumber) {
    capture_console console;
    std::vector<u64> s1 = {7, 9}, s2(300);
    qob_cdi_BIh a;
    a.set_buffer(s1.data(), 2);
    a.L = 2;
    a.hash = 5;
    a.print();
    EXPECT_EQ("L =    2\nAL =   2\nhash = 5\n{7,9}\n", console.text());
    console.clear();
    qob_cdi_EFPh e;
    e.set_buffer(s2.data(), 300);
    for (u64 i = 0; i < 250; ++i)
        s2[i] = i;
    e.L = 250;
    e.exp = -3;
    e.hash = 1;
    e.print(); // long numbers show their top ten words
    // 250 words holding their own index: the top ten are words 240 to 249.
    EXPECT_EQ(
        "exp =  -3\nL =    250\nAL =   300\nhash = 1\n{240,241,242,243,244,245,246,247,248,249}\n",
        console.text());
}

// Scratch generous enough for the Karatsuba range of the front-ends.
constexpr u64 kScratchWords = 4096;

// store owns the words, x points into store, and m is the GMP model kept alongside. store must be
// sized before set_random, which rebinds x to the whole of store.
struct efp_slot {
    std::vector<u64> store;
    qob_cdi_EFPh x;
    num_model m;
};

// rehash runs after L and exp are set, so the stored hash and the model both describe the new
// words.
void set_random(efp_slot& s, std::mt19937_64& rng, u64 n, i64 e, bool ones) {
    auto w = random_words(rng, n, ones);
    s.x.set_buffer(s.store.data(), s.store.size());
    std::copy(w.begin(), w.end(), s.store.begin());
    s.x.L = n;
    s.x.exp = e;
    s.x.rehash();
    s.m = model_of(s.x);
}

// A random walk over the exact floating numbers, products through the
// basecase and the Karatsuba path of the front-end.
TEST(NumEFPh, RandomOperationsKeepValueAndHash) {
    std::mt19937_64 rng(77);
    constexpr u64 kWords = 256;
    efp_slot s[4];
    std::vector<u64> scratch(kScratchWords);
    // Each slot gets 256 words, holding 1 to 20 random words at an exponent from -4 to 4.
    for (auto& x : s) {
        x.store.assign(kWords, 0);
        set_random(x, rng, 1 + rng() % 20, static_cast<i64>(rng() % 9) - 4, false);
    }
    for (int step = 0; step < 3000; ++step) {
        int d = rng() % 4, a = rng() % 4, b = rng() % 4;
        if (a == d || b == d) continue;
        auto& X = s[d];
        switch (rng() % 8) {
        case 0: // fresh operand, sometimes all ones, with low zero words to strip
            set_random(X, rng, 1 + rng() % 45, static_cast<i64>(rng() % 9) - 4, rng() % 3 == 0);
            if (rng() % 2 && X.x.L + 3 < kWords) {
                // The words move up three places, the low three become zeros, and exp drops by
                // three, so the value and the old model are unchanged.
                std::copy_backward(X.store.begin(), X.store.begin() + X.x.L,
                                   X.store.begin() + X.x.L + 3);
                std::fill(X.store.begin(), X.store.begin() + 3, 0);
                X.x.L += 3;
                X.x.exp -= 3;
                // strip_zeros advances the words pointer rather than moving the data, so words -
                // base counts the dropped words.
                X.x.strip_zeros();
                EXPECT_EQ(2, X.x.words - X.x.base); // an even count of the three
                expect_intact(X.x, X.m, "strip_zeros");
            }
            break;
        case 1:
            if (s[a].x.L <= kWords) {
                X.x.set(s[a].x);
                X.m = s[a].m;
                expect_intact(X.x, X.m, "set");
            }
            break;
        case 2:
            // The sum must fit from the lower exponent up to the higher top, plus one carry word.
            // Example: exp -4 with L 20 (top 16) and exp 2 with L 10 (top 12) give 16 + 4 + 1 = 21
            // words.
            if (std::max(s[a].x.exp + (i64)s[a].x.L, s[b].x.exp + (i64)s[b].x.L) -
                    std::min(s[a].x.exp, s[b].x.exp) + 1 <=
                (i64)kWords) {
                X.x.set_add(s[a].x, s[b].x);
                X.m = model_add(s[a].m, s[b].m);
                expect_intact(X.x, X.m, "set_add");
            }
            break;
        case 3: { // in-place add and sub of a number inside this one's range
            // Room is counted from base, because stripping may have moved words up inside the
            // store.
            if (X.x.L < 3 || (u64)(X.x.words - X.x.base) + X.x.L + 1 >= kWords) break;
            efp_slot inner;
            inner.store.assign(kWords, 0);
            // The inner number lies inside X's positions. Example: L = 5 gives n from 1 to 4; for
            // n = 2 its offset is 0 to 3 words above X.exp.
            u64 n = 1 + rng() % (X.x.L - 1);
            set_random(inner, rng, n, X.x.exp + (i64)(rng() % (X.x.L - n + 1)), false);
            X.x.add(inner.x);
            X.m = model_add(X.m, inner.m);
            expect_intact(X.x, X.m, "add");
            // Subtract only if the inner number still lies within X after the add. The sub then
            // undoes the add.
            if ((u64)(X.x.words - X.x.base) + X.x.L + 1 < kWords && inner.x.exp >= X.x.exp &&
                inner.x.exp + (i64)inner.x.L <= X.x.exp + (i64)X.x.L) {
                X.x.sub(inner.x);
                X.m = model_add(X.m, inner.m, true);
                expect_intact(X.x, X.m, "sub");
            }
            break;
        }
        case 4:
            if (s[a].x.L < 54 && 2 * s[a].x.L <= kWords) {
                // Null tables and the fixed scratch, with square operands kept under 54 words.
                X.x.set_sqr(nullptr, scratch.data(), s[a].x, 1);
                X.m = model_mul(s[a].m, s[a].m);
                expect_intact(X.x, X.m, "set_sqr");
            }
            break;
        case 5:
            if (std::min(s[a].x.L, s[b].x.L) < 47 && s[a].x.L + s[b].x.L <= kWords) {
                X.x.set_mul(nullptr, scratch.data(), s[a].x, s[b].x, 1);
                X.m = model_mul(s[a].m, s[b].m);
                expect_intact(X.x, X.m, "set_mul");
            }
            break;
        case 6: {
            // E lies 0 to 3 words below the product's own exponent, and k counts those words,
            // which must also fit. Example: exponents 2 and -1 with rng() % 4 = 3 give E = -2 and
            // k = 3.
            i64 E = s[a].x.exp + s[b].x.exp - (i64)(rng() % 4);
            u64 k = (u64)(s[a].x.exp + s[b].x.exp - E);
            if (std::min(s[a].x.L, s[b].x.L) < 47 && s[a].x.L + s[b].x.L + k <= kWords) {
                X.x.set_mul_aligned(nullptr, scratch.data(), s[a].x, s[b].x, E, 1);
                X.m = model_mul(s[a].m, s[b].m);
                EXPECT_LE(X.x.exp, E);
                expect_intact(X.x, X.m, "set_mul_aligned");
            }
            break;
        }
        case 7:
            if (X.x.L + 1 < kWords) {
                // The shift ranges from -150 to 149 bits. For a negative shift, the model first
                // multiplies by 2^192 and lowers e by 3, so its floor division by 2^150 or less
                // loses no bits. The hash is recomputed before the check.
                i64 bits = (i64)(rng() % 300) - 150;
                X.x.mul_pow2(bits);
                X.x.rehash();
                if (bits >= 0) {
                    mpz_mul_2exp(X.m.m, X.m.m, bits);
                } else {
                    mpz_mul_2exp(X.m.m, X.m.m, 64 * 3);
                    X.m.e -= 3;
                    mpz_fdiv_q_2exp(X.m.m, X.m.m, -bits);
                }
                expect_intact(X.x, X.m, "mul_pow2");
            }
            break;
        }
        if (HasFailure()) FAIL() << "step " << step;
    }
}

TEST(NumEFPh, EdgeCases) {
    // Value 5 * 2^192 in 4 words. Stripping leaves exp 2 and L 2, with the low word zero.
    std::vector<u64> s1 = {0, 0, 0, 5, 0}, s2(16), s3(16), s4(16);
    qob_cdi_EFPh a, b, c;
    a.set_buffer(s1.data(), s1.size());
    a.L = 4;
    a.rehash();
    a.strip_zeros();
    EXPECT_EQ(2, a.exp);
    EXPECT_EQ(2u, a.L);
    EXPECT_EQ(0u, a.words[0]); // one zero word kept
    EXPECT_EQ(0u, a.check_hash());

    // Sum across a gap: zeros between, no carry.
    b.set_buffer(s2.data(), 16);
    b.set_word(~u64(0));
    b.exp = 0;
    b.rehash();
    c.set_buffer(s3.data(), 16);
    c.set_word(~u64(0));
    c.exp = 3;
    c.rehash();
    qob_cdi_EFPh r;
    r.set_buffer(s4.data(), 16);
    r.set_add(b, c);
    EXPECT_EQ(0, r.exp);
    EXPECT_EQ(4u, r.L);
    EXPECT_EQ((std::vector<u64>{~u64(0), 0, 0, ~u64(0)}),
              std::vector<u64>(s4.begin(), s4.begin() + 4));
    EXPECT_EQ(0u, r.check_hash());

    // An exponent bound at or above the product's own adds no zero words.
    r.set_mul_aligned(nullptr, nullptr, b, c, 5, 1);
    EXPECT_EQ(3, r.exp);
    EXPECT_EQ(2u, r.L);
    EXPECT_EQ(0u, r.check_hash());
}

// Products of transformed operands, through mode 0 and an exact engine.
TEST(NumEFPh, TransformProducts) {
    std::mt19937_64 rng(5);
    for (bool engine : {false, true}) {
        for (u64 na : {3, 20, 40}) {
            for (u64 nb : {1, 17, 40}) {
                SCOPED_TRACE(testing::Message()
                             << (engine ? "engine " : "mode 0 ") << na << "x" << nb);
                qm_MULv3_multiplier M;
                // Both multipliers get 2 * max(na, nb) words, which is at least na + nb, so no
                // product wraps.
                if (engine) {
                    make_exact_multiplier(M, 2 * std::max(na, nb));
                } else {
                    M.product_bits = 64 * 2 * std::max(na, nb);
                }
                u64 tb, sb;
                qm_MULv3_sizes_c64(&M, &tb, &sb);
                std::vector<u64> TA(tb / 8), TB(tb / 8), S(sb / 8 + 1),
                    out(2 * std::max(na, nb) + 4);
                efp_slot A, B;
                A.store.assign(64, 0);
                B.store.assign(64, 0);
                set_random(A, rng, na, 2, false);
                set_random(B, rng, nb, -1, false);
                // The transform carries the operand's exp, L and hash beside the transformed data,
                // so the inverse can place and hash the result.
                qob_cdi_EFPh::Transform ta{TA.data(), &M, A.x.exp, A.x.L, A.x.hash};
                qob_cdi_EFPh::Transform tb_{TB.data(), &M, B.x.exp, B.x.L, B.x.hash};
                // TB is filled once and reused. TA is refilled before each inverse, so each call
                // is treated as using up the first operand's transform.
                qm_MULv3_forward_c64(&M, TB.data(), B.x.words, nb, S.data());
                qob_cdi_EFPh r;
                r.set_buffer(out.data(), out.size());

                qm_MULv3_forward_c64(&M, TA.data(), A.x.words, na, S.data());
                r.set_inverse_fmul(nullptr, S.data(), ta, tb_);
                expect_intact(r, model_mul(A.m, B.m), "set_inverse_fmul");

                qm_MULv3_forward_c64(&M, TA.data(), A.x.words, na, S.data());
                // With the exponent bound 0, below the product's own exponent of 1, the result may
                // start at or below 0.
                r.set_inverse_fmul_ext(nullptr, S.data(), ta, tb_, 0);
                EXPECT_LE(r.exp, 0);
                expect_intact(r, model_mul(A.m, B.m), "set_inverse_fmul_ext");

                qm_MULv3_forward_c64(&M, TA.data(), A.x.words, na, S.data());
                // Squaring reads only ta.
                r.set_inverse_fsqr(nullptr, S.data(), ta);
                expect_intact(r, model_mul(A.m, A.m), "set_inverse_fsqr");
            }
        }
    }
}

TEST(NumEFPh, TransformWorkspaceLaysOutTheBuffer) {
    std::vector<unsigned char> buffer(1 << 16);
    // The transform buffers A and B take tb bytes each and sit back to back, with the scratch
    // right after them.
    qop_cdi_EFPh_transform w(nullptr, buffer.data(), buffer.size(), 60, 1);
    u64 tb, sb;
    qm_MULv3_sizes_c64(&w.multiplier, &tb, &sb);
    EXPECT_EQ(buffer.data(), w.A);
    EXPECT_EQ(buffer.data() + tb, w.B);
    EXPECT_EQ(buffer.data() + 2 * tb, w.scratch);
}

} // namespace
