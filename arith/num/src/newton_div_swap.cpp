// Newton quotient of swap-file numbers, Q ~ A/B.
//
// A level at precision p either fits the work buffer and runs qzm_div_t9_B
// in memory, or is the _B step on files:
//
//   R    = 1/B at h = (p + 1) / 2 (qzm_rcp_S), cut to h + 2 words
//   Q0   = A R to h words                                  (a direct product)
//   M    = the words of Q0 B below te = A.mag - h + 3      (transforms)
//   S    = A - Q0 B from A's and M's words below te, h + 5 words
//   Q    = Q0 + S R
//
// Above te, A and Q0 B agree; below it both are read modulo 2^(64 te), so
// their difference is S once its sign is read from the words at te - 1:
// equal words leave a plain difference; A's word 0 over M's all ones, or
// A's word all ones over M's 0, is a difference that crossed the word
// boundary at te; words that differ by one with a borrow under them (an A
// with zero words under the window's top and Q0 B just below it) are the
// difference modulo 2^(64 te), whichever way round leaves its top word 0.
#include <algorithm>

#include "arith_num/internal/newton_swap.h"
#include "arith_num/newton.h"
#include "arith_num/newton_swap.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"

namespace {

const char kNoSpace[] = "qzm_div_t9_S(): Insufficient Allocated Space";
const char kFailed[] = "qzf_div_t9_S(): Computation Failed";
const char kFailure[] = "qzm_div_t9_S(): Convergence Failure";

// S = A' - M from their words below te, with its sign; throws when they
// differ by more than the words below te - 1 hold.
qof_cdi_GFP_RAII remainder(qz_swap_context* ctx, const qof_cdi_GFP& Ab, const qof_cdi_GFP& M,
                           i64 te, u64 h, u32 sign_of_A) {
    const u64 ones = ~u64(0);
    const u64 tA = Ab.word_at(te - 1), tM = M.word_at(te - 1);
    const u64 n = h + 4;
    if (tA == tM) return qof_cdi_GFP::sub(Ab, ctx, L"qzr_div_S.sf", M, n);
    qof_cdi_GFP_RAII S;
    if (tA == 0 && tM == ones) {
        qm_print_error("qzf_div_t9_S(): Edge Under-Estimate\n");
        S = qof_cdi_GFP::rsub(Ab, ctx, L"qzr_div_S.sf", M, te, n);
        if (S.L) S.sign = sign_of_A;
        return S;
    }
    if (tA == ones && tM == 0) {
        qm_print_error("qzf_div_t9_S(): Edge Over-Estimate\n");
        S = qof_cdi_GFP::rsub(M, ctx, L"qzr_div_S.sf", Ab, te, n);
        if (S.L) S.sign = sign_of_A ^ 1;
        return S;
    }
    S = qof_cdi_GFP::rsub(Ab, ctx, L"qzr_div_S.sf", M, te, n);
    if (S.mag() < te) {
        if (S.L) S.sign = sign_of_A;
        return S;
    }
    S = qof_cdi_GFP::rsub(M, ctx, L"qzr_div_S.sf", Ab, te, n);
    if (S.mag() < te) {
        if (S.L) S.sign = sign_of_A ^ 1;
        return S;
    }
    qm_print_error("qzm_div_t9_S(): Convergence Failure\n");
    qm_print("topA = ");
    qm_print_u64(tA);
    qm_print("\ntopB = ");
    qm_print_u64(tM);
    qm_print("\n\n");
    throw qm_exception(2, kFailure);
}

} // namespace

qof_cdi_GFP_RAII qzm_div_t9_S(qz_swap_context* ctx, const wchar_t* name, const qof_cdi_GFP& A,
                              const qof_cdi_GFP& B, u64 p) {
    if (A.L == 0) return qof_cdi_GFP_RAII(ctx->device, name);
    const u64 h = (p + 1) / 2;
    // In memory: scratch, then the quotient, the dividend, the divisor and the
    // work block from the buffer's start.
    const u64 K = num::swap_leaf_scratch(h, ctx->threads);
    const u64 Db = num::down16(8 * p + 31);
    const u64 Wb = num::up16(8 * (p > 9 ? p + 2 * h + 10 : 2 * p + 9));
    if (K + 3 * Db + Wb <= ctx->buffer_bytes) {
        unsigned char* base = reinterpret_cast<unsigned char*>(ctx->buffer);
        qob_cdi_GFP Q, X, Y;
        Q.set_buffer(reinterpret_cast<u64*>(base + K), Db / 8);
        X.set_buffer(reinterpret_cast<u64*>(base + K + Db), Db / 8);
        Y.set_buffer(reinterpret_cast<u64*>(base + K + 2 * Db), Db / 8);
        A.load_top(X, p);
        B.load_top(Y, p);
        u64* W = reinterpret_cast<u64*>(base + K + 3 * Db);
        return num::swap_leaf(ctx, name, Q, kFailed, [&] {
            return qzm_div_t9_B(ctx->tables, base, &Q, X, Y, p, W, Wb / 8, ctx->threads,
                                ctx->status);
        });
    }
    if (p <= 9) qm_fatal(kNoSpace);

    qof_cdi_GFP_RAII R = num::swap_level_below(ctx, [&] { return qzm_rcp_S(ctx, name, B, h); });
    R.truncate(h);
    qof_cdi_GFP_RAII Q0;
    {
        qm_status_scope step(ctx->status);
        num::swap_step_label(step, " - 0M - ", h, 'W');
        Q0 = qof_cdi_GFP::mul(R, ctx, L"qzr_div_RN.sf", A, h);
    }
    const i64 te = A.mag() - static_cast<i64>(h) + 3;
    qof_cdi_GFP_RAII M;
    {
        qm_status_scope step(ctx->status);
        num::swap_step_label(step, " - 1M - ", h, 'W');
        qof_cdi_GFP_forward F(ctx, p + 3);
        qof_cdi_GFP::Transform Ta(Q0, F, L"qzr_Ta.sf", h);
        qof_cdi_GFP::Transform Tb(B, F, L"qzr_Tb.sf", p);
        M = qof_cdi_GFP::Transform::inverse_fmul(Ta, Tb, L"qzr_div_M.sf", te, p);
    }
    qof_cdi_GFP Ab = A; // a view of A's words below te
    Ab.keep_below(ctx->buffer, ctx->buffer_bytes, te);
    qof_cdi_GFP_RAII S = remainder(ctx, Ab, M, te, h, A.sign);
    M.release();
    if (S.L == 0) {
        // A is Q0 B to the last word below te: Q0 is the quotient.
        R.release();
        Q0.rename_file(name, false);
        return Q0;
    }
    qof_cdi_GFP_RAII W;
    {
        qm_status_scope step(ctx->status);
        num::swap_step_label(step, " - 2M - ", h, 'W');
        W = qof_cdi_GFP::mul(S, ctx, L"qzr_div_T.sf", R, h);
    }
    S.release();
    R.release();
    qm_status_scope step(ctx->status);
    step.append_text(" - 2A - ", 'T', 0);
    return qof_cdi_GFP::add(Q0, ctx, name, W, p);
}
