// Prime-set descriptors recomputed with GMP, the pair and set builders'
// checks, and the table block of a run: its sizes, levels and every entry.
#include <gmp.h>

#include <bit>
#include <tuple>

#include "support/exception.h"
#include "vst/internal/constant_data.h"
#include "vst_harness.h"
#include "vst_kernels/residue.h"

namespace {

using namespace vt;

// mpz_set_si takes a long, so the signed digit goes through that conversion before it is
// subtracted back out of the running value.
void set_i64(mpz_t z, i64 x) {
    mpz_set_si(z, long(x));
}

// The least primitive root modulo q, q - 1 = c * 2^e with c small.
u64 least_primitive_root(u64 q) {
    std::vector<u64> factors;
    u64 n = q - 1;
    for (u64 f = 2; f * f <= n; ++f)
        if (n % f == 0) {
            factors.push_back(f);
            while (n % f == 0)
                n /= f;
        }
    if (n > 1) factors.push_back(n);
    // g generates the group exactly when g^((q-1)/f) != 1 for every distinct prime f of q - 1. A
    // prime modulus has such a g, so the search ends.
    for (u64 g = 2;; ++g) {
        bool ok = true;
        for (u64 f : factors)
            ok = ok && powmod(g, (q - 1) / f, q) != 1;
        if (ok) return g;
    }
}

// Digits of v in radix 2^48, each in (-2^47, 2^47] except the top one.
std::vector<i64> balanced_digits(const mpz_t v, u32 n) {
    mpz x, d;
    mpz_set(x.v, v);
    std::vector<i64> out;
    for (u32 i = 0; i + 1 < n; ++i) {
        mpz_fdiv_r_2exp(d.v, x.v, 48);
        i64 di = i64(mpz_get_ui(d.v));
        if (di > (i64(1) << 47)) di -= i64(1) << 48;
        out.push_back(di);
        set_i64(d.v, di);
        mpz_sub(x.v, x.v, d.v);
        mpz_fdiv_q_2exp(x.v, x.v, 48);
    }
    // After n - 1 digits, whatever is left, carries included, is the top digit, so it is not
    // limited to the balanced range.
    out.push_back(i64(mpz_get_si(x.v)));
    return out;
}

// -num / den rounded to the nearest double, ties to even.
double negated_quotient(const mpz_t num, const mpz_t den) {
    mpz q, r, n2;
    int e = 0;
    // Scale so that the quotient has 53 bits.
    for (;; ++e) {
        mpz_mul_2exp(n2.v, num, u64(e + 200));
        mpz_tdiv_q(q.v, n2.v, den);
        if (mpz_sizeinbase(q.v, 2) >= 53) break;
    }
    e += 200;
    // extra counts the quotient bits above 53 that the rounding drops.
    const u64 extra = mpz_sizeinbase(q.v, 2) - 53;
    mpz_mul_2exp(n2.v, num, u64(e));
    // The remainder shows whether anything nonzero lies below q. That is what separates an exact
    // tie from a value just above half.
    mpz_tdiv_qr(q.v, r.v, n2.v, den);
    // q * 2^-e with q of 53 + extra bits: round q to 53 bits.
    mpz low, half;
    mpz_fdiv_r_2exp(low.v, q.v, extra);
    mpz_fdiv_q_2exp(q.v, q.v, extra);
    mpz_setbit(half.v, extra - 1);
    const int c = mpz_cmp(low.v, half.v);
    const bool exact_half = c == 0 && mpz_sgn(r.v) == 0;
    // Round up when the dropped bits exceed half, or equal half with a nonzero remainder. On an
    // exact tie, round up only if the kept 53 bits are odd.
    if (c > 0 || (c == 0 && !exact_half) || (exact_half && mpz_odd_p(q.v))) mpz_add_ui(q.v, q.v, 1);
    // q now has at most 54 bits, so mpz_get_d is exact and ldexp applies the binary exponent. The
    // sign is negated last.
    return -std::ldexp(mpz_get_d(q.v), int(extra) - e);
}

TEST(VstPrimeTables, DescriptorsFollowFromThePrimes) {
    for (int s = 0; s < 8; ++s) {
        SCOPED_TRACE(set_names[s]);
        const vst::descriptor& d = vst::descriptors[s];
        const u32 n = d.prime_count, m = d.m, L = d.max_level;
        mpz Q, Mi, E, t, qz;
        mpz_set_ui(Q.v, 1);
        for (u32 i = 0; i < n; ++i) {
            const u64 q = u64(d.primes[i]);
            // Primes are stored as doubles, so each must be an integer that survives the round
            // trip through u64.
            ASSERT_EQ(double(q), d.primes[i]);
            mpz_set_ui(qz.v, q);
            EXPECT_NE(mpz_probab_prime_p(qz.v, 30), 0) << q;
            EXPECT_LT(q, u64(1) << 48);
            EXPECT_EQ((q - 1) % (u64(1) << 37), 0u) << q;
            if (i) {
                // The primes must strictly decrease, which also rules out duplicates.
                EXPECT_LT(q, u64(d.primes[i - 1]));
            }
            // m * 2^L must divide q - 1, otherwise no root of that order exists modulo q.
            ASSERT_EQ((q - 1) % (u64(m) << L), 0u);
            // root: g^((q-1)/(m 2^L)) centred; half_inverse: -(q-1)/(2m).
            const u64 w = powmod(least_primitive_root(q), (q - 1) / (u64(m) << L), q);
            EXPECT_EQ(i64(d.roots[i]), balanced(w, q)) << q;
            EXPECT_EQ(i64(d.half_inverse[i]), -i64((q - 1) / (2 * m))) << q;
            // Q accumulates the product of all n primes for the basis and modulus checks below.
            mpz_mul(Q.v, Q.v, qz.v);
        }
        // Basis rows: centred E_i = ((Q/q_i)^-1 mod q_i) * Q/q_i.
        for (u32 i = 0; i < n; ++i) {
            mpz_set_ui(qz.v, u64(d.primes[i]));
            mpz_divexact(Mi.v, Q.v, qz.v);
            mpz_invert(t.v, Mi.v, qz.v);
            mpz_mul(E.v, t.v, Mi.v);
            mpz_mod(E.v, E.v, Q.v);
            mpz_fdiv_q_2exp(t.v, Q.v, 1);
            if (mpz_cmp(E.v, t.v) > 0) mpz_sub(E.v, E.v, Q.v);
            const std::vector<i64> digits = balanced_digits(E.v, n);
            // Basis rows are stored row-major: row i, digit c is at i * n + c.
            for (u32 c = 0; c < n; ++c)
                EXPECT_EQ(i64(d.basis[i * n + c]), digits[c]) << "E_" << i << " digit " << c;
        }
        const std::vector<i64> qd = balanced_digits(Q.v, n);
        for (u32 c = 0; c < n; ++c)
            EXPECT_EQ(i64(d.modulus[c]), qd[c]) << "Q digit " << c;
        mpz num;
        // num = 2^(48 n + 24). The quotient scale must equal -num / Q correctly rounded, and the
        // bitwise comparison catches any last-bit difference.
        mpz_setbit(num.v, 48 * n + 24);
        EXPECT_EQ(std::bit_cast<u64>(d.quotient_scale),
                  std::bit_cast<u64>(negated_quotient(num.v, Q.v)));
        // Every point of a product the set may compute recombines exactly.
        mpz_set_ui(t.v, m);
        // m * 2^(L + 48 (n - 1) + 1) must stay below Q.
        mpz_mul_2exp(t.v, t.v, L + 48 * (n - 1) + 1);
        EXPECT_LT(mpz_cmp(t.v, Q.v), 0);
    }
}

TEST(VstPrimeTables, SizesLevelsAndLookup) {
    // Indices 0 and 46 give the same size as 47, because a block asked for below 47 is the 47
    // block.
    EXPECT_EQ(qm_VST_tables_bytes(0), 674912u);
    EXPECT_EQ(qm_VST_tables_bytes(46), 674912u);
    EXPECT_EQ(qm_VST_tables_bytes(47), 674912u);
    EXPECT_EQ(qm_VST_tables_bytes(76), 54840416u);
    const i32 at47[8] = {9, 8, 7, 7, 8, 7, 6, 6}, at76[8] = {17, 15, 14, 14, 16, 14, 13, 13};
    // Entries 1 to 8 of the plan are the per-set levels; entry 0 is not checked here.
    i32 plan[9];
    qm_VST_twiddle_plan(plan, 47);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(plan[1 + i], at47[i]) << set_names[i];
    qm_VST_twiddle_plan(plan, 76);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(plan[1 + i], at76[i]) << set_names[i];
        const i32 p = i < 4 ? 4 : 8, m = 2 * (i % 4) + 1;
        EXPECT_EQ(qm_VST_twiddle_levels(76, p, m), at76[i]) << set_names[i];
    }
    // A block asked for below sk 47 is the sk-47 block.
    table_block low(0);
    EXPECT_TRUE(low.guard_intact());
    EXPECT_EQ(low.block->sk, 47);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(low.block->level[i], at47[i]);
    qmb_VST_tp t;
    // None of these (p, m) pairs names one of the eight sets, so each lookup must give null.
    const std::tuple<i32, i32> none[] = {{4, 2}, {8, 9}, {6, 1}};
    for (auto [p, m] : none) {
        t.p = p;
        t.m = m;
        EXPECT_EQ(qm_VST_get_primeset(low.block, &t), nullptr) << p << " " << m;
    }
    t.p = 8;
    t.m = 5;
    EXPECT_EQ(qm_VST_get_primeset(low.block, &t), &low.block->sets[6]);
}

