// Products of swap-file numbers: direct products through the disk
// multiplication, and forward transforms kept in swap files of their own and
// combined pointwise into wrap-around products.
//
// Wrap-around. The transforms of one forward object (selected for n + 6
// words) hold a cyclic product of at least clen = n + 6 words. A product of
// N = TA.L + TB.L words longer than that comes back with its top
// w = N - clen words folded onto its bottom ones; of the words counted from
// the product's bottom E,
//
//     [0, w)            folded: not the product's
//     w                 the slack word above the fold (the fold's carry or
//                       borrow reaches it, qm_MUL_wrap_slack_words)
//     [w + slack, N - w)   kept: within one unit of the product's words
//     [N - w, N)        beyond the cyclic length: never formed
//
// A caller asks for the words below an index te, at most p + 2 of them; te
// above N - w is the truncated-range stop, te at or below the kept bottom
// gives zero. The engine's own cyclic length may exceed clen; the fold then
// lands lower and the kept words stay the product's.
#include <utility>

#include "arith_mul/mul_disk.h"
#include "arith_num/internal/mul_status.h"
#include "arith_num/internal/swap_number.h"
#include "arith_num/num_GFP_swap.h"
#include "support/console.h"
#include "support/fatal.h"

namespace {

i64 as_i64(u64 x) {
    return static_cast<i64>(x);
}

// Words a forward object's transforms are built for beyond the words asked
// for: the inverses keep up to p + 2 words of operands cut to p + 2 words,
// with room for the wrap's slack.
constexpr u64 forward_margin_words = 6;

const qmf_MULv3_tp& engine(const qof_cdi_GFP_forward* F) {
    return *F->multiplier.tp;
}

qz_swap_context* context_of(const qof_cdi_GFP::Transform& T) {
    return T.forward->context;
}

// The kept words [b, t) of a wrap-around product of N words from index E in
// a cyclic length c, below te and at most p + 2 of them; false for zero.
// When te lies above the words the cyclic product holds, print_operands()
// and the range are printed and the program stops with `stop`.
struct kept_window {
    i64 b = 0, t = 0;
};
template <class Print>
bool window_below(i64 E, u64 N, u64 c, i64 te, u64 p, Print print_operands, const char* stop,
                  kept_window* k) {
    const u64 w = N > c ? N - c : 0;
    const i64 ie = E + as_i64(N - w);
    if (te > ie) {
        print_operands();
        qm_print("clen = ");
        qm_print_u64(c);
        qm_print("\nie   = ");
        qm_print_i64(ie);
        qm_print("\nte   = ");
        qm_print_i64(te);
        qm_print("\n");
        qm_fatal(stop);
    }
    const i64 lo = E + as_i64(w ? w + qm_MUL_wrap_slack_words : 0);
    if (te <= lo) return false;
    k->t = te < ie ? te : ie;
    const i64 want = te - as_i64(p + 2);
    k->b = want > lo ? want : lo;
    return true;
}

// Prints "<label>" and a word count on a line.
void print_count(const char* label, u64 n) {
    qm_print(label);
    qm_print_u64(n);
    qm_print("\n");
}

// A result of m words from index b in a new file of m + 2 words.
qof_cdi_GFP_RAII inverse_result(qz_swap_context* ctx, const wchar_t* name, const kept_window& k) {
    qof_cdi_GFP_RAII out;
    const u64 m = static_cast<u64>(k.t - k.b);
    num::swap_create(out, ctx->device, name, m + 2);
    out.exp = k.b;
    out.L = m;
    return out;
}

// A scratch transform file, destroyed when the holder ends.
struct scratch_transform {
    qm_SFP_sf* f;
    scratch_transform(qm_SFP_sfd* device, u64 bytes)
        : f(qm_sfd_create_file(device, bytes, nullptr).file) {}
    ~scratch_transform() { qm_sf_destroy(f, 0); }
    scratch_transform(const scratch_transform&) = delete;
    scratch_transform& operator=(const scratch_transform&) = delete;
};

} // namespace

qof_cdi_GFP_forward::qof_cdi_GFP_forward(qz_swap_context* ctx, u64 n)
    : context(ctx), clen(n + forward_margin_words) {
    qmf_MULv3_select_c64(&multiplier, clen, ctx->buffer_bytes, qm_sfd_get_min_io(ctx->device),
                         ctx->threads, ctx->tables);
}

