// The parts that every Newton routine shares: precision halving, the space
// checks, the isolation and test of the residual, and the step itself.
//
// A step at precision p starts from r, the result at precision h, and a
// product P that is close to 1 (r X, or r^2 x). The residual eps = |P - 1| is
// isolated in place from P's words below a position `top` (0 for the _E
// routines, whose P holds the integer word; te for the _B routines, whose
// wrap-around products hold only the words below te):
//
//   over-estimate,  P = 1.0000 xxxx   eps = the words below top
//   under-estimate, P = 0.FFFF yyyy   eps = 1 - P: the all-ones words at the
//                                     top dropped, the rest complemented
//
// The step is then R = r -/+ r eps at precision p.
#pragma once
#include "arith_num/num_GFP.h"
#include "support/status.h"

namespace num {

// The failure texts of one Newton routine.
struct newton_texts {
    const char* short_AL;
    const char* short_PL;
    const char* under;
    const char* over;
    const char* other;
};

enum class residual { over, under };

// Half precision of a step at p: 0 at p = 1, 1 at p = 2, else floor((p + 1) / 2).
u64 newton_half(u64 p);
// Words of temporary A (r, the result at h) and B (the correction) at p:
// h + 3 and h + 2, except 2 and 3 at p = 1.
u64 newton_temp_a(u64 p);
u64 newton_temp_b(u64 p);
// Precision of the correction r eps: h, but 1 at p = 1.
u64 newton_correction_precision(u64 p);

// The two allocation stops of a step at p: R.AL < p + 3, and PL below the
// temporaries of the level.
void newton_check_space(const qob_cdi_GFP& R, u64 p, u64 PL, const newton_texts& t);

// eps = P - 1: the words below top, top zeros dropped. P must lie below top
// + 1 with the word at top (if any) being 1.
void newton_isolate_over(qob_cdi_GFP& P, i64 top);
// eps = 1 - P for 0 < P < 2^(64 top), P's top word at top - 1. P's own buffer
// receives eps (it has at least one word).
void newton_isolate_under(qob_cdi_GFP& P, i64 top);

// Isolates eps from P = r X (or r^2 x) formed whole, integer word included:
// the word at position 0 is 1 (over-estimate) or P lies below 1 with its top
// word at position -1 (under-estimate). Anything else, or a residual above
// position 2 - h, is reported and gives false. eps replaces P; a zero eps
// means P was exactly 1.
bool newton_residual_E(qob_cdi_GFP& P, u64 h, const newton_texts& t, residual* kind);
// The same for P holding only the words below te (a non-zero P): the word at
// te - 1 is 0 (over-estimate) or all ones (under-estimate).
bool newton_residual_B(qob_cdi_GFP& P, i64 te, u64 h, const newton_texts& t, residual* kind);

// The position test: a non-zero eps above position 2 - h means r was not
// right to about h - 2 words. Reports it in red and returns false.
bool newton_residual_ok(const qob_cdi_GFP& eps, u64 h, residual kind, const newton_texts& t);
// Reports a product whose deciding word is none of the expected ones.
void newton_report_other(const char* text, u64 word);

// R = r - C (over) or r + C (under) at precision p; then, when R holds more
// than p words, one unit is added to its lowest word (the carry rippling up).
void newton_finish(qob_cdi_GFP& R, const qob_cdi_GFP& r, const qob_cdi_GFP& C, residual kind,
                   u64 p);

// Decimal digits of `words` words, for the status line.
i64 newton_digits(u64 words);

// The rest of an _E step at p >= 1, once R holds the result at h:
// r := R's top h + 2 words (temporary A), P := product(P, r) ~ 1 into R,
// eps from P, then R := r -/+ r eps (eps halved for the root). A P of
// exactly 1 leaves R = r. Returns 0, or 2 after a reported failure.
template <class Product>
int newton_E_step(qm_MUL_tables* tables, void* scratch, qob_cdi_GFP* R, u64 p, u64* temp,
                  const newton_texts& t, bool halve, Product product) {
    const u64 h = newton_half(p);
    qob_cdi_GFP r, C;
    r.set_buffer(temp, newton_temp_a(p));
    C.set_buffer(temp + newton_temp_a(p), newton_temp_b(p));
    r.set_truncated(*R, h);
    product(*R, r);
    residual kind;
    if (!newton_residual_E(*R, h, t, &kind)) return 2;
    if (R->L == 0) { // exactly 1: r is the result
        R->set_truncated(r, p);
        return 0;
    }
    if (halve) R->mul_pow2(-1);
    C.set_mul(tables, scratch, r, *R, newton_correction_precision(p), 1);
    newton_finish(*R, r, C, kind, p);
    return 0;
}

// The start of a _B step at p: r (h + 3 words) and C (h + 2) at the start
// of temp, r := the result at h by below(r, R.base, R.AL) (the level below
// takes R's allocation as its temporaries) with "0" on the status line
// meanwhile, then r cut to its top h + 2 words. False when the level below
// failed.
template <class Below>
bool newton_B_level(const qob_cdi_GFP& R, u64 h, u64* temp, qob_cdi_GFP& r, qob_cdi_GFP& C,
                    qm_status* status, Below below) {
    r.set_buffer(temp, h + 3);
    C.set_buffer(temp + h + 3, h + 2);
    {
        qm_status_scope level(status);
        level.append_text("0", 'G', 0);
        if (below(r, R.base, R.AL)) return false;
    }
    r.truncate(h);
    return true;
}

// The correction of a _B step: shows " - U1M - " or " - O1M - " with the
// digits of h, halves eps (in R) for the root, transforms its top h + 2
// words into `buffer` of the workspace, forms C = r eps from r's transform
// tr and finishes R. Returns the product's status (0 on success).
int newton_B_correction(qm_MUL_tables* tables, qop_cdi_GFP_transform& ws, void* buffer,
                        qob_cdi_GFP& R, const qob_cdi_GFP& r, const qob_cdi_GFP::Transform& tr,
                        qob_cdi_GFP& C, residual kind, u64 h, u64 p, bool halve, qm_status* status);

} // namespace num
