// The outer passes over the whole transform array: forward columns that
// load their operand pieces as they go, inverse columns that store their
// product points as they go, and the two thread entries that halve a range
// of columns onto threads.
//
// Each column function is the block transform of its level count with the
// loads fused into its first stage (or the stores into its last), so the
// transform array is swept once by each pass. The splits follow the block
// transforms: radix 16 columns when E is a multiple of 8, else radix 8, with
// the 4x4 and 8x4 splits where the block transforms use them.
#include "hnt/internal/block.h"
#include "hnt/internal/element.h"
#include "hnt/internal/passes.h"
#include "hnt/internal/radix.h"
#include "support/fork_join.h"

namespace {

// Loads n pieces, the k-th from piece index first + k*pstep into the element at data + k*S; with n
// = 2 and pstep = 4, pieces first and first + 4 go to data and data + S.
inline void load_pieces(const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data, u64 S, u64 n) {
    for (u64 k = 0; k < n; ++k)
        qm_HNT_load_piece(in, data + k * S, first + k * pstep);
}

// Four pieces into a radix-4 group; pairs in the order the first butterflies
// read them (0 and 2, then 1 and 3).
inline void load4(const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data, u64 S) {
    // Element k still receives piece first + k*pstep; only the order of the calls differs from the
    // element order.
    qm_HNT_load_piece(in, data, first);
    qm_HNT_load_piece(in, data + 2 * S, first + 2 * pstep);
    qm_HNT_load_piece(in, data + S, first + pstep);
    qm_HNT_load_piece(in, data + 3 * S, first + 3 * pstep);
}

using load_kernel = void (*)(const qm_HNT_input_ctx*, u64, u64, u32*, u64, u64, u64, u32*);
using store_kernel = u32 (*)(const qm_HNT_output_ctx*, u64, u64, u32, u32*, u64, u64, u64, u32*);

// Columns j < 2^(L-r) of an r-level load kernel: pieces first + j*pstep +
// k*pstep*2^(L-r), stride S*2^(L-r), offsets o + j*step_L.
inline void load_columns(load_kernel k, const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data,
                         u64 E, u64 S, u32 L, u32 r, u64 o, u32* scratch) {
    // For L = 5 and r = 3, count is 4: column j loads the 8 pieces first + j*pstep + k*4*pstep
    // into elements j + 4k, and each column's twiddle offset is one qm_HNT_step(E, L) past the
    // previous one.
    const u64 count = (u64)1 << (L - r);
    const u64 step = qm_HNT_step(E, L);
    u64 off = o;
    for (u64 j = 0; j < count; ++j, off += step)
        k(in, first + j * pstep, pstep * count, data + j * S, E, S * count, off, scratch);
}

// Mirrors load_columns for the stores; every column's kernel result is ORed in, so a nonzero
// result from any column reaches the caller, and each column receives the same chained flag.
inline u32 store_columns(store_kernel k, const qm_HNT_output_ctx* out, u64 first, u64 pstep,
                         u32 chained, u32* data, u64 E, u64 S, u32 L, u32 r, u64 o, u32* scratch) {
    const u64 count = (u64)1 << (L - r);
    const u64 step = qm_HNT_step(E, L);
    u32 result = 0;
    u64 off = o;
    for (u64 j = 0; j < count; ++j, off += step)
        result |= k(out, first + j * pstep, pstep * count, chained, data + j * S, E, S * count, off,
                    scratch);
    return result;
}

// Halves a column range onto a new thread (first half) and the calling
// thread (second half) when it qualifies; returns false when it does not.
bool split_range(qm_HNT_column_range* R, qm_thread_entry entry) {
    // The qualification test is qm_HNT_column_splits on the column count, E, the level count d and
    // the depth, so ranges too small to be worth a thread stay on the calling thread.
    if (!qm_HNT_column_splits(R->hi - R->lo, R->E, R->d, R->depth)) return false;
    auto h =
        qm_fork_join(entry, *R, 2 * R->E + 2, [R](qm_HNT_column_range& a, qm_HNT_column_range& b) {
            // For lo = 3 and hi = 8, mid is 5: the first half gets columns 3 and 4, the second 5
            // to 7, so an odd count leaves the extra column in the second half. Both results start
            // at zero before each half adds its own.
            const u64 mid = (R->lo + R->hi) / 2;
            a.hi = mid;
            a.result = 0;
            b.lo = mid;
            b.result = 0;
        });
    // ORing the halves' results keeps any nonzero result reported from either half.
    R->result = h.first.result | h.second.result;
    return true;
}

} // namespace

