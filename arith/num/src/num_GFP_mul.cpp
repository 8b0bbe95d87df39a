// Floating numbers: products cut to a working precision, forward transforms
// of their top words, and products of transforms with wrap-around.
//
// Wrap-around: a transform product of L words in a multiplier of cap < L
// words comes back with its top wrap = L - cap words folded onto its bottom.
// Of the cap words, the folded ones and the slack word above them
// (qm_MUL_wrap_slack_words) are not the true product's: the fold borrows into
// that word, and a floating-point engine rounds a negative folded coefficient
// to a value near 2^52 whose carry reaches it. The words kept are
// [wrap + slack, L - wrap) relative to the product's bottom; they are within
// one unit of the true product's words either way (the window contract's
// wrap-around form, arith/mul_params.h). A product that fits the multiplier
// is exact or one unit short in its lowest kept word.
#include <atomic>
#include <cstring>

#include "arith/hash.h"
#include "arith/karatsuba.h"
#include "arith_mul/mul_frontend.h"
#include "arith_num/num_GFP.h"
#include "arith_num/internal/mul_status.h"
#include "arith_num/internal/num_contract.h"
#include "arith_num/internal/num_basecase.h"
#include "arith_num/internal/product_hook.h"
#include "support/thread_profile.h"
#include "support/console.h"
#include "support/fatal.h"

namespace {

[[noreturn]] void truncated_range(i64 ie, i64 te, const char* text) {
    qm_print("ie = ");
    qm_print_i64(ie);
    qm_print("\n");
    qm_print("te = ");
    qm_print_i64(te);
    qm_print("\n");
    qm_fatal(text);
}

i64 as_i64(u64 x) {
    return static_cast<i64>(x);
}

} // namespace

void qob_cdi_GFP::set_sqr(qm_MUL_tables* tables, void* scratch, const qob_cdi_GFP& A, u64 p,
                          u64 threads) {
    QM_ASSERT(qm_num_in_allocation(A));
    if (A.L == 0) return set_zero();
    u64 full = 2 * A.L;
    u64 keep = full < p + 2 ? full : p + 2;
    if (keep > AL) qm_GFP_short_allocation(AL, keep);
    u64 drop = full - keep;
    i64 e = as_i64(drop) + 2 * A.exp;
    if (drop == 0 && A.L <= qm_num_basecase_sqr_max_words) {
        qmb_MULB_c64i_sqrB(base, A.words, A.L);
    } else {
        qm_mul_checked([&] {
            return qm_c64i_sqr_slice(tables, base, drop, full, A.words, A.L, scratch, threads);
        });
    }
    words = base;
    sign = 1;
    exp = e;
    L = keep - (words[keep - 1] == 0);
}

void qob_cdi_GFP::set_mul(qm_MUL_tables* tables, void* scratch, const qob_cdi_GFP& A,
                          const qob_cdi_GFP& B, u64 p, u64 threads) {
    QM_ASSERT(qm_num_in_allocation(A) && qm_num_in_allocation(B));
    if (A.L == 0 || B.L == 0) return set_zero();
    u64 full = A.L + B.L;
    u64 keep = full < p + 2 ? full : p + 2;
    if (keep > AL) qm_GFP_short_allocation(AL, keep);
    u64 drop = full - keep;
    i64 e = as_i64(drop) + A.exp + B.exp;
    u32 s = A.sign == B.sign;
    if (drop == 0 && full < qm_num_basecase_mul_limit) {
        qmb_MULB_c64i_mulB(base, A.words, A.L, B.words, B.L);
    } else {
        qm_mul_checked([&] {
            return qm_c64i_mul_slice(tables, base, drop, full, A.words, A.L, B.words, B.L, scratch,
                                     threads);
        });
    }
    words = base;
    sign = s;
    exp = e;
    L = keep - (words[keep - 1] == 0);
}

qob_cdi_GFP::Transform::Transform(const qob_cdi_GFP& A, qm_MUL_tables* tables, void* scratch,
                                  qm_MULv3_multiplier* M, void* buffer, u64 p) {
    QM_ASSERT(qm_num_in_allocation(A));
    u64 k = A.L < p + 2 ? A.L : p + 2;
    if (M->product_bits / 64 < k) qm_invalid_parameters_fail();
    u64 dropped = A.L - k;
    data = buffer;
    multiplier = M;
    exp = A.exp + as_i64(dropped);
    L = k;
    mag = exp + as_i64(k);
    sign = A.sign;
    qm_MULv3_forward_c64(M, buffer, A.words + dropped, k, scratch);
}

