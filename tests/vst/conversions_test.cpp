// The conversions at both ends of a product: operand limbs to residues
// (against unsigned __int128), recombination of the residues into loose
// digits (against exact CRT with GMP), and block words with their carry lane
// (against GMP sums). SSE against scalar bit for bit where both exist.
#include <gmp.h>

#include <bit>

#include "vst_harness.h"
#include "vst_kernels/internal/backend.h"
#include "vst_kernels/kernels.h"

namespace {

using namespace vt;

constexpr u64 mask48 = (u64(1) << 48) - 1, mask24 = (u64(1) << 24) - 1;

// The prime of index i of a set (pair i / 2, lane i % 2).
u64 set_prime(const qm_VST::PrimeSet& st, u64 i) {
    return prime(*st.pairs[i / 2], int(i % 2));
}
// Where prime i's residue of point j lives in an element.
u64 slot(const qm_VST::PrimeSet& st, u64 i, u64 j) {
    return 2 * (st.block_points * (i / 2) + j) + i % 2;
}

// ---- input residues -----------------------------------------------------------

TEST(VstInputResidues, EveryPointModuloEveryPrime) {
    std::mt19937_64 rng(60);
    for (int s = 0; s < 8; ++s) {
        SCOPED_TRACE(set_names[s]);
        const qm_VST::PrimeSet& st = set(s);
        const u64 P = st.block_points, n = 2 * st.pair_count, nl = n == 4 ? 2 : 4;
        aligned_guarded<u64> limbs(nl * P);
        for (u64 j = 0; j < P; ++j) {
            u64* l = limbs.data() + nl * j;
            const u64 q = set_prime(st, j % n);
            switch (j % 5) {
            case 0: // zero
                break;
            case 1: // every limb at its maximum
                for (u64 t = 0; t < nl; ++t)
                    l[t] = t + 1 < nl ? mask48 : mask24;
                break;
            case 2:   // V mod q = (q + 1) / 2 or (q - 1) / 2, the balanced edges
            case 3: { // (4 primes: V = edge + t q below 2^72; 8 primes: in the low limbs)
                const u128 edge = (q + (j % 5 == 2 ? 1 : -1)) / 2;
                const u128 V = edge + u128(rng() % (u64(1) << 23)) * q;
                l[0] = u64(V) & mask48;
                l[1] = u64(V >> 48) & (nl == 2 ? mask24 : mask48);
                break;
            }
            default:
                for (u64 t = 0; t < nl; ++t)
                    l[t] = rng() & (t + 1 < nl ? mask48 : mask24);
            }
        }
        doubles e(2 * st.element_vectors), es(2 * st.element_vectors);
        if (n == 4)
            qm_VST_input_residues_p4(&st, e.data(), limbs.data());
        else
            qm_VST_input_residues_p8(&st, e.data(), limbs.data());
        vst_input_residues_b(vst_backend::scalar, &st, es.data(), limbs.data());
        EXPECT_EQ(std::memcmp(e.data(), es.data(), 16 * st.element_vectors), 0);
        for (u64 j = 0; j < P; ++j)
            for (u64 i = 0; i < n; ++i) {
                const u64 q = set_prime(st, i);
                u64 r = 0; // V mod q by Horner from the top limb
                for (u64 t = nl; t-- > 0;)
                    r = u64((u128(r) << 48 | limbs[nl * j + t]) % q);
                ASSERT_EQ(as_int(e[slot(st, i, j)]), balanced(r, q))
                    << "point " << j << " prime " << i;
            }
        EXPECT_GUARDS(e);
        EXPECT_GUARDS(limbs);
    }
}

// ---- recombination ------------------------------------------------------------

// Y' from the loose digits of point j. The lower digits stay below 2^51, the
// top one below 2^47 for the window [-M/4, 3M/4) (2^48 for [0, M): the largest
// M is above 2^191).
void digits_value(mpz_t out, const qm_VST::PrimeSet& st, const double* e, u64 j, bool window,
                  bool& bounded) {
    const u64 n = 2 * st.pair_count, P = st.block_points;
    mpz_set_ui(out, 0);
    mpz d;
    bounded = true;
    for (u64 k = n; k-- > 0;) {
        // Digit k: run k / 2, vector (j & ~1) + (k & 1), lane j & 1.
        const double x = e[2 * (P * (k / 2) + (j & ~u64(1)) + (k & 1)) + (j & 1)];
        const i64 D = i64(std::ldexp(x, 24));
        EXPECT_EQ(std::ldexp(double(D), -24), x);
        const int top_bits = window ? 48 : 47;
        bounded = bounded && std::llabs(D) < (k + 1 == n ? i64(1) << top_bits : i64(1) << 51);
        mpz_mul_2exp(out, out, 48);
        mpz_set_si(d.v, long(D));
        mpz_add(out, out, d.v);
    }
}

// Y as a fraction of M (num / 1000) plus an offset.
struct crt_case {
    const char* name;
    bool window;
    int kind; // 0: random in [lo, hi) thousandths of M; 1: fixed values
    int lo, hi;
};

TEST(VstRecombination, LooseDigitsAgainstExactCrt) {
    std::mt19937_64 rng(61);
    gmp_randstate_t gr;
    gmp_randinit_mt(gr);
    gmp_randseed_ui(gr, 61);
    for (int s = 0; s < 8; ++s) {
        SCOPED_TRACE(set_names[s]);
        const qm_VST::PrimeSet& st = set(s);
        const u64 P = st.block_points, n = 2 * st.pair_count;
        mpz M, t;
        mpz_set_ui(M.v, 1);
        for (u64 i = 0; i < n; ++i)
            mpz_mul_ui(M.v, M.v, set_prime(st, i));
        for (bool window : {false, true}) {
            SCOPED_TRACE(window ? "window [0, M)" : "window [-M/4, 3M/4)");
            // The window, and the part of it returned exactly.
            const double w_lo = window ? 0.0 : -0.25, exact_lo = window ? 0.14 : -0.11,
                         exact_hi = window ? 0.86 : 0.61;
            std::vector<mpz> Y(P);
            for (u64 j = 0; j < P; ++j) {
                mpz_t& y = Y[j].v;
                // Fixed values first, then random ones across the whole window
                // and inside its exact part.
                switch (j) {
                case 0:
                    mpz_set_ui(y, 0);
                    break;
                case 1:
                    mpz_set_ui(y, 1);
                    break;
                case 2:
                    mpz_set_ui(y, 0);
                    mpz_setbit(y, 96);
                    break;
                case 3:
                    mpz_set_si(y, -1);
                    mpz_mul_2exp(y, y, 96);
                    break;
                case 4:
                    mpz_fdiv_q_2exp(y, M.v, 1);
                    mpz_sub_ui(y, y, 1);
                    break;
                case 5: // M/2
                    mpz_fdiv_q_2exp(y, M.v, 1);
                    break;
                case 6: // -M/2
                    mpz_fdiv_q_2exp(y, M.v, 1);
                    mpz_neg(y, y);
                    break;
                case 7: // 0.95 M
                    mpz_mul_ui(y, M.v, 95);
                    mpz_fdiv_q_ui(y, y, 100);
                    break;
                case 8: // the window's edges
                case 9:
                    mpz_mul_si(y, M.v, window ? 0 : -1);
                    mpz_fdiv_q_ui(y, y, 4);
                    if (j == 9) {
                        mpz_add(y, y, M.v);
                        mpz_sub_ui(y, y, 1);
                    }
                    break;
                default: {
                    const bool exact_part = j % 2;
                    const double lo = exact_part ? exact_lo : w_lo;
                    const double span = exact_part ? exact_hi - exact_lo : 1.0;
                    mpz_urandomm(y, gr, M.v);
                    mpz_mul_ui(y, y, u64(span * 1e6));
                    mpz_fdiv_q_ui(y, y, 1000000);
                    mpz_mul_si(t.v, M.v, long(lo * 1e6));
                    mpz_fdiv_q_ui(t.v, t.v, 1000000);
                    mpz_add(y, y, t.v);
                }
                }
            }
            doubles e(2 * st.element_vectors), es(2 * st.element_vectors);
            for (u64 j = 0; j < P; ++j)
                for (u64 i = 0; i < n; ++i) {
                    const u64 q = set_prime(st, i);
                    i64 x = i64(mpz_fdiv_ui(Y[j].v, q));
                    x = balanced(x, q);
                    // Residues as the scaling leaves them: some past q/2.
                    if ((j + i) % 3 == 0 && std::llabs(x) > i64(0.45 * double(q)))
                        x += x > 0 ? -i64(q) : i64(q);
                    e[slot(st, i, j)] = as_residue(x);
                }
            std::memcpy(es.data(), e.data(), 16 * st.element_vectors);
            (n == 4 ? qm_VST_crt_p4 : qm_VST_crt_p8)(&st, e.data(), window);
            vst_crt_b(vst_backend::scalar, &st, es.data(), window);
            EXPECT_EQ(std::memcmp(e.data(), es.data(), 16 * st.element_vectors), 0);
            mpz got, canon, lo_edge, diff;
            for (u64 j = 0; j < P; ++j) {
                bool bounded;
                digits_value(got.v, st, e.data(), j, window, bounded);
                EXPECT_TRUE(bounded) << "point " << j;
                // The representative in the window [w_lo M, w_lo M + M).
                mpz_mul_si(lo_edge.v, M.v, window ? 0 : -1);
                mpz_fdiv_q_ui(lo_edge.v, lo_edge.v, 4);
                mpz_sub(canon.v, Y[j].v, lo_edge.v);
                mpz_mod(canon.v, canon.v, M.v);
                mpz_add(canon.v, canon.v, lo_edge.v);
                mpz_sub(diff.v, got.v, canon.v);
                // Where the window's edge is far, exactly; near it, off by M at most.
                const double f = mpz_get_d(canon.v) / mpz_get_d(M.v);
                if (f >= exact_lo && f < exact_hi) {
                    EXPECT_EQ(mpz_sgn(diff.v), 0) << "point " << j << " at " << f << " M";
                } else {
                    mpz_abs(diff.v, diff.v);
                    EXPECT_TRUE(mpz_sgn(diff.v) == 0 || mpz_cmp(diff.v, M.v) == 0)
                        << "point " << j << " at " << f << " M";
                }
            }
            EXPECT_GUARDS(e);
        }
    }
    gmp_randclear(gr);
}

// ---- block words --------------------------------------------------------------

// A fixture: digits and the lane coming in.
struct words_case {
    const char* name;
    int kind;       // 0 random digits, 1 zero digits
    i64 lane_in[5]; // the incoming lane entries (kind 1); random for kind 0
    i64 top_digit;  // for kind 1: the top digit of point 0 (check value)
    u64 check;
};

template <class W>
void check_block_words(const qm_VST::PrimeSet& st, const words_case& c, std::mt19937_64& rng) {
    const u64 n = 2 * st.pair_count, P = st.block_points, E = n / 2 + 1;
    const u64 b = 24 * (n - 1), nw = P * b / (8 * sizeof(W));
    doubles e(2 * st.element_vectors);
    i64 lane[10] = {};
    std::vector<i64> D(n * P, 0);
    if (c.kind == 0) {
        for (u64 p = 0; p < P; ++p)
            for (u64 k = 0; k < n; ++k) {
                const u64 bits = k + 1 == n ? 46 : 50;
                i64 v = i64(rng() % (u64(1) << bits));
                if (rng() & 1) v = -v;
                if (p % 7 == 3) v = k + 1 == n ? (i64(1) << 46) - 1 : (i64(1) << 50) - 1;
                D[p * n + k] = v;
            }
        for (u64 i = 0; i + 1 < E; ++i)
            lane[2 * i] = i64(rng() & mask48);
        lane[2 * (E - 1)] = i64(rng() % (1 << 20));
    } else {
        for (u64 i = 0; i < E; ++i)
            lane[2 * i] = c.lane_in[i];
        D[n - 1] = c.top_digit;
    }
    for (u64 p = 0; p < P; ++p)
        for (u64 k = 0; k < n; ++k)
            e[2 * (P * (k / 2) + (p & ~u64(1)) + (k & 1)) + (p & 1)] =
                std::ldexp(double(D[p * n + k]), -24);
    // The block integer with GMP.
    mpz Wz, d, lo, hi;
    for (u64 i = 0; i < E; ++i) {
        mpz_set_si(d.v, long(lane[2 * i]));
        mpz_mul_2exp(d.v, d.v, 48 * i);
        mpz_add(Wz.v, Wz.v, d.v);
    }
    for (u64 p = 0; p < P; ++p)
        for (u64 k = 0; k < n; ++k) {
            mpz_set_si(d.v, long(D[p * n + k]));
            mpz_mul_2exp(d.v, d.v, b * p + 48 * k);
            mpz_add(Wz.v, Wz.v, d.v);
        }
    mpz_fdiv_r_2exp(lo.v, Wz.v, b * P);
    mpz_fdiv_q_2exp(hi.v, Wz.v, b * P);
    std::vector<W> want(nw, 0);
    mpz_export(want.data(), nullptr, -1, sizeof(W), 0, 0, lo.v);
    u64 check = 0;
    for (u64 p = 0; p < P; ++p) {
        const i64 top = D[p * n + n - 1];
        check |= u64(top >= 0 ? top : ~top);
    }
    if (c.kind == 1) {
        EXPECT_EQ(check, c.check);
    }

    aligned_guarded<W> words(nw, W(0x5a));
    u64 got_check;
    if constexpr (sizeof(W) == 4) {
        got_check = (n == 4 ? qm_VST_block_words_c32_p4
                            : qm_VST_block_words_c32_p8)(&st, words.data(), e.data(), lane);
    } else {
        // The two-element form on the same element twice, lanes 0 and 1 of one
        // record, against the one-element form.
        i64 record[10] = {};
        for (u64 i = 0; i < E; ++i)
            record[2 * i] = record[2 * i + 1] = lane[2 * i];
        aligned_guarded<W> words_b(nw, W(0x5a));
        const u64 two = (n == 4 ? qm_VST_block_words_c64_p4 : qm_VST_block_words_c64_p8)(
            &st, words.data(), e.data(), words_b.data(), e.data(), record);
        aligned_guarded<W> single(nw, W(0x5a));
        got_check = (n == 4 ? qm_VST_block_words_c64_p4_single
                            : qm_VST_block_words_c64_p8_single)(&st, single.data(), e.data(), lane);
        EXPECT_EQ(two, got_check);
        EXPECT_EQ(words.words(), single.words());
        EXPECT_EQ(words_b.words(), single.words());
        for (u64 i = 0; i < E; ++i) {
            EXPECT_EQ(record[2 * i], lane[2 * i]);
            EXPECT_EQ(record[2 * i + 1], lane[2 * i]);
        }
        EXPECT_GUARDS(words_b);
        EXPECT_GUARDS(single);
    }
    EXPECT_EQ(got_check, check);
    EXPECT_EQ(words.words(), want);
    // The lane on exit: its value, lower entries normalised.
    mpz_set_ui(Wz.v, 0);
    for (u64 i = 0; i < E; ++i) {
        if (i + 1 < E) {
            EXPECT_GE(lane[2 * i], 0);
            EXPECT_LT(lane[2 * i], i64(1) << 48);
        }
        mpz_set_si(d.v, long(lane[2 * i]));
        mpz_mul_2exp(d.v, d.v, 48 * i);
        mpz_add(Wz.v, Wz.v, d.v);
    }
    EXPECT_EQ(mpz_cmp(Wz.v, hi.v), 0) << "lane value";
    EXPECT_GUARDS(words);
    EXPECT_GUARDS(e);
}

const words_case words_cases[] = {
    {"random digits and lane", 0, {}, 0, 0},
    {"zero element, zero lane", 1, {0, 0, 0, 0, 0}, 0, 0},
    {"zero element, lane 5 + 7 2^48 + 9 2^96", 1, {5, 7, 9, 0, 0}, 0, 0},
    {"lane -3 2^96 (4 primes) or -3 2^192", 1, {0, 0, -3, 0, -3}, 0, 0},
    {"negative carry entry", 1, {-1, 0, 0, 0, 0}, 0, 0},
    {"top digit -1 adds 0", 1, {0, 0, 0, 0, 0}, -1, 0},
    {"top digit -2 adds 1", 1, {0, 0, 0, 0, 0}, -2, 1},
    {"top digit 2^20", 1, {0, 0, 0, 0, 0}, 1 << 20, 1 << 20},
};

TEST(VstBlockWords, WordsLaneAndCheckAgainstGmp) {
    std::mt19937_64 rng(62);
    for (int s = 0; s < 8; ++s)
        for (const words_case& c : words_cases) {
            words_case cc = c;
            // The 8-prime lanes have five entries: move a top entry of -3 there.
            if (s >= 4 && c.lane_in[2] == -3) cc.lane_in[2] = 0;
            if (s < 4) cc.lane_in[4] = 0;
            for (int rep = 0; rep < (c.kind == 0 ? 3 : 1); ++rep) {
                SCOPED_TRACE(std::string(set_names[s]) + ": " + c.name);
                check_block_words<u32>(set(s), cc, rng);
                check_block_words<u64>(set(s), cc, rng);
            }
        }
}

} // namespace