void qm_HNT_forward_load_small(const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data, u64 E,
                               u64 S, u32 L, u32* scratch) {
    QM_ASSERT(L >= 1 && hnt::group(data, E, S, u64(1) << L, scratch));
    // Each case fuses the loads into the first stage of an L-level block transform of the elements
    // data + k*S.
    switch (L) {
    case 1:
        load_pieces(in, first, pstep, data, S, 2);
        qm_HNT_butterfly(data, data + S, E);
        return;
    case 2: {
        u32* e1 = data + S;
        u32* e2 = data + 2 * S;
        u32* e3 = data + 3 * S;
        qm_HNT_load_piece(in, data, first);
        qm_HNT_load_piece(in, e2, first + 2 * pstep);
        qm_HNT_butterfly(data, e2, E);
        qm_HNT_load_piece(in, e1, first + pstep);
        qm_HNT_load_piece(in, e3, first + 3 * pstep);
        // The (1,3) pair takes the word variant with E/2 and works through scratch, which the
        // final butterfly_to then pairs with e2 to produce e3; the (0,2) pair already finished its
        // first stage as soon as both were loaded.
        qm_HNT_butterfly_fwd_words(e1, e3, E, E / 2, scratch);
        qm_HNT_butterfly(data, e1, E);
        qm_HNT_butterfly_to(e2, scratch, E, e3);
        return;
    }
    case 3:
        qm_HNT_forward_load8(in, first, pstep, data, E, S, scratch);
        return;
    case 4:
        // With E not a multiple of 8, two twiddled 8-point columns (count 2^(4-3) = 2) take the
        // first three levels, and the last level is the 8 butterflies on the adjacent pairs (2b,
        // 2b+1).
        if (E % 8 == 0) {
            qm_HNT_forward_load16(in, first, pstep, data, E, S, scratch);
        } else {
            load_columns(qm_HNT_forward_load8_twiddled, in, first, pstep, data, E, S, 4, 3, 0,
                         scratch);
            for (u64 b = 0; b < 8; ++b)
                qm_HNT_butterfly(data + 2 * b * S, data + (2 * b + 1) * S, E);
        }
        return;
    default: {
        // For L = 7 and E = 12, r is 3: 16 columns of 8 points take the first three levels with
        // offset 0, then 8 contiguous blocks of 16 elements take the remaining four.
        const u32 r = E % 8 == 0 ? 4 : 3;
        load_columns(r == 4 ? qm_HNT_forward_load16_twiddled : qm_HNT_forward_load8_twiddled, in,
                     first, pstep, data, E, S, L, r, 0, scratch);
        const u64 width = (u64)1 << (L - r);
        for (u64 b = 0; b < ((u64)1 << r); ++b)
            qm_HNT_forward_small(data + b * width * S, E, S, L - r, scratch);
        return;
    }
    }
}

void qm_HNT_forward_load_block(const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data, u64 E,
                               u64 S, u32 d, u64 o, u32* scratch) {
    // The offset o must stay below the step of a d-level block; the sub-blocks below receive
    // multiples of it, such as 4*o or o << r.
    QM_ASSERT(d >= 2 && o < qm_HNT_step(E, d) && hnt::group(data, E, S, u64(1) << d, scratch));
    switch (d) {
    case 2:
        load4(in, first, pstep, data, S);
        qm_HNT_radix4_fwd(data, E, S, o, scratch);
        return;
    case 3:
        qm_HNT_forward_load8_twiddled(in, first, pstep, data, E, S, o, scratch);
        return;
    case 4:
        if (E % 8 == 0) {
            qm_HNT_forward_load16_twiddled(in, first, pstep, data, E, S, o, scratch);
        } else { // 4 x 4
            u64 off = o;
            // 4 x 4 split: column j loads pieces first + j*pstep + k*4*pstep into elements j + 4k
            // at stride 4S, its offset advancing by 8E per column; then the four contiguous groups
            // of 4 take the second level with offset 4*o.
            for (u64 j = 0; j < 4; ++j, off += 8 * E) {
                load4(in, first + j * pstep, 4 * pstep, data + j * S, 4 * S);
                qm_HNT_radix4_fwd(data + j * S, E, 4 * S, off, scratch);
            }
            for (u64 b = 0; b < 4; ++b)
                qm_HNT_radix4_fwd(data + 4 * b * S, E, S, 4 * o, scratch);
        }
        return;
    case 5: // 8 x 4 for every E
        // Four 8-point columns with offset o take three levels, then eight contiguous groups of 4
        // take the last two with offset 8*o.
        load_columns(qm_HNT_forward_load8_twiddled, in, first, pstep, data, E, S, 5, 3, o, scratch);
        for (u64 b = 0; b < 8; ++b)
            qm_HNT_radix4_fwd(data + 4 * b * S, E, S, 8 * o, scratch);
        return;
    default: {
        const u32 r = E % 8 == 0 ? 4 : 3;
        load_columns(r == 4 ? qm_HNT_forward_load16_twiddled : qm_HNT_forward_load8_twiddled, in,
                     first, pstep, data, E, S, d, r, o, scratch);
        const u64 width = (u64)1 << (d - r);
        for (u64 b = 0; b < ((u64)1 << r); ++b)
            qm_HNT_forward_block(data + b * width * S, E, S, d - r, o << r, scratch);
        return;
    }
    }
}

