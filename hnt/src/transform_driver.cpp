// Whole HNT transforms: operand words to transform array, and transform
// array to a window of product words, plus the block-range entries.
//
// Forward: one outer pass over the columns of d = qm_HNT_split_depth(s, E)
// levels, which loads the operand pieces, then the plain transforms of the
// 2^d rows. Inverse: the plain inverse of the four rows of s - 2 levels,
// then one outer pass of two levels, which scales, checks and stores the
// points. The outer inverse pass stores the first column of every range
// that a thread runs without its predecessor's carried part; the runs'
// boundaries are closed afterwards by qm_HNT_add_pieces.
#include "hnt/internal/block.h"
#include "hnt/internal/element.h"
#include "hnt/internal/passes.h"
#include "hnt/internal/pointwise.h"
#include "hnt/internal/radix.h"
#include "hnt/internal/transform.h"
#include "support/fatal.h"
#include "support/thread.h"
#include "support/thread_profile.h"

namespace {

// The limits of the address space and of the twiddle set.
void check_params(u64 E, u64 stride, u32 s) {
    if (stride < E + 1 || s == 0) qm_invalid_parameters_fail();
    if (s >= 64 || stride > (~(u64)0 >> s))
        qm_limit_exceeded_fail(
            L"Architectural Limit Exceeded: ", L"Hybrid Number-Theoretic Transform",
            L"The transform parameters is over the limit that can be represented\n"
            L"under the current address space.");
    if (((128 * E) & (((u64)1 << s) - 1)) != 0) qm_invalid_parameters_fail();
}

// The contract of the whole transforms beyond what check_params stops on: E
// valid, pieces of 1 to E-1 words, and the array, the scratch of 2^min(t, s)
// threads and the outside words (operand or output window) apart.
inline bool arrays_apart(const u32* outside, u64 words, u64 P, const u32* T, u64 E, u64 stride,
                         u32 s, const u32* scratch, u32 t) {
    const u64 array = stride << s, spare = (2 * E + 2) << (t < s ? t : s);
    return hnt::valid_size(E) && stride >= E + 1 && P >= 1 && P < E &&
           !QM_OVERLAP(T, array, outside, words) && !QM_OVERLAP(scratch, spare, T, array) &&
           !QM_OVERLAP(scratch, spare, outside, words);
}

// s <= qm_HNT_whole_levels: the inverse of the whole array, then the stores.
static_assert(qm_HNT_whole_levels == 4, "the whole-array kernels below reach 16 points");
u32 inverse_to_output(const qm_HNT_output_ctx* o, u32* T, u64 E, u64 stride, u32 s, u32* scratch) {
    u32* T1 = T + stride;
    switch (s) {
    case 1:
        qm_HNT_butterfly(T, T1, E);
        break;
    case 2: {
        u32* T2 = T + 2 * stride;
        u32* T3 = T + 3 * stride;
        qm_HNT_butterfly(T, T1, E);
        qm_HNT_butterfly_to(T2, T3, E, scratch);
        qm_HNT_butterfly(T, T2, E);
        qm_HNT_butterfly_inv_words(T1, scratch, E, E / 2, T3);
        break;
    }
    case 3:
        qm_HNT_inverse8(T, E, stride, scratch);
        break;
    default:
        if (E % 8 == 0) {
            qm_HNT_inverse16(T, E, stride, scratch);
            break;
        }
        // Two 8-point output columns: points 0, 2, ... unchained, 1, 3, ...
        // chained to them; the seven boundaries between the eight runs of two
        // points are added afterwards.
        for (u64 i = 0; i < 8; ++i)
            qm_HNT_inverse_small(T + 2 * i * stride, E, stride, 1, scratch);
        u32 r = qm_HNT_inverse_store8(o, 0, 2, 0, T, E, 2 * stride, scratch);
        r |= qm_HNT_inverse_store8_twiddled(o, 1, 2, 1, T1, E, 2 * stride, qm_HNT_step(E, 4),
                                            scratch);
        qm_HNT_add_pieces(o, T, 3);
        return r;
    }
    u32 r = 0;
    for (u64 k = 0; k < ((u64)1 << s); ++k)
        r |= qm_HNT_store_point(o, T + k * stride, k, k == 0 ? 0 : stride, scratch);
    return r;
}

} // namespace