void qob_cdi_GFP::Transform::copy(const Transform& T, void* buffer) {
    qm_profile_region region("op transform copy");
    *this = T;
    data = buffer;
    u64 tb, sb;
    qm_MULv3_sizes_c64(T.multiplier, &tb, &sb);
    std::memcpy(buffer, T.data, tb);
}

namespace {

std::atomic<num::product_hook> g_product_hook{nullptr};

} // namespace

void num::set_product_hook(product_hook hook) {
    g_product_hook.store(hook);
}

int num::run_product_hook(u64* words, u64 length) {
    product_hook hook = g_product_hook.load(std::memory_order_relaxed);
    return hook ? hook(words, length) : 0;
}

namespace {

// The common part of the wrap-around square and product: L product words
// starting at position e, in the multiplier M; writes the kept window.
int inverse_window(qob_cdi_GFP& r, const qm_MULv3_multiplier* M, u64 L, i64 e, i64 te, u64 p,
                   bool square, const char* range_text, void* TA, const void* TB, void* scratch) {
    u64 cap = M->product_bits / 64;
    u64 wrap = L >= cap ? L - cap : 0;
    u64 unsafe = wrap ? wrap + qm_MUL_wrap_slack_words : 0; // words not of the true product
    i64 ie = e + as_i64(L - wrap);
    if (te > ie && (square || wrap > 0)) truncated_range(ie, te, range_text);
    i64 lo = e + as_i64(unsafe);
    if (te <= lo) {
        r.set_zero();
        return 0;
    }
    i64 want = te - as_i64(p + 2);
    if (want > lo) lo = want;
    i64 hi = te < ie ? te : ie;
    if (lo >= hi) { // te lies more than p + 2 words above an unwrapped product
        r.set_zero();
        return 0;
    }
    u64 length = static_cast<u64>(hi - lo);
    if (length > r.AL) qm_GFP_short_allocation(r.AL, length);
    r.words = r.base;
    u64 wlo = static_cast<u64>(lo - e), whi = static_cast<u64>(hi - e);
    int status = square ? qm_MULv3_sqr_c64(M, TA, r.words, wlo, whi, scratch)
                        : qm_MULv3_mul_c64(M, TA, TB, r.words, wlo, whi, scratch);
    if (!status) status = num::run_product_hook(r.words, length);
    if (status) return status;
    r.exp = lo;
    r.L = length;
    return 0;
}

} // namespace

int qob_cdi_GFP::set_inverse_fsqr(qm_MUL_tables* tables, void* scratch, Transform& T, i64 te,
                                  u64 p) {
    int status = inverse_window(*this, T.multiplier, 2 * T.L, 2 * T.exp, te, p, true,
                                "qob_cdi_GFP::set_inverse_fsqr(): Truncated Range\n\n", T.data,
                                nullptr, scratch);
    if (status || L == 0) return status;
    sign = 1;
    trim_top_zeros();
    return 0;
}

int qob_cdi_GFP::set_inverse_fsqr_top(qm_MUL_tables* tables, void* scratch, Transform& T, u64 p) {
    return set_inverse_fsqr(tables, scratch, T, 2 * T.mag, p);
}

int qob_cdi_GFP::set_inverse_fmul(qm_MUL_tables* tables, void* scratch, Transform& TA,
                                  const Transform& TB, i64 te, u64 p) {
    if (!qm_MULv3_same_params(TA.multiplier, TB.multiplier))
        qm_fatal("qob_cdi_GFP::set_inverse_fmul(): Mismatching Transform Parameters");
    u32 s = TA.sign == TB.sign;
    int status = inverse_window(*this, TA.multiplier, TA.L + TB.L, TA.exp + TB.exp, te, p, false,
                                "qob_cdi_GFP::set_inverse_fmul(): Truncated Range\n\n", TA.data,
                                TB.data, scratch);
    if (status || L == 0) return status;
    sign = s;
    trim_top_zeros();
    return 0;
}

int qob_cdi_GFP::set_inverse_fmul_top(qm_MUL_tables* tables, void* scratch, Transform& TA,
                                      const Transform& TB, u64 p) {
    return set_inverse_fmul(tables, scratch, TA, TB, TA.mag + TB.mag, p);
}

qop_cdi_GFP_transform::qop_cdi_GFP_transform(qm_MUL_tables* tables, void* buffer, u64 p,
                                             u64 threads) {
    qm_MULv3_select_c64(&multiplier, p + 6, threads, tables);
    u64 tb, sb;
    qm_MULv3_sizes_c64(&multiplier, &tb, &sb);
    A = buffer;
    B = static_cast<unsigned char*>(buffer) + tb;
    scratch = static_cast<unsigned char*>(B) + tb;
}
