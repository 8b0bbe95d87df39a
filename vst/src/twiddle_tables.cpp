// The VST table block of a run: the twiddle plan, its size and its build.
#include "vst/internal/constant_data.h"
#include "vst/prime_tables.h"

namespace {

// qm_VST_tables_bytes and qm_VST_build_tables both raise sk to this value, so the size counted and
// the layout built agree.
constexpr i32 min_sk = 47; // the smallest sk at which every set's level exceeds s + 1
constexpr u64 pair_bytes = sizeof(qm_VST::PrimePair);
constexpr u64 constants_bytes = sizeof(qm_VST::CombineConstants);

// Per set, in slot order: p, m, s, and the plan's a and b.
struct plan_row {
    i32 p, m, s, a, b;
};
// The rows follow set_slot order, (p == 8 ? 4 : 0) + m/2, so row i describes descriptor i and
// table slot i.
constexpr plan_row plan_rows[8] = {{4, 1, 6, 0, 2}, {4, 3, 5, 2, 4}, {4, 5, 4, 3, 5},
                                   {4, 7, 4, 1, 5}, {8, 1, 6, 0, 3}, {8, 3, 5, 2, 5},
                                   {8, 5, 4, 3, 6}, {8, 7, 4, 1, 6}};

struct leaves {
    qm_VST::LeafKernel forward, square;
    qm_VST::LeafKernel2 multiply;
};
// Any m other than 1, 3 and 5 gets the m7 kernels.
leaves leaves_of(i32 m) {
    switch (m) {
    case 1:
        return {&qm_VST::PrimePair::forward_m1, &qm_VST::PrimePair::square_m1,
                &qm_VST::PrimePair::multiply_m1};
    case 3:
        return {&qm_VST::PrimePair::forward_m3, &qm_VST::PrimePair::square_m3,
                &qm_VST::PrimePair::multiply_m3};
    case 5:
        return {&qm_VST::PrimePair::forward_m5, &qm_VST::PrimePair::square_m5,
                &qm_VST::PrimePair::multiply_m5};
    default:
        return {&qm_VST::PrimePair::forward_m7, &qm_VST::PrimePair::square_m7,
                &qm_VST::PrimePair::multiply_m7};
    }
}

// The level is ((sk + a) >> 2) - b, clamped to the range from 0 to the descriptor's max_level. At
// sk 47, the row {4, 1, 6, 0, 2} gives 11 - 2 = 9 before the cap.
i32 plan_level(const plan_row& r, i32 sk) {
    const i32 v = ((sk + r.a) >> 2) - r.b;
    const i32 cap = i32(vst::descriptors[vst::set_slot(r.p, r.m)].max_level);
    return v < 0 ? 0 : v > cap ? cap : v;
}

// The size is p/2 prime pairs, the combine constants, then m*32 << level bytes per pair, with a
// level below 1 counted as 1. For example, p 4, m 3 and level 9 give 2 * 49152 twiddle bytes.
u64 set_bytes(const plan_row& r, i32 level) {
    const u64 pairs = u64(r.p / 2);
    return pairs * pair_bytes + constants_bytes +
           pairs * (u64(r.m) * 32 << (level < 1 ? 1 : level));
}

} // namespace

// Returns -1 for any unsupported p or m; p 8 with m 5 gives 4 + 2 = 6.
int vst::set_slot(i32 p, i32 m) {
    if (p != 4 && p != 8) return -1;
    if (m != 1 && m != 3 && m != 5 && m != 7) return -1;
    return (p == 8 ? 4 : 0) + (m >> 1);
}

// sk is used as given here, without the min_sk floor.
void qm_VST_twiddle_plan(i32 out[9], i32 sk) {
    out[0] = sk;
    for (int i = 0; i < 8; ++i)
        out[1 + i] = plan_level(plan_rows[i], sk);
}

// Each m has its own offsets, then p 4 loses 2 levels and p 8 loses 3, floored at 0. For example,
// sk 47, p 4 and m 3 give 12 - 2 - 2 = 8, and an unknown m gives 0.
i32 qm_VST_twiddle_levels(i32 sk, i32 p, i32 m) {
    i32 v;
    switch (m) {
    case 1:
        v = sk >> 2;
        break;
    case 3:
        v = ((sk + 2) >> 2) - 2;
        break;
    case 5:
        v = ((sk + 3) >> 2) - 3;
        break;
    case 7:
        v = ((sk + 1) >> 2) - 3;
        break;
    default:
        v = 0;
    }
    if (p == 4) v -= 2;
    if (p == 8) v -= 3;
    return v < 0 ? 0 : v;
}

u64 qm_VST_tables_bytes(i32 sk) {
    if (sk < min_sk) sk = min_sk;
    u64 bytes = vst::table_header_bytes;
    for (const plan_row& r : plan_rows)
        bytes += set_bytes(r, plan_level(r, sk));
    return bytes;
}

// The sets are laid out back to back from memory in slot order, each set_bytes long, so memory
// needs qm_VST_tables_bytes(sk) minus the header. The level and sets entries 8 to 11 are zeroed.
void qm_VST_build_tables(qm_VST::TwiddleTables* block, void* memory, i32 sk) {
    if (sk < min_sk) sk = min_sk;
    i32 plan[9];
    qm_VST_twiddle_plan(plan, sk);
    block->sk = plan[0];
    for (int i = 0; i < 12; ++i)
        block->level[i] = i < 8 ? plan[1 + i] : 0;
    for (int i = 8; i < 12; ++i)
        block->sets[i] = {};
    u8* at = static_cast<u8*>(memory);
    for (int i = 0; i < 8; ++i) {
        const plan_row& r = plan_rows[i];
        const leaves l = leaves_of(r.m);
        qm_VST_primeset_init(&block->sets[i], at, &vst::descriptors[i], u32(r.s), l.forward,
                             l.square, l.multiply, block->level[i]);
        at += set_bytes(r, block->level[i]);
    }
}

// The sets follow the header inside block, so block must span qm_VST_tables_bytes(sk) bytes.
void qm_VST_build_tables_inline(qm_VST::TwiddleTables* block, i32 sk) {
    qm_VST_build_tables(block, reinterpret_cast<u8*>(block) + vst::table_header_bytes, sk);
}

const qm_VST::PrimeSet* qm_VST_get_primeset(const qm_VST::TwiddleTables* block,
                                            const qmb_VST_tp* params) {
    const int slot = vst::set_slot(params->p, params->m);
    return slot < 0 ? nullptr : &block->sets[slot];
}
