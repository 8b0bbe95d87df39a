// Parts shared by the Newton routines: halving, space checks, residuals and
// the step.
#include "arith_num/internal/newton_step.h"

#include "arith_num/internal/mul_status.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/status.h"

namespace num {

u64 newton_half(u64 p) {
    if (p <= 2) return p - 1;
    return (p + 1) / 2;
}

u64 newton_temp_a(u64 p) {
    return newton_half(p) + 2 + (p > 1);
}

u64 newton_temp_b(u64 p) {
    return newton_correction_precision(p) + 2;
}

u64 newton_correction_precision(u64 p) {
    return p == 1 ? 1 : newton_half(p);
}

void newton_check_space(const qob_cdi_GFP& R, u64 p, u64 PL, const newton_texts& t) {
    if (R.AL < p + 3) {
        qm_print_u64(R.AL);
        qm_print("  ");
        qm_print_u64(p + 2);
        qm_print("\n");
        qm_fatal(t.short_AL);
    }
    u64 need = newton_temp_a(p) + newton_temp_b(p);
    if (PL < need) {
        qm_print_u64(PL);
        qm_print("  ");
        qm_print_u64(need);
        qm_print("\n");
        qm_fatal(t.short_PL);
    }
}

void newton_isolate_over(qob_cdi_GFP& P, i64 top) {
    P.keep_below(top);
    P.trim_top_zeros();
}

void newton_isolate_under(qob_cdi_GFP& P, i64 top) {
    u64 n = static_cast<u64>(top - P.exp);
    while (n > 1 && P.words[n - 1] == ~u64(0))
        n--;
    // Two's complement within the n words: 1 - P = 2^(64 (exp + n)) - the rest.
    u64 carry = 1;
    for (u64 i = 0; i < n; ++i) {
        u64 w = ~P.words[i] + carry;
        carry = carry && w == 0;
        P.words[i] = w;
    }
    P.L = n;
    P.sign = 1;
    if (carry) {
        // The rest was zero: P = 1 - 2^(64 (exp + n)) exactly, so eps is one
        // unit at position exp + n (not the zero that the complement leaves).
        P.words[0] = 1;
        P.exp += static_cast<i64>(n);
        P.L = 1;
        return;
    }
    P.trim_top_zeros();
}

bool newton_residual_ok(const qob_cdi_GFP& eps, u64 h, residual kind, const newton_texts& t) {
    if (eps.L == 0 || eps.mag() <= 2 - static_cast<i64>(h)) return true;
    qm_color_red(true);
    qm_print_i64(eps.mag());
    qm_print("  ");
    qm_print_i64(-static_cast<i64>(h));
    qm_color_default();
    qm_print_error(kind == residual::under ? t.under : t.over);
    return false;
}

bool newton_residual_E(qob_cdi_GFP& P, u64 h, const newton_texts& t, residual* kind) {
    const i64 m = P.mag();
    if (P.L == 0 || m > 1 || m < 0) {
        // Zero, or off by a whole word or more: no integer word of 0 or 1 and
        // no fraction of all ones under it.
        newton_report_other(t.other, P.L ? P.words[P.L - 1] : 0);
        return false;
    }
    if (m == 1) {
        u64 w = P.word_at(0);
        if (w != 1) {
            newton_report_other(t.other, w);
            return false;
        }
        *kind = residual::over;
        newton_isolate_over(P, 0);
    } else {
        *kind = residual::under;
        newton_isolate_under(P, 0);
    }
    return newton_residual_ok(P, h, *kind, t);
}

bool newton_residual_B(qob_cdi_GFP& P, i64 te, u64 h, const newton_texts& t, residual* kind) {
    u64 w = P.word_at(te - 1);
    if (w == ~u64(0)) {
        *kind = residual::under;
        newton_isolate_under(P, te);
    } else if (w == 0) {
        *kind = residual::over;
        newton_isolate_over(P, te);
    } else {
        newton_report_other(t.other, w);
        return false;
    }
    return newton_residual_ok(P, h, *kind, t);
}

void newton_report_other(const char* text, u64 word) {
    qm_print_error(text);
    qm_print("top = ");
    qm_print_u64(word);
    qm_print("\n\n");
}

void newton_finish(qob_cdi_GFP& R, const qob_cdi_GFP& r, const qob_cdi_GFP& C, residual kind,
                   u64 p) {
    if (kind == residual::over)
        R.set_sub(r, C, p + 1);
    else
        R.set_add(r, C, p + 1);
    if (R.L <= p) return;
    // One unit up: the sum's cut has dropped the low positions, so the result
    // would otherwise always lean low.
    u64 i = 0;
    while (i < R.L && ++R.words[i] == 0)
        i++;
    if (i == R.L) {
        if (static_cast<u64>(R.words - R.base) + R.L >= R.AL)
            qm_GFP_short_allocation(R.AL, R.L + 1);
        R.words[R.L++] = 1;
    }
}

int newton_B_correction(qm_MUL_tables* tables, qop_cdi_GFP_transform& ws, void* buffer,
                        qob_cdi_GFP& R, const qob_cdi_GFP& r, const qob_cdi_GFP::Transform& tr,
                        qob_cdi_GFP& C, residual kind, u64 h, u64 p, bool halve,
                        qm_status* status) {
    qm_status_scope step(status);
    step.append_text(kind == residual::under ? " - U1M - " : " - O1M - ", 'T', 0);
    step.append_count(newton_digits(h), 'Y', 1);
    if (halve) R.mul_pow2(-1);
    qob_cdi_GFP::Transform teps(R, tables, ws.scratch, &ws.multiplier, buffer, h);
    if (int st = C.set_inverse_fmul(tables, ws.scratch, teps, tr, teps.mag + tr.mag, h)) return st;
    newton_finish(R, r, C, kind, p);
    return 0;
}

i64 newton_digits(u64 words) {
    return static_cast<i64>(static_cast<double>(words) * 19.265919722494797 + 1.0);
}

} // namespace num
