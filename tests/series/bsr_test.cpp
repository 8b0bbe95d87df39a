// The in-memory recursions of every family through their range drivers:
// exact P, Q, R, T of ranges against the terms joined one at a time in GMP,
// at the lengths where the recursion changes form (the term generator's end
// test, the midpoint and balanced splits at 100/101 terms, the thread split
// from 1000 terms, the driver's top levels), on 1, 2, 3 and 8 threads and
// with and without the top-level split. Every result carries the hash of
// its words (the modular check rests on it), and every buffer, the scratch
// area included, is sized by the series' own estimate and guarded.
//
// The truncated recursion (series C of the refined Brent-McMillan method)
// keeps P / Q of a range to the precision at its start, the same on every
// thread count.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "common/capture_console.h"
#include "common/test_kit.h"
#include "series_rig.h"
#include "support/status.h"
#include "support/strings.h"
#include "support/thread.h"

namespace {

using test_kit::guarded;

qm_MUL_tables* tables() {
    return test_kit::tables_at_least(64 * 65536);
}

using efp_number = guarded_number<qob_cdi_EFPh>;

// The words and scratch bytes a range needs, by the series' estimate.
struct sizing {
    u64 words, bytes;
    sizing(const qz_BSS& s, u64 a, u64 b, u32 depth, u64 threads) {
        s.memory_of_range(s.range_words(a, b), depth, threads, &words, &bytes);
    }
};

// A mismatch between a result and its exact value, or "".
std::string compare(const char* name, const qob_cdi_EFPh& x, const mpz_t want, long shift = 0) {
    std::ostringstream out;
    mpz_t got;
    mpz_init(got);
    mpz_value(got, x, shift);
    if (mpz_cmp(got, want) != 0) out << name << " differs; ";
    if (x.check_hash() != 0) out << name << " hash does not match its words; ";
    mpz_clear(got);
    return out.str();
}

struct run {
    u64 a, b;
    u32 depth;
    u64 threads;
    u64 room = 1; // the scratch area: this many times the estimate
};

std::string describe(const run& r) {
    std::ostringstream out;
    out << "[" << r.a << ", " << r.b << ") depth " << r.depth << " threads " << r.threads;
    if (r.room > 1) out << " scratch x" << r.room;
    return out.str();
}

// A family under test: runs a range through its driver and compares with
// the exact values (computed once per range).
using family_run = std::function<std::string(const run&, const exact_range&)>;
using family_exact = std::function<void(u64 a, u64 b, exact_range&)>;

family_run pqr_family(const pqr_definition& d) {
    return [&d](const run& r, const exact_range& e) {
        auto s = d.make();
        sizing z(*s, r.a, r.b, r.depth, r.threads);
        efp_number P(z.words), Q(z.words), R(z.words), W(z.words);
        guarded<u64> scratch(r.room * z.bytes / 8);
        i32 rc = s->B_BSR(tables(), scratch.data(), 8 * scratch.size(), P.x, Q.x, R.x, W.x, r.a,
                          r.b, z.words, r.depth, r.threads, nullptr);
        std::string bad = rc ? "code " + std::to_string(rc) + "; " : "";
        bad += compare("P", P.x, e.P) + compare("Q", Q.x, e.Q) + compare("R", R.x, e.R);
        for (const auto* g : {&P.buf, &Q.buf, &R.buf, &W.buf, &scratch})
            bad += g->guards();
        return bad;
    };
}

// A two-result family (P, Q and a temporary) over r against e; P is
// compared with e.P shifted by p_shift bits.
template <class S>
std::string two_results(const S& s, const run& r, const exact_range& e, long p_shift) {
    sizing z(s, r.a, r.b, r.depth, r.threads);
    efp_number P(z.words), Q(z.words), W(z.words);
    guarded<u64> scratch(z.bytes / 8);
    i32 rc = s.B_BSR(tables(), scratch.data(), z.bytes, P.x, Q.x, W.x, r.a, r.b, z.words, r.depth,
                     r.threads, nullptr);
    std::string bad = rc ? "code " + std::to_string(rc) + "; " : "";
    bad += compare("P", P.x, e.P, p_shift) + compare("Q", Q.x, e.Q);
    for (const auto* g : {&P.buf, &Q.buf, &W.buf, &scratch})
        bad += g->guards();
    return bad;
}

std::string run_huvent(const run& r, const exact_range& e) {
    return two_results(Series_Catalan_Huvent(), r, e, 6 * static_cast<long>(r.b));
}

family_run e_family(bool alt) {
    return [alt](const run& r, const exact_range& e) {
        return two_results(Series_E_Taylor(alt), r, e, 0);
    };
}

// The A/B series as the block loop lays it out: P and Q in half the words
// of R and T, three work numbers of the full words.
family_run bm_ab_family(i32 K) {
    return [K](const run& r, const exact_range& e) {
        Series_EulerGamma_BM_AB s(K);
        sizing z(s, r.a, r.b, r.depth, r.threads);
        const u64 q = (z.words / 2) & ~u64(1);
        efp_number P(q), Q(q), R(z.words), T(z.words), U1(z.words), U2(z.words), U3(z.words);
        guarded<u64> scratch(z.bytes / 8);
        i32 rc = s.B_BSR(tables(), scratch.data(), z.bytes, P.x, Q.x, R.x, T.x, U1.x, U2.x, U3.x,
                         r.a, r.b, z.words, r.depth, r.threads, nullptr);
        std::string bad = rc ? "code " + std::to_string(rc) + "; " : "";
        bad += compare("P", P.x, e.P) + compare("Q", Q.x, e.Q) + compare("R", R.x, e.R) +
               compare("T", T.x, e.T);
        for (const auto* g : {&P.buf, &Q.buf, &R.buf, &T.buf, &U1.buf, &U2.buf, &U3.buf, &scratch})
            bad += g->guards();
        return bad;
    };
}

struct family_case {
    std::string name;
    family_exact exact;
    family_run run_range;
    std::vector<u64> starts;
    std::vector<u64> lengths;
};

// Each length runs on one thread without the top-level split; lengths from
// 999 on also on 2, 3 and 8 threads, each with and without it. A range is
// split over threads from 1000 terms and 1024 words of results on.
void run_family(const family_case& f) {
    for (u64 a : f.starts)
        for (u64 n : f.lengths) {
            exact_range e;
            f.exact(a, a + n, e);
            std::vector<run> runs = {{a, a + n, 0, 1}};
            if (n >= 999)
                for (u64 t : {1, 2, 3, 8})
                    for (u32 depth : {0u, 1u})
                        if (t > 1 || depth > 0) runs.push_back({a, a + n, depth, t});
            for (const run& r : runs)
                EXPECT_EQ(f.run_range(r, e), "") << f.name << " " << describe(r);
        }
}

const std::vector<pqr_definition>& definitions() {
    static const std::vector<pqr_definition> all = pqr_series();
    return all;
}

const pqr_definition& definition(const std::string& name) {
    for (const auto& d : definitions())
        if (d.name == name) return d;
    throw std::runtime_error("no series " + name);
}

// Lengths at the generator's end test (threshold - 1, threshold), the
// split-point change (100, 101), the thread split (999, 1000, 1001: ranges
// of these series pass 1024 words there) and ranges whose halves split
// again (6000 terms: ArcCoth(2) passes 1024 words only near 5000).
TEST(Recursion, ExactResultsOfThePqrSeries) {
    for (const char* name : {"Chudnovsky", "ArcCoth(2)", "Zeta3 AZ2", "BM C K=30"}) {
        const pqr_definition& d = definition(name);
        const u64 t = d.make()->bsr_end_threshold;
        run_family({name,
                    [&d](u64 a, u64 b, exact_range& e) { fold_pqr(d, a, b, e); },
                    pqr_family(d),
                    {0, 777},
                    {1, t - 1, t, 100, 101, 999, 1000, 1001, 2345, 6000}});
    }
}

TEST(Recursion, ExactResultsOfTheOtherFamilies) {
    run_family(
        {"Huvent", fold_huvent, run_huvent, {0, 501}, {1, 2, 3, 100, 101, 999, 1000, 1001, 2100}});
    for (bool alt : {false, true})
        run_family({alt ? "exp(-1)" : "exp(1)",
                    [alt](u64 a, u64 b, exact_range& e) { fold_e(alt, a, b, e); },
                    e_family(alt),
                    {1, 100000},
                    {1, 15, 16, 100, 101, 999, 1000, 1001, 3000, 8000}});
    // Odd and even starts: the A/B split points are even.
    run_family({"A/B K=10",
                [](u64 a, u64 b, exact_range& e) { fold_bm_ab(10, a, b, e); },
                bm_ab_family(10),
                {0, 1, 4096},
                {1, 2, 3, 4, 100, 101, 102, 999, 1000, 1001, 2500}});
}

// A thread that cannot be created runs its half inline: the same results.
TEST(Recursion, HalvesRunInlineWhenNoThreadCanBeMade) {
    qm_thread_set_fail_creation(true);
    capture_console con; // the warnings
    exact_range pqr, ab;
    fold_pqr(definition("Chudnovsky"), 0, 2500, pqr);
    fold_bm_ab(10, 2, 3002, ab);
    EXPECT_EQ(pqr_family(definition("Chudnovsky"))({0, 2500, 1, 8}, pqr), "");
    EXPECT_EQ(bm_ab_family(10)({2, 3002, 1, 3}, ab), "");
    qm_thread_set_fail_creation(false);
    EXPECT_NE(con.text().find("Unable to create thread"), std::string::npos) << con.text();
}

// A scratch area with room for both pairs of products of a merge lets the
// pairs run side by side, each on half the threads (the block loop gives
// every block its whole area): the same results on 2, 3, 5 and 8 threads,
// with and without the top-level split, and when no thread can be made.
TEST(Recursion, MergePairsSideBySide) {
    for (const char* name : {"Chudnovsky", "Zeta3 AZ2"}) {
        const pqr_definition& d = definition(name);
        // Merges of 8192 product words and more run their pairs side by side.
        for (u64 n : {12000u, 20000u}) {
            exact_range e;
            fold_pqr(d, 0, n, e);
            for (u64 t : {2, 3, 5, 8})
                for (u32 depth : {0u, 1u}) {
                    const run r{0, n, depth, t, 3};
                    EXPECT_EQ(pqr_family(d)(r, e), "") << name << " " << describe(r);
                }
            qm_thread_set_fail_creation(true);
            capture_console con;
            EXPECT_EQ(pqr_family(d)({0, n, 1, 8, 3}, e), "") << name << " inline, n = " << n;
            qm_thread_set_fail_creation(false);
            EXPECT_NE(con.text().find("Unable to create thread"), std::string::npos);
        }
    }
}

// The top-level split labels its halves "0" and "1" and the merge "-  "
// with the left P's size; a range below the top levels " -> " and its size
// estimate.
TEST(Recursion, TopLevelsOnTheStatusLine) {
    Series_Pi_Chudnovsky s;
    sizing z(s, 0, 3000, 1, 2);
    efp_number P(z.words), Q(z.words), R(z.words), W(z.words);
    guarded<u64> scratch(z.bytes / 8);
    qm_status status(true, 200, 0.0);
    capture_console con;
    ASSERT_EQ(0, s.B_BSR(tables(), scratch.data(), z.bytes, P.x, Q.x, R.x, W.x, 0, 3000, z.words, 1,
                         2, &status));
    const std::string text = con.text();
    const u64 m = s.balanced_split(0, 3000);
    EXPECT_NE(text.find("0 -> ( " + qm_u64_to_string_grouped(s.range_digits(0, m)) + " )"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("1 -> ( " + qm_u64_to_string_grouped(s.range_digits(m, 3000)) + " )"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("-  ( "), std::string::npos) << text;
    EXPECT_TRUE(status.segments.empty());
}

// Series C on truncated numbers: ranges whose results outgrow the precision
// p (so the merges cut them) and ranges that fit it. P / Q of the range is
// kept to p - 2 words, the two guard words taking the units that the cut
// products lose at each level (the right halves' smaller precision cancels
// in the quotient), and every thread count gives the same words.
TEST(Recursion, TruncatedResultsKeepTheRangesSum) {
    const i32 K = 10;
    const pqr_definition& d = definition("BM C K=10");
    Series_EulerGamma_BM_C s(K);
    struct tcase {
        u64 a, b, W0;
    };
    const tcase cases[] = {{0, 7, 40},    {0, 300, 12},    {0, 999, 30},   {0, 1000, 30},
                           {0, 2048, 60}, {100, 1900, 20}, {1024, 2048, 6}};
    for (const tcase& c : cases) {
        const u64 p = s.PrecisionAtIndex(c.a, c.W0);
        std::vector<u64> first_P, first_Q;
        for (u64 t : {1, 2, 3, 8})
            for (u32 depth : {0u, 1u}) {
                SCOPED_TRACE(describe({c.a, c.b, depth, t}) + " W0 " + std::to_string(c.W0));
                sizing z(s, c.a, c.b, depth, t);
                guarded<u64> bP(z.words), bQ(z.words), bR(z.words), bW(z.words),
                    scratch(z.bytes / 8);
                qob_cdi_GFP P, Q, R, W;
                P.set_buffer(bP.data(), z.words);
                Q.set_buffer(bQ.data(), z.words);
                R.set_buffer(bR.data(), z.words);
                W.set_buffer(bW.data(), z.words);
                ASSERT_EQ(0, s.B_BSR_ASR(tables(), scratch.data(), z.bytes, P, Q, R, W, c.a, c.b,
                                         z.words, p, c.W0, depth, t, nullptr));
                for (const auto* g : {&bP, &bQ, &bR, &bW, &scratch})
                    EXPECT_GUARDS(*g);
                // P / Q against the exact quotient, to about p words.
                exact_range e;
                fold_pqr(d, c.a, c.b, e);
                mpfr_t got, q, want;
                mpfr_inits2(64 * (p + 8), got, q, want, nullptr);
                mpfr_value(got, P);
                mpfr_value(q, Q);
                mpfr_div(got, got, q, MPFR_RNDN);
                mpfr_set_z(want, e.P, MPFR_RNDN);
                mpfr_set_prec(q, 64 * (p + 8));
                mpfr_set_z(q, e.Q, MPFR_RNDN);
                mpfr_div(want, want, q, MPFR_RNDN);
                mpfr_sub(got, got, want, MPFR_RNDN);
                mpfr_div(got, got, want, MPFR_RNDN);
                const long err = mpfr_zero_p(got) ? -1000000 : mpfr_get_exp(got);
                EXPECT_LE(err, -64 * (static_cast<long>(p) - 2)) << "p = " << p;
                mpfr_clears(got, q, want, nullptr);
                std::vector<u64> wp(P.words, P.words + P.L), wq(Q.words, Q.words + Q.L);
                if (first_P.empty()) {
                    first_P = wp;
                    first_Q = wq;
                } else {
                    EXPECT_EQ(wp, first_P);
                    EXPECT_EQ(wq, first_Q);
                }
            }
    }
}

} // namespace
