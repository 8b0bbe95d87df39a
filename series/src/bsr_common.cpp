// The checked workspaces, transforms and shared products of the in-memory
// recursions and block sums.
#include "series/internal/bsr.h"

#include "arith_mul/mul_sizing.h"
#include "support/fatal.h"

namespace series {

void short_area(u64 available, u64 needed, const char* routine) {
    qm_insufficient_space_fail(available, needed, routine);
}

u64 workspace_bytes(const qm_MULv3_multiplier& M) {
    u64 tb, sb;
    qm_MULv3_sizes_c64(&M, &tb, &sb);
    return 2 * tb + sb;
}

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

int gfp_shared_pair(qm_MUL_tables* tables, void* scratch, u64 bytes, u64 threads,
                    const char* routine, const qob_cdi_GFP& X, const qob_cdi_GFP& Y1,
                    qob_cdi_GFP& D1, u64 k1, const qob_cdi_GFP& Y2, qob_cdi_GFP& D2, u64 k2) {
    const u64 kx = std::max(k1, k2);
    gfp_workspace A(tables, scratch, cut(X, kx) + cut(Y1, k1), threads);
    gfp_workspace B(tables, scratch, cut(X, k2) + cut(Y2, k2), threads);
    auto product = [&](qop_cdi_GFP_transform& ws, const qob_cdi_GFP& Y, qob_cdi_GFP& D, u64 k,
                       qob_cdi_GFP::Transform& TX) {
        qob_cdi_GFP::Transform TY = forward(tables, ws, ws.A, Y, k);
        return D.set_inverse_fmul_top(tables, ws.scratch, TY, TX, k);
    };
    if (qm_MULv3_same_params(&A.multiplier, &B.multiplier)) {
        gfp_workspace& W = cut(X, kx) + cut(Y1, k1) < cut(X, k2) + cut(Y2, k2) ? B : A;
        fit_workspace(W.multiplier, bytes, routine);
        qob_cdi_GFP::Transform TX = forward(tables, W, W.B, X, k2);
        if (int rc = product(W, Y1, D1, k1, TX)) return rc;
        return product(W, Y2, D2, k2, TX);
    }
    fit_workspace(A.multiplier, bytes, routine);
    qob_cdi_GFP::Transform TX = forward(tables, A, A.B, X, k1);
    if (int rc = product(A, Y1, D1, k1, TX)) return rc;
    fit_workspace(B.multiplier, bytes, routine);
    TX = forward(tables, B, B.B, X, k2);
    return product(B, Y2, D2, k2, TX);
}

} // namespace series