void qm_HNT_forward(const u32* src, u64 length, u64 P, u32* T, u64 E, u64 stride, u32 s,
                    u32* scratch, u32 t) {
    const qm_HNT_input_ctx in{src, length, P, s, E};
    if (s <= qm_HNT_whole_levels) check_params(E, stride, s);
    QM_ASSERT(length <= (P << s) && arrays_apart(src, length, P, T, E, stride, s, scratch, t));
    if (s <= qm_HNT_whole_levels) {
        qm_HNT_forward_load_small(&in, 0, 1, T, E, stride, s, scratch);
        return;
    }
    if (t > s) t = s;
    const u32 d = qm_HNT_split_depth(s, E);
    const u64 cols = (u64)1 << (s - d);
    qm_profile_region columns("hnt fwd columns");
    if (t > 0) {
        qm_HNT_column_range R{&in, T, E, stride, s, d, scratch, 0, cols, t, 0};
        qm_thread self;
        self.param = &R;
        qm_HNT_forward_load_columns(&self);
    } else {
        const u64 m = (32 * E) >> (s - 2);
        for (u64 c = 0; c < cols; ++c)
            qm_HNT_forward_load_block(&in, c, cols, T + c * stride, E, stride * cols, d, c * m,
                                      scratch);
    }
    qm_profile_region rows("hnt fwd rows");
    qm_HNT_forward_rows(T, E, stride, s - d, scratch, (u64)1 << d, t);
}

namespace {

// The inverse with or without the pointwise pass it takes over.
u32 inverse(u32* out, u64 hi, u64 lo, u64 P, u32* T, u64 E, u64 stride, u32 s, u32* scratch, u32 t,
            const qm_HNT_pointwise_fusion* pw) {
    // The word below a window that starts above 0 is produced and dropped,
    // so that the window is exact or one unit short in its lowest word.
    u32 below = 0;
    const qm_HNT_output_ctx o{out, hi, lo, P, s, E, stride, &below};
    if (s <= qm_HNT_whole_levels) check_params(E, stride, s);
    QM_ASSERT(lo <= hi && arrays_apart(out, hi - lo, P, T, E, stride, s, scratch, t));
    if (s <= qm_HNT_whole_levels) {
        // One kernel over the whole array: the products first.
        if (pw)
            qm_HNT_pointwise_serial(T, pw->B, E, stride, (u64)1 << s,
                                    reinterpret_cast<u32*>(pw->scratch), pw->ctx);
        return inverse_to_output(&o, T, E, stride, s, scratch);
    }
    if (t > s) t = s;
    {
        qm_profile_region rows(pw ? "hnt inv rows+pointwise" : "hnt inv rows");
        if (pw)
            qm_HNT_inverse_rows_fused(T, E, stride, s - 2, scratch, 4, t, pw);
        else
            qm_HNT_inverse_rows(T, E, stride, s - 2, scratch, 4, t);
    }
    const u64 cols = (u64)1 << (s - 2);
    if (t > 0) {
        qm_HNT_column_range R{&o, T, E, stride, s, 2, scratch, 0, cols, t, 0};
        qm_thread self;
        self.param = &R;
        {
            qm_profile_region store("hnt inv store");
            qm_HNT_inverse_store_columns(&self);
        }
        qm_profile_region add("hnt add pieces");
        qm_HNT_add_pieces(&o, T, 2 + qm_HNT_column_halvings(cols, E, 2, t));
        return R.result;
    }
    const u64 m = (32 * E) >> (s - 2);
    u32 r = qm_HNT_inverse_store_small(&o, 0, cols, 0, T, E, stride * cols, 2, scratch);
    for (u64 c = 1; c < cols; ++c)
        r |= qm_HNT_inverse_store_block(&o, c, cols, 1, T + c * stride, E, stride * cols, 2, c * m,
                                        scratch);
    qm_HNT_add_pieces(&o, T, 2);
    return r;
}

} // namespace

u32 qm_HNT_inverse(u32* out, u64 hi, u64 lo, u64 P, u32* T, u64 E, u64 stride, u32 s, u32* scratch,
                   u32 t) {
    return inverse(out, hi, lo, P, T, E, stride, s, scratch, t, nullptr);
}

u32 qm_HNT_inverse_fused(u32* out, u64 hi, u64 lo, u64 P, u32* T, u64 E, u64 stride, u32 s,
                         u32* scratch, u32 t, const qm_HNT_pointwise_fusion* pw) {
    QM_ASSERT(pw != nullptr && pw->ctx->E == E && QM_ALIGNED(pw->scratch, 16));
    QM_ASSERT(!QM_OVERLAP(pw->scratch, pw->slice << (t < s ? t : s), T, stride << s) &&
              !QM_OVERLAP(pw->scratch, pw->slice << (t < s ? t : s), scratch,
                          (2 * E + 2) << (t < s ? t : s)));
    QM_ASSERT(pw->B == nullptr || !QM_OVERLAP(pw->B, stride << s, T, stride << s));
    return inverse(out, hi, lo, P, T, E, stride, s, scratch, t, pw);
}

void qm_HNT_forward_blocks(u32* T, u64 E, u64 stride, u32 L, u32* scratch, u64 count, u32 t) {
    check_params(E, stride, L);
    if (count == 0) qm_invalid_parameters_fail();
    qm_HNT_forward_rows(T, E, stride, L, scratch, count, t);
}

void qm_HNT_inverse_blocks(u32* T, u64 E, u64 stride, u32 L, u32* scratch, u64 count, u32 t) {
    check_params(E, stride, L);
    if (count == 0) qm_invalid_parameters_fail();
    qm_HNT_inverse_rows(T, E, stride, L, scratch, count, t);
}