// Whether |x| (integer units) stays in product range of factors up to q.
bool product_range(double x, u64 q) {
    // Table entries hold integers times 2^-25, so scaling by 2^25 gives the integer, which must
    // stay below 0.55 q.
    return std::fabs(std::ldexp(x, 25)) < 0.55 * double(q);
}

// Every value of a pair, lane by lane, against unsigned __int128 arithmetic.
void check_pair(const qm_VST::PrimePair& p, int lane, i32 L) {
    const u64 q = prime(p, lane);
    SCOPED_TRACE("q = " + std::to_string(q));
    EXPECT_EQ(p.q_round.lane[lane], std::nearbyint(p.q.lane[lane]));
    EXPECT_EQ(p.neg_inv.lane[lane], -1.0 / p.q.lane[lane]);
    EXPECT_EQ(p.neg_inv_scaled.lane[lane], p.neg_inv.lane[lane] * 0x1p25);
    const u64 m = p.m, N = m << L;
    const u64 w = mod(as_int(p.root[L].lane[lane]), q);
    // w^N = 1 while w^(N/2) != 1, so the power-of-two part of w's order is the full 2^L.
    EXPECT_EQ(powmod(w, N, q), 1u);
    EXPECT_NE(powmod(w, N / 2, q), 1u);
    for (i32 j = 0; j <= L; ++j) {
        // Level j uses w^(2^(L-j)); its inverse comes from Fermat's exponent q - 2.
        const u64 wj = powmod(w, u64(1) << (L - j), q), iwj = powmod(wj, q - 2, q);
        EXPECT_TRUE(congruent(p.root[j].lane[lane], wj, q)) << "root " << j;
        EXPECT_TRUE(congruent(p.iroot[j].lane[lane], iwj, q)) << "iroot " << j;
        for (u64 e = 0; e < 4; ++e) {
            EXPECT_TRUE(congruent(p.r4_table[j][e].lane[lane], powmod(wj, e, q), q));
            EXPECT_TRUE(congruent(p.ir4_table[j][e].lane[lane], powmod(iwj, e, q), q));
        }
        // scale[j] * m * 2^j = 1
        EXPECT_EQ(mulmod(mod(as_int(p.scale[j].lane[lane]), q), mod(i128(m) << j, q), q), 1u);
    }
    // w8^4 = w^(N/2) != 1 and w8^8 = 1, so w8 has order exactly 8. The inverse tables hold
    // w8^(8-e) = w8^-e.
    const u64 w8 = powmod(w, N / 8, q);
    for (u64 e = 0; e < 4; ++e) {
        EXPECT_TRUE(congruent(p.r8[e].lane[lane], powmod(w8, e, q), q));
        EXPECT_TRUE(congruent(p.ir8[e].lane[lane], powmod(w8, 8 - e, q), q));
    }
    EXPECT_TRUE(congruent(p.r4[1].lane[lane], powmod(w8, 2, q), q));
    EXPECT_TRUE(congruent(p.ir4[1].lane[lane], powmod(w8, 6, q), q));
    // The per-level tables: every entry, by running products.
    for (i32 j = 0; j <= p.table_level; ++j) {
        const u64 wj = powmod(w, u64(1) << (L - j), q), iwj = powmod(wj, q - 2, q);
        // Level 0 has m entries and level j >= 1 has m * 2^(j-1), laid out back to back. For m =
        // 3: level 0 is [0, 3), level 1 is [3, 6), level 2 is [6, 12).
        const u64 size = j == 0 ? m : m << (j - 1);
        EXPECT_EQ(p.fwd_tables[j], p.fwd_memory + (j == 0 ? 0 : size));
        EXPECT_EQ(p.inv_tables[j], p.inv_memory + (j == 0 ? 0 : size));
        // f and v are the running powers wj^i and iwj^i. Each entry must be congruent to them and
        // in product range.
        u64 f = 1, v = 1;
        for (u64 i = 0; i < size; ++i) {
            const double x = p.fwd_tables[j][i].lane[lane], y = p.inv_tables[j][i].lane[lane];
            if (mod(as_int(x), q) != f || mod(as_int(y), q) != v || !product_range(x, q) ||
                !product_range(y, q)) {
                // Only the first bad entry is reported, so one broken table does not flood the
                // log.
                ADD_FAILURE() << "level " << j << " entry " << i;
                return;
            }
            f = mulmod(f, wj, q);
            v = mulmod(v, iwj, q);
        }
        // Entry 0 must be exactly 1 in 2^-25 units, not merely congruent to 1.
        EXPECT_EQ(p.fwd_tables[j][0].lane[lane], 0x1p-25);
    }
}