u32 qm_HNT_inverse_store_small(const qm_HNT_output_ctx* out, u64 first, u64 pstep, u32 chained,
                               u32* data, u64 E, u64 S, u32 L, u32* scratch) {
    // Runs in the reverse order of the load variant: the transform levels first, the stores fused
    // into the last stage.
    QM_ASSERT(L >= 2 && hnt::group(data, E, S, u64(1) << L, scratch));
    switch (L) {
    case 2: {
        // A chained call passes out->stride as back to every store_point; an unchained one passes
        // zero.
        const u64 back = chained ? out->stride : 0;
        u32* e1 = data + S;
        u32* e2 = data + 2 * S;
        u32* e3 = data + 3 * S;
        // store_point works in spare, past the first E+1 words of scratch, so the value
        // butterfly_to leaves in scratch survives until butterfly_inv_words reads it after the
        // first two stores.
        u32* spare = scratch + (E + 1);
        qm_HNT_butterfly(data, e1, E);
        qm_HNT_butterfly_to(e2, e3, E, scratch);
        qm_HNT_butterfly(data, e2, E);
        u32 r = qm_HNT_store_point(out, data, first, back, spare);
        r |= qm_HNT_store_point(out, e2, first + 2 * pstep, back, spare);
        qm_HNT_butterfly_inv_words(e1, scratch, E, E / 2, e3);
        r |= qm_HNT_store_point(out, e1, first + pstep, back, spare);
        r |= qm_HNT_store_point(out, e3, first + 3 * pstep, back, spare);
        return r;
    }
    case 3:
        return qm_HNT_inverse_store8(out, first, pstep, chained, data, E, S, scratch);
    case 4:
        if (E % 8 == 0)
            return qm_HNT_inverse_store16(out, first, pstep, chained, data, E, S, scratch);
        // The mirror of the forward 4-level case: the adjacent-pair butterflies run before the
        // twiddled 8-point columns, which store as they finish.
        for (u64 b = 0; b < 8; ++b)
            qm_HNT_butterfly(data + 2 * b * S, data + (2 * b + 1) * S, E);
        return store_columns(qm_HNT_inverse_store8_twiddled, out, first, pstep, chained, data, E, S,
                             4, 3, 0, scratch);
    default: {
        const u32 r = E % 8 == 0 ? 4 : 3;
        // The contiguous sub-blocks take their L - r levels first; the column kernels then apply
        // the last r levels and store each column's points.
        const u64 width = (u64)1 << (L - r);
        for (u64 b = 0; b < ((u64)1 << r); ++b)
            qm_HNT_inverse_small(data + b * width * S, E, S, L - r, scratch);
        return store_columns(r == 4 ? qm_HNT_inverse_store16_twiddled
                                    : qm_HNT_inverse_store8_twiddled,
                             out, first, pstep, chained, data, E, S, L, r, 0, scratch);
    }
    }
}