qof_cdi_GFP::Transform::Transform(const qof_cdi_GFP& A, qof_cdi_GFP_forward& F, const wchar_t* name,
                                  u64 p)
    : forward(&F), sign(A.sign), mag(A.mag()) {
    u64 n = A.L;
    if (p != 0 && n > p + 2) n = p + 2;
    if (n > F.clen) qm_invalid_parameters_fail();
    const u64 skip = A.L - n;
    exp = A.exp + as_i64(skip);
    L = n;
    qz_swap_context* ctx = F.context;
    alloc_file = qm_sfd_create_file(ctx->device, engine(&F).file_bytes, name).file;
    alloc_offset = 0;
    if (L == 0) return; // a zero operand: its products are zero, formed without the engine
    try {
        engine(&F).forward_c64(alloc_file, 0, A.data_file, A.data_offset + 8 * skip, L, ctx->buffer,
                               ctx->buffer_bytes, ctx->status);
    } catch (...) {
        release();
        throw;
    }
}

qof_cdi_GFP::Transform::Transform(Transform&& o) noexcept
    : alloc_file(std::exchange(o.alloc_file, nullptr)), alloc_offset(o.alloc_offset),
      forward(o.forward), exp(o.exp), L(o.L), sign(o.sign), mag(o.mag) {}

qof_cdi_GFP::Transform& qof_cdi_GFP::Transform::operator=(Transform&& o) {
    if (this == &o) return *this;
    release();
    alloc_file = std::exchange(o.alloc_file, nullptr);
    alloc_offset = o.alloc_offset;
    forward = o.forward;
    exp = o.exp;
    L = o.L;
    sign = o.sign;
    mag = o.mag;
    return *this;
}

qof_cdi_GFP::Transform::~Transform() {
    try {
        release();
    } catch (...) {
        // A destructor that throws would end the program; the file is lost
        // to the device's clean-up of the swap folders instead.
    }
}

void qof_cdi_GFP::Transform::release() {
    qm_sf_destroy(std::exchange(alloc_file, nullptr), alloc_offset);
}

qof_cdi_GFP_RAII qof_cdi_GFP::Transform::inverse_fsqr(Transform& T, const wchar_t* name, bool keep,
                                                      i64 te, u64 p) {
    qz_swap_context* ctx = context_of(T);
    kept_window k;
    if (T.L == 0 ||
        !window_below(
            2 * T.exp, 2 * T.L, T.forward->clen, te, p, [&] { print_count("L    = ", T.L); },
            "qof_cdi_GFP::Transform::inverse_fsqr(): Truncated Range\n\n", &k)) {
        qof_cdi_GFP_RAII zero(ctx->device, name);
        if (!keep) T.release();
        return zero;
    }
    qof_cdi_GFP_RAII out = inverse_result(ctx, name, k);
    const i64 E = 2 * T.exp;
    const u64 lo = static_cast<u64>(k.b - E), hi = static_cast<u64>(k.t - E);
    const qmf_MULv3_tp& tp = engine(T.forward);
    if (keep) {
        scratch_transform S(ctx->device, tp.file_bytes);
        tp.sqr_inverse_c64(S.f, 0, T.alloc_file, T.alloc_offset, out.data_file, out.data_offset, lo,
                           hi, ctx->buffer, ctx->buffer_bytes, ctx->status);
    } else {
        tp.sqr_inverse_c64(T.alloc_file, T.alloc_offset, T.alloc_file, T.alloc_offset,
                           out.data_file, out.data_offset, lo, hi, ctx->buffer, ctx->buffer_bytes,
                           ctx->status);
        T.release();
    }
    out.trim_top_zeros(ctx->buffer, ctx->buffer_bytes);
    return out;
}

qof_cdi_GFP_RAII qof_cdi_GFP::Transform::inverse_fsqr_all(Transform& T, const wchar_t* name,
                                                          bool keep) {
    return inverse_fsqr(T, name, keep, 2 * T.mag, 2 * T.L);
}

qof_cdi_GFP_RAII qof_cdi_GFP::Transform::inverse_fsqr_top(Transform& T, const wchar_t* name,
                                                          bool keep, u64 p) {
    return inverse_fsqr(T, name, keep, 2 * T.mag, p);
}

