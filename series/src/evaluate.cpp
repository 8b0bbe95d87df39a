// Series evaluation in memory: a P, Q, R series planned, summed block-wise
// and divided; one coef ArcCoth(x) term of a Machin-like sum; and the
// series C correction of the refined Brent-McMillan method, summed on ASR
// blocks.
//
// Every buffer comes from the job's heap and goes back to it before the
// routine returns, also when a failed modular check unwinds through it
// (the exception then ends the computation at the top level), except the
// buffers of the numbers handed back.
#include "series/evaluate.h"

#include <algorithm>
#include <optional>
#include <string>

#include "arith_mul/mul_sizing.h"
#include "arith_num/newton.h"
#include "series/block_plan.h"
#include "series/series_classes.h"
#include "support/thread_profile.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/heap.h"
#include "support/status.h"

namespace {

// A heap block, freed when the holder goes out of scope unless freed before.
class heap_block {
  public:
    heap_block(qm_heap* heap, u64 bytes, u64 align)
        : p_(bytes ? qm_heap_alloc(heap, bytes, align) : nullptr) {}
    ~heap_block() { free(); }
    heap_block(const heap_block&) = delete;
    heap_block& operator=(const heap_block&) = delete;
    void* get() const { return p_; }
    void free() {
        qm_free(p_);
        p_ = nullptr;
    }

  private:
    void* p_;
};

// A floating number over a heap block of `words` words.
struct heap_number {
    heap_block block;
    qob_cdi_GFP x;
    heap_number(qm_heap* heap, u64 words, u64 align = 16) : block(heap, 8 * words, align) {
        x.set_buffer(static_cast<u64*>(block.get()), words);
    }
};

// The buffer of a number the routine consumes, freed with it.
void free_number(qob_cdi_GFP* x) {
    qm_free(x->base);
    x->base = x->words = nullptr;
    x->L = x->AL = 0;
}

} // namespace

qob_cdi_GFP* qz_BSS_P2B3_Type0::B_Evaluate(qob_cdi_GFP* result, num::job_base& job, u64 Qn, u64 Qd,
                                           i64 scale, qm_status* status) const {
    const u64 p = job.p, t = job.threads;
    qm_print("Summing Series...  ");
    std::optional<heap_number> P, Q;
    {
        qm_status_scope scope(status);
        scope.restart_timer();
        scope.append_text("Summing: ", 'W', 0);
        qz_BSS_block_plan plan = qz_BSS_make_block_plan(*this, p, 1.0);
        qm_print_u64_grouped(plan.terms, 0);
        qm_print(" terms\n");
        u64 scratch_bytes, sum_words, block_words;
        memory_for_blocks(plan, 0, t, &scratch_bytes, &sum_words, &block_words);
        // P and Q first: they outlive the rest, which then leaves one hole
        // above them for the division instead of one below and one above.
        P.emplace(job.heap, sum_words);
        Q.emplace(job.heap, sum_words);
        heap_block scratch(job.heap, scratch_bytes, 16);
        heap_number W1(job.heap, 2 * block_words), W2(job.heap, 2 * block_words);
        if (B_PSR(&job.log, job.tables, scratch.get(), plan, 0, P->x, Q->x, W1.x, W2.x, t, status))
            qm_fatal("Computation Failed");
        if (alternating && P->x.L) P->x.negate();
        if (Qn) {
            if (Qn == 1) {
                W2.x.set_add(P->x, Q->x, p);
            } else {
                W1.x.set_mul_word(Q->x, Qn);
                W2.x.set_add(P->x, W1.x, p);
            }
            P->x.set_truncated(W2.x, p);
        }
        if (Qd != 1) Q->x.mul_word(Qd);
        scratch.free();
        W2.block.free();
        W1.block.free();
        if (status) scope.print_time('T');
        qm_profile_report("Summing Series");
    }
    qzr_divide_B(result, job, P->x, Q->x, p, status);
    Q.reset();
    P.reset();
    const u64 factor = scale < 0 ? 0 - static_cast<u64>(scale) : static_cast<u64>(scale);
    if (scale < 0 && result->L) result->negate();
    if (factor != 1) result->mul_word(factor);
    return result;
}

