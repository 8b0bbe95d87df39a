// In-cache block transforms: groups of 2^L elements, plain and with an
// outer twiddle offset.
//
// Every size above the kernels splits by the decomposition rule: for
// 1 <= r < L, the forward transform of L levels with offset o is
//   1. for each column j < 2^(L-r): the r-level forward transform with
//      offset o + j*step_L of group elements j + k*2^(L-r) (stride S*2^(L-r));
//   2. for each sub-block b < 2^r: the (L-r)-level forward transform with
//      offset o*2^r of the consecutive elements b*2^(L-r) ...
// and the inverse runs the mirror (sub-blocks first, then columns). The
// columns take radix 16 when E is a multiple of 8 (internal twiddles of E/8
// words), otherwise radix 8 (E/4 words), which every element size allows.
#include "hnt/internal/block.h"
#include "hnt/internal/element.h"
#include "hnt/internal/radix.h"

namespace {

using column_kernel = void (*)(u32*, u64, u64, u64, u32*);

// Columns j < 2^(L-r) of an r-level kernel with offsets o + j*step_L.
inline void columns(column_kernel k, u32* data, u64 E, u64 S, u32 L, u32 r, u64 o, u32* scratch) {
    const u64 count = (u64)1 << (L - r);
    const u64 step = qm_HNT_step(E, L);
    const u64 stride = S * count;
    u64 off = o;
    for (u64 j = 0; j < count; ++j, off += step)
        k(data + j * S, E, stride, off, scratch);
}

} // namespace

void qm_HNT_forward_small(u32* data, u64 E, u64 S, u32 L, u32* scratch) {
    QM_ASSERT(L >= 1 && hnt::group(data, E, S, u64(1) << L, scratch));
    u32* e0 = data;
    switch (L) {
    case 1:
        qm_HNT_butterfly(e0, data + S, E);
        return;
    case 2: {
        u32* e1 = data + S;
        u32* e2 = data + 2 * S;
        u32* e3 = data + 3 * S;
        qm_HNT_butterfly(e0, e2, E);
        qm_HNT_butterfly_fwd_words(e1, e3, E, E / 2, scratch);
        qm_HNT_butterfly(e0, e1, E);
        qm_HNT_butterfly_to(e2, scratch, E, e3);
        return;
    }
    case 3:
        qm_HNT_forward8(data, E, S, scratch);
        return;
    case 4:
        if (E % 8 == 0) {
            qm_HNT_forward16(data, E, S, scratch);
        } else {
            columns(qm_HNT_radix8_fwd, data, E, S, 4, 3, 0, scratch);
            for (u64 b = 0; b < 8; ++b)
                qm_HNT_butterfly(data + 2 * b * S, data + (2 * b + 1) * S, E);
        }
        return;
    default: {
        const u32 r = E % 8 == 0 ? 4 : 3;
        columns(r == 4 ? qm_HNT_radix16_fwd : qm_HNT_radix8_fwd, data, E, S, L, r, 0, scratch);
        const u64 width = (u64)1 << (L - r);
        for (u64 b = 0; b < ((u64)1 << r); ++b)
            qm_HNT_forward_small(data + b * width * S, E, S, L - r, scratch);
        return;
    }
    }
}

void qm_HNT_inverse_small(u32* data, u64 E, u64 S, u32 L, u32* scratch) {
    QM_ASSERT(L >= 1 && hnt::group(data, E, S, u64(1) << L, scratch));
    u32* e0 = data;
    switch (L) {
    case 1:
        qm_HNT_butterfly(e0, data + S, E);
        return;
    case 2: {
        u32* e1 = data + S;
        u32* e2 = data + 2 * S;
        u32* e3 = data + 3 * S;
        qm_HNT_butterfly(e0, e1, E);
        qm_HNT_butterfly_to(e2, e3, E, scratch);
        qm_HNT_butterfly(e0, e2, E);
        qm_HNT_butterfly_inv_words(e1, scratch, E, E / 2, e3);
        return;
    }
    case 3:
        qm_HNT_inverse8(data, E, S, scratch);
        return;
    case 4:
        if (E % 8 == 0) {
            qm_HNT_inverse16(data, E, S, scratch);
        } else {
            for (u64 b = 0; b < 8; ++b)
                qm_HNT_butterfly(data + 2 * b * S, data + (2 * b + 1) * S, E);
            columns(qm_HNT_radix8_inv, data, E, S, 4, 3, 0, scratch);
        }
        return;
    default: {
        const u32 r = E % 8 == 0 ? 4 : 3;
        const u64 width = (u64)1 << (L - r);
        for (u64 b = 0; b < ((u64)1 << r); ++b)
            qm_HNT_inverse_small(data + b * width * S, E, S, L - r, scratch);
        columns(r == 4 ? qm_HNT_radix16_inv : qm_HNT_radix8_inv, data, E, S, L, r, 0, scratch);
        return;
    }
    }
}