u32 qm_HNT_inverse_store_block(const qm_HNT_output_ctx* out, u64 first, u64 pstep, u32 chained,
                               u32* data, u64 E, u64 S, u32 d, u64 o, u32* scratch) {
    QM_ASSERT(d >= 2 && o < qm_HNT_step(E, d) && hnt::group(data, E, S, u64(1) << d, scratch));
    switch (d) {
    case 2: {
        // Stores elements 0, 2, 1, 3, the same order load4 reads them.
        qm_HNT_radix4_inv(data, E, S, o, scratch);
        const u64 back = chained ? out->stride : 0;
        u32 r = qm_HNT_store_point(out, data, first, back, scratch);
        r |= qm_HNT_store_point(out, data + 2 * S, first + 2 * pstep, back, scratch);
        r |= qm_HNT_store_point(out, data + S, first + pstep, back, scratch);
        r |= qm_HNT_store_point(out, data + 3 * S, first + 3 * pstep, back, scratch);
        return r;
    }
    case 3:
        return qm_HNT_inverse_store8_twiddled(out, first, pstep, chained, data, E, S, o, scratch);
    case 4: {
        if (E % 8 == 0)
            return qm_HNT_inverse_store16_twiddled(out, first, pstep, chained, data, E, S, o,
                                                   scratch);
        // The reverse of the forward 4 x 4: the contiguous groups with offset 4*o first, then each
        // column j at stride 4S with its offset stepping 8E, its four points stored right after
        // its butterflies.
        for (u64 b = 0; b < 4; ++b)
            qm_HNT_radix4_inv(data + 4 * b * S, E, S, 4 * o, scratch);
        u32 r = 0;
        u64 off = o;
        for (u64 j = 0; j < 4; ++j, off += 8 * E) {
            qm_HNT_radix4_inv(data + j * S, E, 4 * S, off, scratch);
            r |= qm_HNT_store_points(out, first + j * pstep, 4 * pstep, chained, data + j * S,
                                     4 * S, 4, scratch);
        }
        return r;
    }
    case 5:
        // Eight contiguous groups of 4 at offset 8*o first, then four twiddled 8-point columns
        // with offset o store the points.
        for (u64 b = 0; b < 8; ++b)
            qm_HNT_radix4_inv(data + 4 * b * S, E, S, 8 * o, scratch);
        return store_columns(qm_HNT_inverse_store8_twiddled, out, first, pstep, chained, data, E, S,
                             5, 3, o, scratch);
    default: {
        const u32 r = E % 8 == 0 ? 4 : 3;
        const u64 width = (u64)1 << (d - r);
        for (u64 b = 0; b < ((u64)1 << r); ++b)
            qm_HNT_inverse_block(data + b * width * S, E, S, d - r, o << r, scratch);
        return store_columns(r == 4 ? qm_HNT_inverse_store16_twiddled
                                    : qm_HNT_inverse_store8_twiddled,
                             out, first, pstep, chained, data, E, S, d, r, o, scratch);
    }
    }
}

u64 qm_HNT_forward_load_columns(qm_thread* t) {
    auto* R = static_cast<qm_HNT_column_range*>(t->param);
    QM_ASSERT(R->d >= 2 && R->d <= R->s && R->lo <= R->hi);
    if (!split_range(R, qm_HNT_forward_load_columns)) {
        const auto* in = static_cast<const qm_HNT_input_ctx*>(R->ctx);
        // Column c holds elements data + c*stride + k*cols*stride and pieces c + k*cols. m is 128E
        // / 2^s; for E = 16 and s = 8 it is 8, so column c takes offset 8c. Starting at lo*m keeps
        // a split range on the offsets it would have unsplit.
        const u64 cols = (u64)1 << (R->s - R->d);
        const u64 m = (32 * R->E) >> (R->s - 2);
        u64 o = R->lo * m;
        for (u64 c = R->lo; c < R->hi; ++c, o += m)
            qm_HNT_forward_load_block(in, c, cols, R->data + c * R->stride, R->E, R->stride * cols,
                                      R->d, o, R->scratch);
    }
    // finished is set only after the range, and any split of it, is done.
    t->finished = 1;
    return 0;
}

u64 qm_HNT_inverse_store_columns(qm_thread* t) {
    auto* R = static_cast<qm_HNT_column_range*>(t->param);
    QM_ASSERT(R->d >= 2 && R->d <= R->s && R->lo <= R->hi);
    if (!split_range(R, qm_HNT_inverse_store_columns)) {
        const auto* out = static_cast<const qm_HNT_output_ctx*>(R->ctx);
        const u64 cols = (u64)1 << (R->s - R->d);
        const u64 m = (32 * R->E) >> (R->s - 2);
        u32 result = 0;
        u64 o = R->lo * m;
        // A range's first column is never chained: its predecessor column may
        // belong to a range another thread is storing.
        for (u64 c = R->lo; c < R->hi; ++c, o += m)
            result |= qm_HNT_inverse_store_block(out, c, cols, c != R->lo, R->data + c * R->stride,
                                                 R->E, R->stride * cols, R->d, o, R->scratch);
        // Written only when this thread stored the columns itself; a split range has its result
        // set by split_range.
        R->result = result;
    }
    t->finished = 1;
    return 0;
}

// Counts how many times the range would halve if each split cost one level of depth: if the test
// holds for n = 64 at depth 3 and n = 32 at depth 2 but not for n = 16 at depth 1, the result is
// 2; it is 0 when the full range does not split.
u32 qm_HNT_column_halvings(u64 n, u64 E, u32 d, u32 depth) {
    u32 h = 0;
    while (qm_HNT_column_splits(n, E, d, depth - h)) {
        ++h;
        n /= 2;
    }
    return h;
}
