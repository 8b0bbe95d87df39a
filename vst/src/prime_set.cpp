// Building one prime set: its pairs and their tables, its recombination
// constants, and its geometry.
#include <cmath>
#include <cstdint>

#include "support/exception.h"
#include "support/fatal.h"
#include "vst/prime_tables.h"

namespace {

// The pairs lie end to end at this stride, the constants follow them, and the tables follow the
// constants.
constexpr u64 pair_bytes = sizeof(qm_VST::PrimePair);             // 12,608
constexpr u64 constants_bytes = sizeof(qm_VST::CombineConstants); // 1,200

// v = hi * 2^24 + lo with hi = floor(v * 2^-24 + 1/2): both exact doubles of at
// most 24 bits for |v| below 2^48 or so.
void split_digit(double v, double& hi, double& lo) {
    // Worked case: v = 3 * 2^24 + 2^23 + 1 gives hi = 4 and lo = -(2^23 - 1), so lo stays within
    // plus or minus 2^23.
    hi = std::floor(v * 0x1p-24 + 0.5);
    lo = (v * 0x1p-24 - hi) * 0x1p24;
}

} // namespace

// The modulus gives n digit pairs and the basis n * n, row after row as in the given array.
void qm_VST_primeset_constants(qm_VST::CombineConstants* c, u32 n, const double* basis,
                               const double* modulus, double quotient_scale) {
    c->quotient_scale = quotient_scale;
    c->down[0] = c->down[1] = 0x1p-24;
    c->up[0] = c->up[1] = 0x1p24;
    c->prime_count = n;
    for (u32 i = 0; i < n; ++i)
        split_digit(modulus[i], c->modulus_hi[i], c->modulus_lo[i]);
    for (u32 i = 0; i < n * n; ++i)
        split_digit(basis[i], c->basis_hi[i], c->basis_lo[i]);
}

void qm_VST_primeset_check(qm_VST::PrimeSet* set, u32 s, qm_VST::PrimePair* const pairs[],
                           u64 pair_count) {
    set->pair_count = pair_count;
    set->s = i32(s);
    set->m = pairs[0]->m;
    set->block_points = set->m << s;
    set->element_vectors = set->block_points * pair_count;
    set->element_bytes = 16 * set->element_vectors;
    for (u64 i = 0; i < pair_count; ++i)
        set->pairs[i] = pairs[i];
    i32 min_level = pairs[0]->table_level;
    for (u64 i = 1; i < pair_count; ++i)
        if (pairs[i]->table_level < min_level) min_level = pairs[i]->table_level;
    // Needs s + 1 < min_level, so cutoff_level is at least 2.
    if (i32(s) + 1 >= min_level) throw qm_exception(1, "VST Algorithm: wpb_t");
    set->cutoff_level = min_level - i32(s);
    set->pad_shift = 2;
    set->pad_gap = 1;
    set->element_stride = set->element_vectors;
    const u64 m = set->m, P = set->block_points;
    // Only these geometries pass: P = m << s, so for example m = 3 with s = 4 gives 48, and m = 1
    // allows only s = 5 or 6.
    bool ok = s <= 6 && (m == 1 || m == 3 || m == 5 || m == 7) &&
              (P == 32 || P == 48 || P == 64 || P == 80 || P == 96 || P == 112);
    for (u64 i = 0; i < pair_count; ++i)
        ok = ok && pairs[i]->m == m;
    if (!ok) throw qm_exception(1, "VST Algorithm: pb");
}

void qm_VST_primeset_init(qm_VST::PrimeSet* set, void* memory, const vst::descriptor* d, u32 s,
                          qm_VST::LeafKernel forward, qm_VST::LeafKernel square,
                          qm_VST::LeafKernel2 multiply, i32 level) {
    const u32 n = d->prime_count;
    // Primes are built two to a pair, so the count has to be even.
    if (n & 1) qm_fatal("VST Multiplication: Error 4");
    const u64 pair_count = n / 2;
    // Rounds the block up to 16 bytes, which can take up to 15 bytes of the caller's memory.
    auto* base = reinterpret_cast<u8*>((reinterpret_cast<std::uintptr_t>(memory) + 15) & ~u64(15));
    auto* constants = reinterpret_cast<qm_VST::CombineConstants*>(base + pair_count * pair_bytes);
    u8* tables = base + pair_count * pair_bytes + constants_bytes;
    // Each pair's forward and inverse tables take m << T residue pairs of 16 bytes each; T is
    // clamped below by 1 here as in build_tables.
    const u64 table_bytes = u64(d->m) * 32 << (level < 1 ? 1 : level);
    qm_VST::PrimePair* pairs[4] = {};
    for (u64 i = 0; i < pair_count; ++i) {
        auto* pair = reinterpret_cast<qm_VST::PrimePair*>(base + i * pair_bytes);
        pair->init(d->m, i32(d->max_level), d->primes + 2 * i, d->roots + 2 * i,
                   d->half_inverse + 2 * i);
        pair->build_tables(tables + i * table_bytes, level);
        pairs[i] = pair;
    }
    qm_VST_primeset_constants(constants, n, d->basis, d->modulus, d->quotient_scale);
    // The check reads the table levels that build_tables set, so it must come after the loop.
    qm_VST_primeset_check(set, s, pairs, pair_count);
    set->forward_leaf = forward;
    set->square_leaf = square;
    set->multiply_leaf = multiply;
    set->combine = constants;
}