TEST(VstPrimeTables, RunBlockEntriesAreTheirPowers) {
    table_block run(76);
    EXPECT_TRUE(run.guard_intact());
    const i32 cutoff[8] = {11, 10, 10, 10, 10, 9, 9, 9};
    for (int s = 0; s < 8; ++s) {
        SCOPED_TRACE(set_names[s]);
        const qm_VST::PrimeSet& st = run.block->sets[s];
        EXPECT_EQ(st.cutoff_level, cutoff[s]);
        EXPECT_EQ(st.block_points, st.m << st.s);
        EXPECT_EQ(st.element_vectors, st.block_points * st.pair_count);
        for (u64 i = 0; i < st.pair_count; ++i) {
            const qm_VST::PrimePair& p = *st.pairs[i];
            // Each pair must be 16-byte aligned.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&p) % 16, 0u);
            EXPECT_EQ(p.table_level, run.block->level[s]);
            for (int lane = 0; lane < 2; ++lane) {
                // Pair i holds descriptor primes 2i and 2i + 1 in lanes 0 and 1.
                EXPECT_EQ(prime(p, lane), u64(vst::descriptors[s].primes[2 * i + lane]));
                check_pair(p, lane, p.max_level);
            }
        }
    }
    // The example root of the descriptors: p4m1, pair 1.
    const qm_VST::PrimePair& p = *run.block->sets[0].pairs[1];
    EXPECT_EQ(p.root[43].lane[0], 177147 * 0x1p-25);
    EXPECT_EQ(p.root[43].lane[1], 1953125 * 0x1p-25);
    EXPECT_EQ(p.root[0].lane[0], 0x1p-25);
}

