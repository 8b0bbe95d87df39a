// Parts shared by the swap-mode Newton routines: the leaf's scratch, the
// step labels, the residual on files and the step's correction.
#include "arith_num/internal/newton_swap.h"

#include "arith/add.h"
#include "arith_mul/mul_sizing.h"
#include "arith_num/internal/swap_number.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"

namespace num {

namespace {

// Reports an estimate too far off (eps above position 2 - h) and throws.
[[noreturn]] void estimate_failure(const qof_cdi_GFP& eps, u64 h, residual kind,
                                   const swap_newton_texts& t) {
    qm_color_red(true);
    qm_print_i64(eps.mag());
    qm_print("  ");
    qm_print_i64(-static_cast<i64>(h));
    qm_color_default();
    const bool under = kind == residual::under;
    qm_print_error(under ? t.under : t.over);
    throw qm_exception(2, under ? t.under_thrown : t.over_thrown);
}

// eps = 1 - P for P = 0.FFFF yyyy below te: the all-ones top words dropped
// (one kept), the rest complemented within its words. A rest of zeros makes
// eps one unit just above it (the complement alone would leave zero).
void isolate_under(qz_swap_context* ctx, qof_cdi_GFP& P) {
    P.trim_top_ones(ctx->buffer, ctx->buffer_bytes);
    const i64 above = P.mag();
    P.complement_words(ctx->buffer, ctx->buffer_bytes, ctx->status);
    P.trim_top_zeros(ctx->buffer, ctx->buffer_bytes);
    if (P.L == 0) {
        swap_put_word(P, 0, 1);
        P.exp = above;
        P.L = 1;
    }
    P.sign = 1;
}

} // namespace

u64 swap_leaf_scratch(u64 h, u64 threads) {
    return up16(qm_mul_scratch_c64(h + 100, threads));
}

void swap_step_label(qm_status_scope& s, const char* label, u64 words, char spacer) {
    if (words == 0) {
        s.append_text(label, 'T', 1);
        return;
    }
    s.append_text(label, 'T', 0);
    s.append_count(newton_digits(words), 'Y', 0);
    s.append_text("  ", spacer, 1);
}

residual swap_residual(qz_swap_context* ctx, qof_cdi_GFP& P, i64 te, u64 h,
                       const swap_newton_texts& t, const swap_correction& c) {
    const u64 w = P.word_at(te - 1);
    residual kind;
    if (w == ~u64(0)) {
        kind = residual::under;
        qm_status_scope step(ctx->status);
        swap_step_label(step, c.complement, 0, t.spacer);
        isolate_under(ctx, P);
    } else if (w == 0) {
        kind = residual::over;
        P.keep_below(ctx->buffer, ctx->buffer_bytes, te);
    } else {
        qm_print_error(t.other);
        qm_print("top = ");
        qm_print_u64(w);
        qm_print("\n\n");
        throw qm_exception(2, t.other_thrown);
    }
    if (P.L != 0 && P.mag() > 2 - static_cast<i64>(h)) estimate_failure(P, h, kind, t);
    return kind;
}

qof_cdi_GFP_RAII swap_correct(qz_swap_context* ctx, const wchar_t* name, qof_cdi_GFP_RAII r,
                              qof_cdi_GFP_RAII eps, qof_cdi_GFP::Transform& Tr,
                              qof_cdi_GFP_forward& F, residual kind, u64 h, u64 p,
                              const swap_newton_texts& t, const swap_correction& c) {
    const int side = kind == residual::under ? 0 : 1;
    if (c.halve[side]) {
        qm_status_scope step(ctx->status);
        swap_step_label(step, c.halve[side], 0, t.spacer);
        eps.mul_pow2(ctx, -1);
    }
    qof_cdi_GFP_RAII W;
    {
        qm_status_scope step(ctx->status);
        swap_step_label(step, c.product[side], h, t.spacer);
        qof_cdi_GFP::Transform Te(eps, F, c.eps_transform, h);
        eps.release();
        W = qof_cdi_GFP::Transform::inverse_fmul(Te, Tr, c.product_file, Te.mag + Tr.mag, h);
        Tr.release();
    }
    qm_status_scope step(ctx->status);
    swap_step_label(step, c.sum[side], 0, t.spacer);
    if (W.L != 0) {
        // The sum keeps p + 2 words below r's top (p + 1 would let the
        // error of a level of exactly half precision grow over runs of
        // such levels).
        qof_cdi_GFP_RAII R = kind == residual::under
                                 ? qof_cdi_GFP::add(r, ctx, c.sum_file, W, p + 1)
                                 : qof_cdi_GFP::sub(r, ctx, c.sum_file, W, p + 1);
        W.release();
        r = std::move(R); // the estimate's file, which carries the name, goes first
        r.rename_file(name, false);
    }
    if (r.L > p) {
        // One unit up: the sum's cut has dropped the low positions, so the
        // result would otherwise always lean low.
        const u64 one = 1;
        if (ADD_add_file64(r.data_file, r.data_offset, r.L, &one, 1, ctx->buffer,
                           ctx->buffer_bytes / 8, 0))
            swap_put_word(r, r.L++, 1);
    }
    return r;
}

} // namespace num