qof_cdi_GFP_RAII qof_cdi_GFP::Transform::inverse_fmul(Transform& TA, const Transform& TB,
                                                      const wchar_t* name, i64 te, u64 p) {
    if (!qm_MULv3_tp_same_params(TA.forward->multiplier.tp, TB.forward->multiplier.tp))
        qm_fatal("qof_cdi_GFP::Transform::inverse_fmul(): Mismatching Transform Parameters");
    qz_swap_context* ctx = context_of(TA);
    kept_window k;
    if (TA.L == 0 || TB.L == 0 ||
        !window_below(
            TA.exp + TB.exp, TA.L + TB.L, TA.forward->clen, te, p,
            [&] {
                print_count("A.L  = ", TA.L);
                print_count("B.L  = ", TB.L);
            },
            "qof_cdi_GFP::Transform::inverse_fmul(): Truncated Range\n\n", &k)) {
        qof_cdi_GFP_RAII zero(ctx->device, name);
        TA.release();
        return zero;
    }
    qof_cdi_GFP_RAII out = inverse_result(ctx, name, k);
    out.sign = TA.sign == TB.sign;
    const i64 E = TA.exp + TB.exp;
    engine(TA.forward)
        .mul_inverse_c64(TA.alloc_file, TA.alloc_offset, TB.alloc_file, TB.alloc_offset, 0,
                         out.data_file, out.data_offset, static_cast<u64>(k.b - E),
                         static_cast<u64>(k.t - E), ctx->buffer, ctx->buffer_bytes, ctx->status);
    TA.release();
    out.trim_top_zeros(ctx->buffer, ctx->buffer_bytes);
    return out;
}

qof_cdi_GFP_RAII qof_cdi_GFP::Transform::inverse_fmul_all(Transform& TA, const Transform& TB,
                                                          const wchar_t* name) {
    return inverse_fmul(TA, TB, name, TA.mag + TB.mag, TA.L + TB.L);
}

qof_cdi_GFP_RAII qof_cdi_GFP::Transform::inverse_fmul_top(Transform& TA, const Transform& TB,
                                                          const wchar_t* name, u64 p) {
    return inverse_fmul(TA, TB, name, TA.mag + TB.mag, p);
}

namespace {

// The top n of the N product words, into a new file of n + 10 words, by the
// disk window product `slice`(output file, output offset, lo, hi); its top
// word dropped when it is zero.
template <class Slice>
qof_cdi_GFP_RAII direct_product(qz_swap_context* ctx, const wchar_t* name, u64 N, u64 p, i64 E,
                                u32 sign, Slice slice) {
    const u64 n = p != 0 && p + 2 < N ? p + 2 : N;
    const u64 lo = N - n;
    qof_cdi_GFP_RAII out;
    num::swap_create(out, ctx->device, name, n + 10);
    out.exp = E + as_i64(lo);
    out.sign = sign;
    qm_mul_checked([&] { return slice(out.data_file, out.data_offset, lo, N); });
    out.L = n;
    if (out.word_at(out.mag() - 1) == 0) out.L = n - 1;
    return out;
}

} // namespace

qof_cdi_GFP_RAII qof_cdi_GFP::sqr(const qof_cdi_GFP& A, qz_swap_context* ctx, const wchar_t* name,
                                  u64 p) {
    if (A.L == 0) return qof_cdi_GFP_RAII(ctx->device, name);
    return direct_product(
        ctx, name, 2 * A.L, p, 2 * A.exp, 1, [&](qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi) {
            return qmf_MULv3_sqr_slice_c64(ctx->device, ctx->tables, R, R_pos, lo, hi, A.data_file,
                                           A.data_offset, A.L, ctx->buffer, ctx->buffer_bytes,
                                           ctx->threads, ctx->status);
        });
}

qof_cdi_GFP_RAII qof_cdi_GFP::mul(const qof_cdi_GFP& A, qz_swap_context* ctx, const wchar_t* name,
                                  const qof_cdi_GFP& B, u64 p) {
    if (A.L == 0 || B.L == 0) return qof_cdi_GFP_RAII(ctx->device, name);
    return direct_product(ctx, name, A.L + B.L, p, A.exp + B.exp, A.sign == B.sign,
                          [&](qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi) {
                              return qmf_MULv3_mul_slice_c64(
                                  ctx->device, ctx->tables, R, R_pos, lo, hi, A.data_file,
                                  A.data_offset, A.L, B.data_file, B.data_offset, B.L, ctx->buffer,
                                  ctx->buffer_bytes, ctx->threads, ctx->status);
                          });
}
