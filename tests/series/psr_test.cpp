// The block loops: the rows s to last of a plan summed from the last block
// to row s give the partial sum of the terms [a_s, N) to the precision of
// row s (exactly the last block's results when s is the last row), for the
// P, Q, R series (ordinary and ASR rows), the BBP-type series and the A/B
// series, in buffers and scratch of exactly the plan's memory estimate,
// guarded. Each block is logged with its progress.
//
// A corrupted product inside a block is caught by the block's modular
// check: reported on the console and in the event log, it ends the
// evaluation with qz_BSRModularCheckFailed, nothing is computed after it
// (in RAM a block is not computed again) and no value comes out; the heap
// is left empty. A product that reports a failure inside a join ends the
// block loop with its code.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "arith_mul/mul_sizing.h"
#include "arith_num/internal/product_hook.h"
#include "common/capture_console.h"
#include "common/test_kit.h"
#include "series/block_plan.h"
#include "series/evaluate.h"
#include "series_rig.h"
#include "support/exception.h"
#include "support/strings.h"
#include "support/thread.h"

namespace {

using test_kit::guarded;

constexpr u64 W = 300;

qm_MUL_tables* tables() {
    return test_kit::tables_at_least(64 * 16384);
}

using gnum = guarded_number<qob_cdi_GFP>;

// The buffers of a block loop from row s, by memory_for_blocks.
struct loop_buffers {
    u64 scratch_bytes, sum_words, block_words;
    guarded<u64> scratch;
    std::vector<std::unique_ptr<gnum>> sums, work;
    loop_buffers(const qz_BSS& s, const qz_BSS_block_plan& plan, u64 first, u64 threads, int n_sums,
                 int n_work)
        : scratch(0) {
        s.memory_for_blocks(plan, first, threads, &scratch_bytes, &sum_words, &block_words);
        scratch = guarded<u64>(scratch_bytes / 8);
        for (int i = 0; i < n_sums; ++i)
            sums.push_back(std::make_unique<gnum>(sum_words));
        for (int i = 0; i < n_work; ++i)
            work.push_back(std::make_unique<gnum>(2 * block_words));
    }
    qob_cdi_GFP& sum(int i) { return sums[i]->x; }
    qob_cdi_GFP& w(int i) { return work[i]->x; }
    std::string guards() const {
        std::string bad = scratch.guards();
        for (const auto& v : {&sums, &work})
            for (const auto& g : *v)
                bad += g->buf.guards();
        return bad;
    }
};

// |got - want| / |want| as a power of two.
long relative_error(const mpfr_t got, const mpfr_t want) {
    mpfr_t d;
    mpfr_init2(d, mpfr_get_prec(want));
    mpfr_sub(d, got, want, MPFR_RNDN);
    mpfr_div(d, d, want, MPFR_RNDN);
    long e = mpfr_zero_p(d) ? -1000000 : mpfr_get_exp(d);
    mpfr_clear(d);
    return e;
}

// x / y of numbers against a / b of integers (b, a scaled by 2^shift).
long quotient_error(const qob_cdi_GFP& x, const qob_cdi_GFP& y, const mpz_t a, const mpz_t b,
                    long shift = 0) {
    mpfr_t g, h, w;
    mpfr_inits2(64 * (W + 16), g, h, w, nullptr);
    mpfr_value(g, x);
    mpfr_value(h, y);
    mpfr_div(g, g, h, MPFR_RNDN);
    mpfr_set_prec(h, 64 * (W + 16));
    mpfr_set_z(w, a, MPFR_RNDN);
    mpfr_set_z(h, b, MPFR_RNDN);
    mpfr_div(w, w, h, MPFR_RNDN);
    mpfr_div_2si(w, w, shift, MPFR_RNDN);
    long e = relative_error(g, w);
    mpfr_clears(g, h, w, nullptr);
    return e;
}

// The rows a loop is started from: the first, the second, one in the
// middle and the last alone.
std::vector<u64> starts(const qz_BSS_block_plan& plan) {
    const u64 last = plan.rows.size() - 1;
    return {0, 1, last / 2, last};
}

// The log holds one progress line per block, the last block's first.
void expect_progress(const std::string& log, const char* label, u64 last, u64 blocks) {
    u64 lines = 0;
    for (u64 at = log.find(label); at != std::string::npos; at = log.find(label, at + 1))
        lines++;
    EXPECT_EQ(blocks, lines) << log;
    EXPECT_NE(log.find(std::string(label) + " ( " + std::to_string(last) + " ) 0.000%"),
              std::string::npos)
        << log;
}

TEST(BlockLoop, PartialSumsOfThePqrSeries) {
    const u64 threads_of[] = {1, 3, 2, 8};
    for (const char* name : {"Chudnovsky", "ArcCoth(2)", "BM C K=12"}) {
        const pqr_definition* d = nullptr;
        static const auto defs = pqr_series();
        for (const auto& x : defs)
            if (x.name == name) d = &x;
        auto s = d->make();
        const bool asr = std::string(name) == "BM C K=12";
        const qz_BSS_block_plan plan =
            asr ? qz_BSS_make_block_plan_ASR(*s, W, 0, 2, 1.0) : qz_BSS_make_block_plan(*s, W, 1.0);
        const u64 last = plan.rows.size() - 1;
        ASSERT_GE(last, 3u) << name;
        int k = 0;
        for (u64 first : starts(plan)) {
            const u64 t = threads_of[k++ % 4];
            SCOPED_TRACE(std::string(name) + " from row " + std::to_string(first) + ", threads " +
                         std::to_string(t));
            loop_buffers b(*s, plan, first, t, 2, 2);
            qz_EventLog log;
            log.open(nullptr);
            ASSERT_EQ(0, s->B_PSR(&log, tables(), b.scratch.data(), plan, first, b.sum(0), b.sum(1),
                                  b.w(0), b.w(1), t, nullptr));
            EXPECT_EQ(b.guards(), "");
            exact_range e;
            fold_pqr(*d, plan.rows[first].a, plan.terms, e);
            if (first == last && !plan.rows[last].ASR) {
                mpz_t got;
                mpz_init(got);
                mpz_value(got, b.sum(0).words, b.sum(0).L, b.sum(0).exp, 0);
                EXPECT_EQ(0, mpz_cmp(got, e.P));
                mpz_value(got, b.sum(1).words, b.sum(1).L, b.sum(1).exp, 0);
                EXPECT_EQ(0, mpz_cmp(got, e.Q));
                mpz_clear(got);
            }
            const long p = static_cast<long>(plan.rows[first].precision);
            EXPECT_LE(quotient_error(b.sum(0), b.sum(1), e.P, e.Q), -64 * (p - 2));
            expect_progress(log.text, "Series: ", last, last + 1 - first);
        }
    }
}

// The join of a block and the running sum runs its pair of products beside
// its third product when the scratch area holds both (every block after the
// largest): the same words on 1, 2, 3, 5 and 8 threads and when no thread
// can be made, ordinary and ASR rows.
TEST(BlockLoop, EveryThreadCountSumsTheSameWords) {
    static const auto defs = pqr_series();
    for (const auto& d : defs) {
        if (d.name != "Chudnovsky" && d.name != "BM C K=12") continue;
        auto s = d.make();
        const bool asr = d.name == "BM C K=12";
        const qz_BSS_block_plan plan =
            asr ? qz_BSS_make_block_plan_ASR(*s, W, 0, 2, 1.0) : qz_BSS_make_block_plan(*s, W, 1.0);
        std::vector<u64> first_P, first_Q;
        for (u64 t : {1u, 2u, 3u, 5u, 8u, 0u}) {
            SCOPED_TRACE(d.name + ", threads " + (t ? std::to_string(t) : "8 (none made)"));
            capture_console con;
            qm_thread_set_fail_creation(t == 0);
            loop_buffers b(*s, plan, 0, t ? t : 8, 2, 2);
            const i32 rc = s->B_PSR(nullptr, tables(), b.scratch.data(), plan, 0, b.sum(0),
                                    b.sum(1), b.w(0), b.w(1), t ? t : 8, nullptr);
            qm_thread_set_fail_creation(false);
            ASSERT_EQ(0, rc);
            EXPECT_EQ(b.guards(), "");
            std::vector<u64> P(b.sum(0).words, b.sum(0).words + b.sum(0).L),
                Q(b.sum(1).words, b.sum(1).words + b.sum(1).L);
            if (first_P.empty()) {
                first_P = P;
                first_Q = Q;
            } else {
                EXPECT_EQ(P, first_P);
                EXPECT_EQ(Q, first_Q);
            }
        }
    }
}

// The A/B join runs each of its two steps as two sides on halves of the
// threads where the scratch area holds both (products of 8192 words and
// more): the same Q, R and T on 1, 2, 3, 5 and 8 threads and when no thread
// can be made, in an area that holds both sides of each step, in one that
// holds those of the second step only, and in one that holds one product
// (the join one product after the other).
TEST(BlockLoop, EveryThreadCountJoinsTheBrentMcMillanSumsAlike) {
    Series_EulerGamma_BM_AB s(12);
    const u64 a = 0, m = 12000, b = 24000, p = 4200; // both ranges longer than p
    const u64 cap = 2 * s.range_words(a, b) + 2 * p + 64;
    u64 words, bsr_bytes;
    s.memory_of_range(s.range_words(a, b), 0, 1, &words, &bsr_bytes);
    words = std::max(words, cap);
    const u64 one = qm_mul_scratch_c64(p + 2, 8);
    std::vector<std::vector<u64>> first;
    for (u64 bytes : {4 * one, one + one / 2, one}) {
        for (u64 t : {1u, 2u, 3u, 5u, 8u, 0u}) {
            SCOPED_TRACE("area " + std::to_string(bytes) + ", threads " +
                         (t ? std::to_string(t) : "8 (none made)"));
            // The block [a, m) and the running sums of [m, b), exact.
            std::vector<std::unique_ptr<guarded_number<qob_cdi_EFPh>>> x;
            for (int i = 0; i < 14; ++i)
                x.push_back(std::make_unique<guarded_number<qob_cdi_EFPh>>(words));
            guarded<u64> bsr_scratch(bsr_bytes / 8 + 1);
            for (int r = 0; r < 2; ++r) {
                auto& y = x;
                const int o = 7 * r;
                ASSERT_EQ(0, s.B_BSR(tables(), bsr_scratch.data(), bsr_bytes, y[o]->x, y[o + 1]->x,
                                     y[o + 2]->x, y[o + 3]->x, y[o + 4]->x, y[o + 5]->x,
                                     y[o + 6]->x, r ? m : a, r ? b : m, words, 0, 1, nullptr));
            }
            qob_cdi_GFP P_k, Q_k, R_k, T_k, Q, R, T, M[3];
            P_k.set_EFPh(x[0]->x);
            Q_k.set_EFPh(x[1]->x);
            R_k.set_EFPh(x[2]->x);
            T_k.set_EFPh(x[3]->x);
            Q.set_EFPh(x[8]->x);
            R.set_EFPh(x[9]->x);
            T.set_EFPh(x[10]->x);
            for (int i = 0; i < 3; ++i)
                M[i].set_buffer(x[4 + i]->buf.data(), words);
            guarded<u64> scratch(bytes / 8);
            capture_console con;
            qm_thread_set_fail_creation(t == 0);
            const i32 rc = s.B_PSR_merge(tables(), scratch.data(), bytes, P_k, Q_k, R_k, T_k, Q, R,
                                         T, M[0], M[1], M[2], p, t ? t : 8);
            qm_thread_set_fail_creation(false);
            ASSERT_EQ(0, rc);
            std::string bad = scratch.guards();
            for (const auto& g : x)
                bad += g->buf.guards();
            EXPECT_EQ(bad, "");
            std::vector<std::vector<u64>> got;
            for (const qob_cdi_GFP* v : {&Q, &R, &T}) {
                got.emplace_back(v->words, v->words + v->L);
                got.back().push_back(static_cast<u64>(v->exp));
            }
            if (first.empty())
                first = got;
            else
                EXPECT_EQ(got, first);
        }
    }
}

TEST(BlockLoop, PartialSumsOfHuventsSeries) {
    Series_Catalan_Huvent s;
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(s, W, 1.0);
    const u64 last = plan.rows.size() - 1;
    for (u64 first : starts(plan)) {
        const u64 t = first % 2 ? 3 : 1;
        SCOPED_TRACE("from row " + std::to_string(first));
        loop_buffers b(s, plan, first, t, 2, 2);
        qz_EventLog log;
        log.open(nullptr);
        ASSERT_EQ(0, s.B_PSR(&log, tables(), b.scratch.data(), plan, first, b.sum(0), b.sum(1),
                             b.w(0), b.w(1), t, nullptr));
        EXPECT_EQ(b.guards(), "");
        exact_range e;
        fold_huvent(plan.rows[first].a, plan.terms, e);
        const long p = static_cast<long>(plan.rows[first].precision);
        EXPECT_LE(quotient_error(b.sum(0), b.sum(1), e.P, e.Q, 6 * static_cast<long>(plan.terms)),
                  -64 * (p - 2));
        expect_progress(log.text, "Series: ", last, last + 1 - first);
    }
}

// R / Q^2 and T / Q^3 of the A/B sums (the sums the constant is made of).
TEST(BlockLoop, PartialSumsOfTheBrentMcMillanSeries) {
    const i32 K = 8;
    Series_EulerGamma_BM_AB s(K);
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(s, W, 1.0);
    const u64 last = plan.rows.size() - 1;
    for (u64 first : starts(plan)) {
        const u64 t = first % 2 ? 2 : 8;
        SCOPED_TRACE("from row " + std::to_string(first));
        loop_buffers b(s, plan, first, t, 3, 3);
        qz_EventLog log;
        log.open(nullptr);
        ASSERT_EQ(0, s.B_PSR(&log, tables(), b.scratch.data(), plan, first, b.sum(0), b.sum(1),
                             b.sum(2), b.w(0), b.w(1), b.w(2), t, nullptr));
        EXPECT_EQ(b.guards(), "");
        exact_range e;
        fold_bm_ab(K, plan.rows[first].a, plan.terms, e);
        const long p = static_cast<long>(plan.rows[first].precision);
        // R / Q^2 = (R / Q) / Q, T / Q^3 the same twice more.
        mpz_t q2, q3;
        mpz_inits(q2, q3, nullptr);
        mpz_mul(q2, e.Q, e.Q);
        mpz_mul(q3, q2, e.Q);
        mpfr_t g, h, w;
        mpfr_inits2(64 * (W + 16), g, h, w, nullptr);
        auto over_powers = [&](const qob_cdi_GFP& x, int power, const mpz_t exact_den,
                               const mpz_t exact_num) {
            mpfr_value(g, x);
            mpfr_value(h, b.sum(0));
            for (int i = 0; i < power; ++i)
                mpfr_div(g, g, h, MPFR_RNDN);
            mpfr_set_prec(h, 64 * (W + 16));
            mpfr_set_z(w, exact_num, MPFR_RNDN);
            mpfr_set_z(h, exact_den, MPFR_RNDN);
            mpfr_div(w, w, h, MPFR_RNDN);
            return relative_error(g, w);
        };
        EXPECT_LE(over_powers(b.sum(1), 2, q2, e.R), -64 * (p - 2));
        EXPECT_LE(over_powers(b.sum(2), 3, q3, e.T), -64 * (p - 2));
        mpfr_clears(g, h, w, nullptr);
        mpz_clears(q2, q3, nullptr);
        expect_progress(log.text, "Series A and B: ", last, last + 1 - first);
    }
}

// The product hook: counts products, corrupts one (a bit of its middle
// word) or fails one.
std::atomic<u64> g_products{0};
u64 g_target = ~u64(0);
bool g_fail = false;

int product_hook(u64* words, u64 length) {
    const u64 i = g_products.fetch_add(1);
    if (i != g_target) return 0;
    if (g_fail) return 1;
    words[length / 2] ^= u64(1) << 17;
    return 0;
}

struct hooked {
    explicit hooked(u64 target, bool fail = false) {
        g_products = 0;
        g_target = target;
        g_fail = fail;
        num::set_product_hook(product_hook);
    }
    ~hooked() { num::set_product_hook(nullptr); }
};

// Products formed in computing row i of a plan alone (as its block loop
// would, one thread).
u64 products_of_row(const qz_BSS_P2B3_Type0& s, const qz_BSS_block_plan& plan, u64 i) {
    const qz_BSS_block& row = plan.rows[i];
    u64 words, bytes;
    s.memory_of_range(row.size, 1, 1, &words, &bytes);
    std::vector<u64> P(words), Q(words), R(words), T(words), scratch(bytes / 8 + 1);
    qob_cdi_EFPh p, q, r, t;
    p.set_buffer(P.data(), words);
    q.set_buffer(Q.data(), words);
    r.set_buffer(R.data(), words);
    t.set_buffer(T.data(), words);
    hooked count(~u64(0));
    EXPECT_EQ(0, s.B_BSR(tables(), scratch.data(), bytes, p, q, r, t, row.a, row.b, words, 1, 1,
                         nullptr));
    return g_products;
}

// The evaluation of Zeta(3) on one thread, with the product number
// `target` corrupted: the block that held it fails its check, is reported,
// and ends the evaluation; no product is formed after it.
TEST(BlockLoop, ACorruptedProductInABlockEndsTheComputation) {
    Series_Zeta3_AZ1 s;
    const u64 p = 400;
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(s, p, 1.0);
    const u64 last = plan.rows.size() - 1;
    ASSERT_GE(last, 2u);
    const u64 n_last = products_of_row(s, plan, last), n_prev = products_of_row(s, plan, last - 1);
    ASSERT_GT(n_last, 4u);
    struct ccase {
        u64 target;    // product corrupted
        u64 row;       // the block that holds it
        u64 products;  // products formed in all
        const char* c; // the report's line for R ("" when R is not checked)
    };
    const ccase cases[] = {{0, last, n_last, ""},
                           {n_last - 1, last, n_last, ""},
                           {n_last + n_prev / 2, last - 1, n_last + n_prev, "\nhashC = "}};
    for (const ccase& c : cases) {
        SCOPED_TRACE("product " + std::to_string(c.target));
        test_job job(p, 1, u64(64) << 20);
        capture_console con;
        qob_cdi_GFP result;
        {
            hooked corrupt(c.target);
            EXPECT_THROW(s.B_Evaluate(&result, job, 77, 64, 1, nullptr), qz_BSRModularCheckFailed);
            EXPECT_EQ(c.products, g_products.load()) << "products formed after the failed block";
        }
        const qz_BSS_block& row = plan.rows[c.row];
        const std::string text = con.text();
        EXPECT_NE(
            text.find("Modular Redundancy Check Failed:\na = " + qm_u64_to_string_grouped(row.a) +
                      "\nb = " + qm_u64_to_string_grouped(row.b) + "\nhashA = "),
            std::string::npos)
            << text;
        if (*c.c) {
            EXPECT_NE(text.find(c.c), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("Division"), std::string::npos) << "the evaluation went on: " << text;
        EXPECT_NE(job.log.text.find("Modular Redundancy Check Failed: " + std::to_string(row.a) +
                                    " : " + std::to_string(row.b) + "\r\n"),
                  std::string::npos)
            << job.log.text;
        EXPECT_EQ(nullptr, result.base) << "a value came out";
        EXPECT_EQ(0u, job.arena.live_count) << "heap blocks left behind";
    }
}

// A join whose product reports a failure: the loop stops with its code.
TEST(BlockLoop, AFailedProductInAJoinEndsTheLoopWithItsCode) {
    Series_Zeta3_AZ1 s;
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(s, 400, 1.0);
    const u64 last = plan.rows.size() - 1;
    const u64 first_join = products_of_row(s, plan, last) + products_of_row(s, plan, last - 1);
    loop_buffers b(s, plan, 0, 1, 2, 2);
    hooked fail(first_join, true);
    EXPECT_EQ(1, s.B_PSR(nullptr, tables(), b.scratch.data(), plan, 0, b.sum(0), b.sum(1), b.w(0),
                         b.w(1), 1, nullptr));
    EXPECT_EQ(first_join + 1, g_products.load());
    EXPECT_EQ(b.guards(), "");
}

} // namespace