void qzf_ArcCoth_term_B(num::job_base& job, qob_cdi_GFP* accumulator, u64 x, i64 coef,
                        qm_status* status) {
    const u64 p = job.p;
    qm_print("\n");
    const std::string label = std::to_string(coef) + " ArcCoth( " + std::to_string(x) + " )";
    qz_EventLog::append(&job.log, label.c_str());
    qm_print(label);
    qm_print(":\n");
    Series_ArcCoth series(x);
    qob_cdi_GFP term;
    series.B_Evaluate(&term, job, 1, x, coef, status);
    heap_number sum(job.heap, p + 2, 8);
    sum.x.set_add(*accumulator, term, p);
    accumulator->set_truncated(sum.x, p);
    free_number(&term);
}

void qzf_EulerGamma_BMR_series_C_B(num::job_base& job, i32 K, qob_cdi_GFP* X, qob_cdi_GFP* E,
                                   qob_cdi_GFP* Y, qob_cdi_GFP* U, qob_cdi_GFP* V,
                                   qm_status* status) {
    const u64 p = job.p, t = job.threads;
    // Words that 4n nats occupy: the size of the correction's largest term.
    const double w = static_cast<double>(u64(4) << K) * series::words_per_nat;
    const double r = std::min(w, static_cast<double>(p) - w);
    const u64 pC = r >= 0 ? static_cast<u64>(r) + 1 : 0;
    qm_print("\nSumming Series C...  ");
    std::optional<qm_status_scope> scope(status);
    scope->restart_timer();
    scope->append_text("Summing: ", 'W', 0);
    Series_EulerGamma_BM_C series(K);
    if (pC == 0) {
        qm_print("skipped\n");
        free_number(U);
        free_number(V);
        X->set_truncated(*E, p);
        scope.reset();
        free_number(E);
        free_number(Y);
        return;
    }
    X->set_truncated(*U, pC);
    Y->set_truncated(*V, pC);
    free_number(U);
    free_number(V);
    {
        qz_BSS_block_plan plan = qz_BSS_make_block_plan_ASR(series, pC, 0, t, 1.0);
        qm_print_u64_grouped(plan.terms, 0);
        qm_print(" terms\n");
        u64 scratch_bytes, sum_words, block_words;
        series.memory_for_blocks(plan, 0, t, &scratch_bytes, &sum_words, &block_words);
        scratch_bytes = std::max(scratch_bytes, qm_mul_memory_checked_c64(pC + 2, t));
        heap_block scratch(job.heap, scratch_bytes, 16);
        heap_number P(job.heap, sum_words), Q(job.heap, sum_words);
        heap_number W1(job.heap, 2 * block_words), W2(job.heap, 2 * block_words);
        if (series.B_PSR(&job.log, job.tables, scratch.get(), plan, 0, P.x, Q.x, W1.x, W2.x, t,
                         qz_global_status()))
            qm_fatal("Computation Failed");
        // X = (P + Q) U^2, Y = 2^(K+2) Q V^2.
        W1.x.set_sqr(job.tables, scratch.get(), *X, pC, t);
        W2.x.set_sqr(job.tables, scratch.get(), *Y, pC, t);
        Y->set_add(P.x, Q.x, pC);
        X->set_mul(job.tables, scratch.get(), *Y, W1.x, pC, t);
        if (Q.x.L) Q.x.mul_pow2(K + 2);
        Y->set_mul(job.tables, scratch.get(), Q.x, W2.x, pC, t);
        scratch.free();
        P.block.free();
        Q.block.free();
        W1.block.free();
        W2.block.free();
        if (status) scope->print_time('T');
        qm_profile_report("Summing Series C");
    }
    scope.reset();
    qob_cdi_GFP c;
    qzr_divide_B(&c, job, *X, *Y, pC, status);
    X->set_sub(*E, c, p);
    free_number(&c);
    free_number(E);
    free_number(Y);
}