// The builders' checks on values that break them.
TEST(VstPrimeTables, BuilderChecksRejectBadRootsAndGeometry) {
    const vst::descriptor& d = vst::descriptors[0]; // p4m1, L = 43
    // Static storage with alignas(16) meets the same alignment the run block's pairs keep.
    alignas(16) static qm_VST::PrimePair pair, other;
    // Returns the thrown message, "" for a null message, or "none" when nothing is thrown. Every
    // throw must carry code 1.
    auto error_of = [](auto&& f) -> std::string {
        try {
            f();
        } catch (const qm_exception& e) {
            EXPECT_EQ(e.code, 1);
            return e.static_message ? e.static_message : "";
        }
        return "none";
    };
    const double twos[2] = {2, 3};
    EXPECT_EQ(error_of([&] { pair.init(1, 43, d.primes, twos, d.half_inverse); }),
              "VST Algorithm : Error 1");
    // The square of the root has order 2^42: root[1] comes out as 1.
    double sq[2];
    for (int l = 0; l < 2; ++l) {
        const u64 q = u64(d.primes[l]);
        sq[l] = double(balanced(mulmod(mod(i64(d.roots[l]), q), mod(i64(d.roots[l]), q), q), q));
    }
    EXPECT_EQ(error_of([&] { pair.init(1, 43, d.primes, sq, d.half_inverse); }),
              "VST Algorithm : Error 3");

    // Tables of level 1 for m = 1 hold one entry per level (level 0 at entry
    // 0, level 1 at entry 1, in both directions): nothing is written past them.
    pair.init(1, 43, d.primes, d.roots, d.half_inverse);
    // With m = 1, each direction holds one entry per level. The forward tables use words 0 to 1
    // and the inverse tables words 2 to 3, with guards on both sides.
    aligned_guarded<vst::residue_pair> small(4);
    pair.build_tables(small.data(), 1);
    EXPECT_GUARDS(small);
    EXPECT_EQ(pair.table_level, 1);
    EXPECT_EQ(pair.fwd_tables[1], small.data() + 1);
    EXPECT_EQ(pair.inv_tables[1], small.data() + 3);
    EXPECT_EQ(pair.inv_tables[1]->lane[0], 0x1p-25);

    // Geometry: tables up to s + 1 are too short; pairs of different m.
    std::vector<u8> mem(1 << 16);
    // Rounds the pointer up to a multiple of 16; the outer % 16 gives 0 when it is already
    // aligned.
    u8* aligned = mem.data() + (16 - reinterpret_cast<std::uintptr_t>(mem.data()) % 16) % 16;
    pair.init(1, 43, d.primes, d.roots, d.half_inverse);
    pair.build_tables(aligned, 7);
    qm_VST::PrimeSet set{};
    qm_VST::PrimePair* const pairs[2] = {&pair, &pair};
    // s = 6 needs tables past level 7 and is rejected. s = 5 passes, with 1 << 5 = 32 block
    // points.
    EXPECT_EQ(error_of([&] { qm_VST_primeset_check(&set, 6, pairs, 2); }), "VST Algorithm: wpb_t");
    EXPECT_EQ(error_of([&] { qm_VST_primeset_check(&set, 5, pairs, 2); }), "none");
    EXPECT_EQ(set.block_points, 32u);
    EXPECT_EQ(set.cutoff_level, 2);
    const vst::descriptor& d3 = vst::descriptors[1]; // p4m3
    other.init(3, 41, d3.primes, d3.roots, d3.half_inverse);
    // The second pair's tables start 4096 bytes on, so they do not overlap the first pair's.
    other.build_tables(aligned + 4096, 7);
    qm_VST::PrimePair* const mixed[2] = {&pair, &other};
    // Pairs with m = 1 and m = 3 cannot form one set.
    EXPECT_EQ(error_of([&] { qm_VST_primeset_check(&set, 4, mixed, 2); }), "VST Algorithm: pb");
}

} // namespace