void qm_HNT_forward_block(u32* data, u64 E, u64 S, u32 L, u64 o, u32* scratch) {
    QM_ASSERT(L >= 2 && o < qm_HNT_step(E, L) && hnt::group(data, E, S, u64(1) << L, scratch));
    switch (L) {
    case 2:
        qm_HNT_radix4_fwd(data, E, S, o, scratch);
        return;
    case 3:
        qm_HNT_radix8_fwd(data, E, S, o, scratch);
        return;
    case 4:
        if (E % 8 == 0) {
            qm_HNT_radix16_fwd(data, E, S, o, scratch);
        } else { // 4 x 4
            columns(qm_HNT_radix4_fwd, data, E, S, 4, 2, o, scratch);
            for (u64 b = 0; b < 4; ++b)
                qm_HNT_radix4_fwd(data + 4 * b * S, E, S, 4 * o, scratch);
        }
        return;
    case 5: // 8 x 4 for every E
        columns(qm_HNT_radix8_fwd, data, E, S, 5, 3, o, scratch);
        for (u64 b = 0; b < 8; ++b)
            qm_HNT_radix4_fwd(data + 4 * b * S, E, S, 8 * o, scratch);
        return;
    default: {
        const u32 r = E % 8 == 0 ? 4 : 3;
        columns(r == 4 ? qm_HNT_radix16_fwd : qm_HNT_radix8_fwd, data, E, S, L, r, o, scratch);
        const u64 width = (u64)1 << (L - r);
        for (u64 b = 0; b < ((u64)1 << r); ++b)
            qm_HNT_forward_block(data + b * width * S, E, S, L - r, o << r, scratch);
        return;
    }
    }
}

void qm_HNT_inverse_block(u32* data, u64 E, u64 S, u32 L, u64 o, u32* scratch) {
    QM_ASSERT(L >= 2 && o < qm_HNT_step(E, L) && hnt::group(data, E, S, u64(1) << L, scratch));
    switch (L) {
    case 2:
        qm_HNT_radix4_inv(data, E, S, o, scratch);
        return;
    case 3:
        qm_HNT_radix8_inv(data, E, S, o, scratch);
        return;
    case 4:
        if (E % 8 == 0) {
            qm_HNT_radix16_inv(data, E, S, o, scratch);
        } else {
            for (u64 b = 0; b < 4; ++b)
                qm_HNT_radix4_inv(data + 4 * b * S, E, S, 4 * o, scratch);
            columns(qm_HNT_radix4_inv, data, E, S, 4, 2, o, scratch);
        }
        return;
    case 5:
        for (u64 b = 0; b < 8; ++b)
            qm_HNT_radix4_inv(data + 4 * b * S, E, S, 8 * o, scratch);
        columns(qm_HNT_radix8_inv, data, E, S, 5, 3, o, scratch);
        return;
    default: {
        const u32 r = E % 8 == 0 ? 4 : 3;
        const u64 width = (u64)1 << (L - r);
        for (u64 b = 0; b < ((u64)1 << r); ++b)
            qm_HNT_inverse_block(data + b * width * S, E, S, L - r, o << r, scratch);
        columns(r == 4 ? qm_HNT_radix16_inv : qm_HNT_radix8_inv, data, E, S, L, r, o, scratch);
        return;
    }
    }
}
