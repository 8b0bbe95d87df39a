// The checked workspaces, transforms and shared products of the in-memory
// recursions and block sums.
#include "series/internal/bsr.h"

#include "arith_mul/mul_sizing.h"
#include "support/fatal.h"

namespace series {

void short_area(u64 available, u64 needed, const char* routine) {
    qm_insufficient_space_fail(available, needed, routine);
}

// Two transform buffers, A and B, plus the multiplier's scratch: with tb = 100 and sb = 40 bytes
// this gives 240.
u64 workspace_bytes(const qm_MULv3_multiplier& M) {
    u64 tb, sb;
    qm_MULv3_sizes_c64(&M, &tb, &sb);
    return 2 * tb + sb;
}

// Transforms x's L words into buffer using the workspace's scratch and carries x's exponent,
// length and hash; the result points at ws.multiplier, so the workspace must outlive it.
qob_cdi_EFPh::Transform forward(qop_cdi_EFPh_transform& ws, void* buffer, const qob_cdi_EFPh& x) {
    qob_cdi_EFPh::Transform T;
    T.data = buffer;
    T.multiplier = &ws.multiplier;
    T.exp = x.exp;
    T.L = x.L;
    T.hash = x.hash;
    qm_MULv3_forward_c64(&ws.multiplier, buffer, x.words, x.L, ws.scratch);
    return T;
}

void require_mul_scratch(u64 bytes, u64 n, u64 threads, const char* routine) {
    require_room(bytes, qm_mul_scratch_c64(n, threads), routine);
}

// When both multipliers have the same parameters, first_ is the one sized for the larger product
// and serves both; otherwise A_ does the first product and B_ the second.
gfp_pair::gfp_pair(qm_MUL_tables* tables, void* scratch, u64 threads, const char* routine,
                   const qob_cdi_GFP& X, const qob_cdi_GFP& Y1, qob_cdi_GFP& D1, u64 k1,
                   const qob_cdi_GFP& Y2, qob_cdi_GFP& D2, u64 k2)
    : tables_(tables), routine_(routine), kx_(std::max(k1, k2)), k1_(k1), k2_(k2),
      A_(tables, scratch, cut(X, kx_) + cut(Y1, k1), threads),
      B_(tables, scratch, cut(X, k2) + cut(Y2, k2), threads), X_(X), Y1_(Y1), Y2_(Y2), D1_(D1),
      D2_(D2), same_(qm_MULv3_same_params(&A_.multiplier, &B_.multiplier)),
      first_(same_ && cut(X, kx_) + cut(Y1, k1) < cut(X, k2) + cut(Y2, k2) ? &B_ : &A_) {}

u64 gfp_pair::bytes() const {
    const u64 a = workspace_bytes(first_->multiplier);
    return same_ ? a : std::max(a, workspace_bytes(B_.multiplier));
}

void gfp_pair::transform_first(u64 area) {
    fit_workspace(first_->multiplier, area, routine_);
    // With one shared multiplier, X is cut to k2 here, so transform_second can reuse TX_ without
    // transforming X again.
    TX_ = forward(tables_, *first_, first_->B, X_, same_ ? k2_ : k1_);
    TY_ = forward(tables_, *first_, first_->A, Y1_, k1_);
}

int gfp_pair::product_first() {
    return D1_.set_inverse_fmul_top(tables_, first_->scratch, TY_, TX_, k1_);
}

void gfp_pair::transform_second(u64 area) {
    if (!same_) {
        fit_workspace(B_.multiplier, area, routine_);
        TX_ = forward(tables_, B_, B_.B, X_, k2_);
    }
    gfp_workspace& W = same_ ? *first_ : B_;
    TY_ = forward(tables_, W, W.A, Y2_, k2_);
}

int gfp_pair::product_second() {
    gfp_workspace& W = same_ ? *first_ : B_;
    return D2_.set_inverse_fmul_top(tables_, W.scratch, TY_, TX_, k2_);
}

// The order matters: with a shared workspace, Y2's transform overwrites the A buffer that holds
// Y1's, so D1 is formed first; a nonzero code stops before the second product.
int gfp_pair::run(u64 area) {
    transform_first(area);
    if (int rc = product_first()) return rc;
    transform_second(area);
    return product_second();
}

} // namespace series
