// The per-level drivers U, P, PP, LD and LDP through their public functions:
// the forward transform against the naive transform (points order with the
// family's split rule, columns in bit-reversed order, ce columns times the
// outer rows), including l = 4 at (6, 1) and PP splitting at the in-cache
// level; forward then inverse giving 2^l times the input (PP with l = 10 and
// cache level 6 among them), the reader and writer families giving the
// operand's words back; the inverse stores returning the OR of every store.
#include "naive_transform.h"
#include "vst/operands.h"
#include "vst_kernels/transforms.h"

namespace {

using namespace vt;
using qm_VST::PrimeSet;
using vstk::grp;
using vstk::twiddles;

// These values index family_names, and group_names is indexed by int(grp), for the trace text.
enum class family { U, P, PP, LD, LDP };
const char* family_names[] = {"U", "P", "PP", "LD", "LDP"};
const char* group_names[] = {"b", "cd", "ce"};

// ---- the public functions by family, group and direction ------------------------------
void U(bool inverse, grp g, const PrimeSet* s, u64 stride, u32 l, void* p, double* w, u64 first,
       u64 step, const twiddles& t) {
    // U's forward is the unpack-then-transform function and its inverse is transform-then-pack.
    // The b and cd groups take the twiddle context's level and offset, while ce takes the outer
    // rows, steps and row instead.
    if (!inverse) {
        if (g == grp::b)
            qm_VST_unpack_transform_b_forward(s, stride, l, p, w, first, step, t.level, t.offset);
        else if (g == grp::cd)
            qm_VST_unpack_transform_cd_forward(s, stride, l, p, w, first, step, t.level, t.offset);
        else
            qm_VST_unpack_transform_ce_forward(s, stride, l, p, w, first, step, t.rows, t.steps,
                                               t.row);
    } else {
        if (g == grp::b)
            qm_VST_transform_pack_b_inverse(s, stride, l, p, w, first, step, t.level, t.offset);
        else if (g == grp::cd)
            qm_VST_transform_pack_cd_inverse(s, stride, l, p, w, first, step, t.level, t.offset);
        else
            qm_VST_transform_pack_ce_inverse(s, stride, l, p, w, first, step, t.rows, t.steps,
                                             t.row);
    }
}

// P pairs the other way round: transform-then-pack forward, unpack-then-transform inverse. The
// argument handling per group is the same as in U.
void P(bool inverse, grp g, const PrimeSet* s, u64 stride, u32 l, void* p, double* w, u64 first,
       u64 step, const twiddles& t) {
    if (!inverse) {
        if (g == grp::b)
            qm_VST_transform_pack_b_forward(s, stride, l, p, w, first, step, t.level, t.offset);
        else if (g == grp::cd)
            qm_VST_transform_pack_cd_forward(s, stride, l, p, w, first, step, t.level, t.offset);
        else
            qm_VST_transform_pack_ce_forward(s, stride, l, p, w, first, step, t.rows, t.steps,
                                             t.row);
    } else {
        if (g == grp::b)
            qm_VST_unpack_transform_b_inverse(s, stride, l, p, w, first, step, t.level, t.offset);
        else if (g == grp::cd)
            qm_VST_unpack_transform_cd_inverse(s, stride, l, p, w, first, step, t.level, t.offset);
        else
            qm_VST_unpack_transform_ce_inverse(s, stride, l, p, w, first, step, t.rows, t.steps,
                                               t.row);
    }
}

void PP(bool inverse, grp g, const PrimeSet* s, u64 stride, i32 l, void* p, double* w, i32 cache,
        const twiddles& t) {
    // PP has no ce variant, so any group other than b goes to the cd functions. The cases below
    // use only b and cd with PP.
    if (g == grp::b)
        (inverse ? qm_VST_packed_transform_b_inverse
                 : qm_VST_packed_transform_b_forward)(s, stride, l, p, w, cache, t.level, t.offset);
    else
        (inverse ? qm_VST_packed_transform_cd_inverse : qm_VST_packed_transform_cd_forward)(
            s, stride, l, p, w, cache, t.level, t.offset);
}

struct driver_case {
    family f;
    grp g;
    // level and offset build the twiddle context through vstk::context. The ce cases replace that
    // context with the outer rows.
    u32 l, level;
    u64 offset;
    // This is the in-cache level for PP and LDP. It sizes their work area and is passed as the
    // split to the naive transform.
    i32 cache;
    // When this is false, no expectation is built and only the round trip is checked; this holds
    // for the l = 9 and l = 10 cases.
    bool naive; // small enough for the naive transform
};

// Each row is {family, group, l, level, offset, cache, naive}.
const driver_case driver_cases[] = {
    {family::U, grp::b, 4, 6, 1, 0, true},      {family::U, grp::cd, 5, 7, 3, 0, true},
    {family::U, grp::ce, 5, 0, 0, 0, true},     {family::U, grp::b, 7, 7, 0, 0, true},
    {family::P, grp::b, 6, 6, 0, 0, true},      {family::P, grp::cd, 4, 5, 1, 0, true},
    {family::P, grp::ce, 4, 0, 0, 0, true},     {family::P, grp::cd, 7, 8, 1, 0, true},
    {family::PP, grp::b, 7, 7, 0, 2, true},     {family::PP, grp::cd, 7, 9, 3, 3, true},
    {family::PP, grp::b, 5, 5, 0, 5, true},     {family::PP, grp::b, 10, 10, 0, 6, false},
    {family::PP, grp::cd, 10, 10, 0, 3, false}, {family::LD, grp::b, 5, 5, 0, 0, true},
    {family::LD, grp::cd, 4, 6, 2, 0, true},    {family::LD, grp::b, 7, 8, 1, 0, true},
    {family::LDP, grp::b, 6, 6, 0, 2, true},    {family::LDP, grp::cd, 4, 4, 0, 4, true},
    {family::LDP, grp::cd, 7, 7, 0, 3, true},   {family::LDP, grp::b, 5, 5, 0, 5, true},
    {family::LDP, grp::b, 9, 9, 0, 4, false},
};

std::string describe(const driver_case& c) {
    return std::string(family_names[int(c.f)]) + " " + group_names[int(c.g)] + " l " +
           std::to_string(c.l) + " at (" + std::to_string(c.level) + ", " +
           std::to_string(c.offset) + ") cache " + std::to_string(c.cache);
}

// Work areas hold the 2^l positions at first + q * step; the packed
// families' work areas 2^cache + 1 elements (at least 9).
constexpr u64 work_first = 1, work_step = 2;

TEST(VstLevelDrivers, ForwardMatchesTheNaiveTransformAndInverseUndoesIt) {
    for (const driver_case& c : driver_cases) {
        const PrimeSet& st = tables76().sets[0]; // p4m1: the writer can undo 2^l exactly
        SCOPED_TRACE(describe(c));
        // n = 2^l positions, each an element of V vectors.
        const u64 n = u64(1) << c.l, V = st.element_vectors;
        // U, P and LD leave their forward result at the work-area positions, while PP and LDP
        // leave it in the packed buffer.
        const bool in_work = c.f == family::U || c.f == family::P || c.f == family::LD;
        // For l = 5 the work area needs 1 + 32 * 2 + 1 = 66 elements. The packed families need 9
        // elements for cache below 3, and 65 for cache 6.
        const u64 work_elements =
            in_work ? work_first + n * work_step + 1 : (c.cache < 3 ? 8 : u64(1) << c.cache) + 1;
        work_area w(st, work_elements);
        packed_buffer packed(st, n);
        std::mt19937_64 rng(c.l * 5 + u64(c.f));
        // o supplies the outer rows and steps used by the ce group. rows snapshots them before the
        // forward runs.
        outer_tables o(st, n, 0, rng);
        const std::vector<vst::residue_pair> rows = o.rows.words();
        twiddles t = vstk::context(c.level, c.offset);
        if (c.g == grp::ce) t = vstk::outer_rows(o.rows.data(), o.steps.data(), 0);
        // Position q lives at work element 1 + 2q, so the even elements between positions are
        // never written by the test.
        auto position = [&](u64 q) { return w.element(work_first + q * work_step); };

        // The input: residues in work or packed, or operand blocks.
        const u64 Wb = st.block_points * 9 / 8, total = Wb << c.l;
        // The operand has total = Wb * 2^l random words, seeded by l.
        const auto words = test_kit::make_words<u64>(total, test_kit::fill::random, c.l);
        vst::operand_reader<u64, 4> reader(&st, words.data(), words.size());
        aligned_guarded<u64> scratch(4 * V);
        std::vector<residues> in;
        doubles e(2 * V);
        for (u64 q = 0; q < n; ++q) {
            // LD and LDP take block q from the operand reader; the other families get a random
            // element.
            if (c.f == family::LD || c.f == family::LDP)
                reader.load_block(e.data(), q, scratch.data());
            else
                fill_element(st, e.data(), rng);
            // The residues of every input position are kept for the expectation and for the round
            // trip.
            in.push_back(residues_of(st, e.data()));
            // P's input goes to the work area and U's and PP's into the packed buffer; LD and LDP
            // read theirs through the reader.
            if (c.f == family::P) std::memcpy(position(q), e.data(), 16 * V);
            if (c.f == family::U || c.f == family::PP) packed.put(q, e.data());
        }

        // The expectation, from the rows as the forward finds them.
        std::vector<residues> want;
        if (c.naive) {
            // The packed families' split rule depends on the cache level. Other families pass 64,
            // a split larger than any l used here.
            const bool packed_rule = c.f == family::PP || c.f == family::LDP;
            if (c.g == grp::ce) {
                // For ce, the expectation is the columns transform over all l levels at offset 0,
                // then multiplied by the outer rows.
                want = naive_transform(st, in, c.l, c.l, 0, naive_kind::columns, false);
                apply_rows(st, want, o, 0);
            } else {
                want = naive_transform(st, in, c.l, c.level, c.offset,
                                       c.g == grp::b ? naive_kind::points : naive_kind::columns,
                                       false, packed_rule ? c.cache : 64);
            }
        }

        // Forward.
        switch (c.f) {
        case family::U:
            U(false, c.g, &st, packed.stride, c.l, packed.at(0), w.mem.data(), work_first,
              work_step, t);
            break;
        case family::P:
            P(false, c.g, &st, packed.stride, c.l, packed.at(0), w.mem.data(), work_first,
              work_step, t);
            break;
        case family::PP:
            PP(false, c.g, &st, packed.stride, i32(c.l), packed.at(0), w.mem.data(), c.cache, t);
            break;
        case family::LD:
            (c.g == grp::b ? qm_VST_load_transform_b_forward : qm_VST_load_transform_cd_forward)(
                &st, &reader, 0, 1, scratch.data(), w.mem.data(), i32(c.l), work_first, work_step,
                t.level, t.offset);
            break;
        case family::LDP:
            (c.g == grp::b ? qm_VST_load_transform_pack_b_forward
                           : qm_VST_load_transform_pack_cd_forward)(
                &st, &reader, 0, 1, scratch.data(), packed.stride, i32(c.l), packed.at(0),
                w.mem.data(), c.cache, t.level, t.offset);
            break;
        }
        // Depending on the family, results are read from the work area or the packed buffer, as
        // in_work chose.
        auto result = [&](u64 q) { return in_work ? residues_of(st, position(q)) : packed.get(q); };
        // want is empty when naive is false, so this loop checks nothing for those cases.
        for (u64 q = 0; q < want.size(); ++q)
            ASSERT_EQ(result(q), want[q]) << "position " << q;

        // Inverse: 2^l times the input, or the operand's words.
        std::copy(rows.begin(), rows.end(), o.rows.data());
        // The rows were put back to their pre-forward values just above, so the inverted tables
        // are the inverses of those the expectation used.
        o.invert();
        if (c.f == family::LD || c.f == family::LDP) {
            aligned_guarded<u64> out(total, 0x77);
            // This is 3 * 2^l records; for example, l = 5 gives 96.
            aligned_guarded<i64> records(6 << (c.l - 1));
            vst::operand_writer<u64, 4> writer(&st, out.data(), 0, total, c.l, c.l, 1, 0, c.l,
                                               records.data());
            if (c.f == family::LD)
                (c.g == grp::b ? qm_VST_transform_store_b_inverse
                               : qm_VST_transform_store_cd_inverse)(
                    &st, &writer, 0, 1, scratch.data(), w.mem.data(), i32(c.l), work_first,
                    work_step, t.level, t.offset);
            else
                (c.g == grp::b ? qm_VST_unpack_transform_store_b_inverse
                               : qm_VST_unpack_transform_store_cd_inverse)(
                    &st, &writer, 0, 1, scratch.data(), packed.stride, i32(c.l), packed.at(0),
                    w.mem.data(), c.cache, t.level, t.offset);
            // Carries are settled before the words are compared.
            writer.propagate_carries();
            // With the p4m1 set, forward then store must reproduce the operand word for word,
            // since the writer removes the 2^l factor.
            EXPECT_EQ(out.words(), words);
            EXPECT_GUARDS(out);
        } else {
            if (c.f == family::U)
                U(true, c.g, &st, packed.stride, c.l, packed.at(0), w.mem.data(), work_first,
                  work_step, t);
            else if (c.f == family::P)
                P(true, c.g, &st, packed.stride, c.l, packed.at(0), w.mem.data(), work_first,
                  work_step, t);
            else
                PP(true, c.g, &st, packed.stride, i32(c.l), packed.at(0), w.mem.data(), c.cache, t);
            // U packs its result, P leaves it in the work area.
            for (u64 q = 0; q < n; ++q) {
                const residues back =
                    c.f == family::P ? residues_of(st, position(q)) : packed.get(q);
                // times(st, in[q], n) is the input scaled by n = 2^l, which the unnormalized
                // inverse leaves behind.
                ASSERT_EQ(back, times(st, in[q], n)) << "position " << q;
            }
        }
        // The forward and inverse must not touch the packed buffer's gap bytes.
        EXPECT_EQ(packed.gap_bytes_changed(), 0u);
        EXPECT_GUARDS(packed.mem);
        EXPECT_GUARDS(w.mem);
        EXPECT_GUARDS(scratch);
    }
}

// The inverse reader-writer drivers store every block once, through calls of
// four blocks a quarter of the transform apart, and return the OR of all
// their results, those of the recursive calls included.
TEST(VstLevelDrivers, InverseStoresReturnTheOrOfEveryStore) {
    const PrimeSet& st = tables76().sets[0];
    for (const driver_case& c : driver_cases) {
        if (c.f != family::LD && c.f != family::LDP) continue;
        SCOPED_TRACE(describe(c));
        // fb and bs are the first block and the block step given to the drivers; position q must
        // be stored at block fb + q * bs.
        const u64 n = u64(1) << c.l, fb = 3, bs = 5;
        work_area w(st, c.f == family::LD ? work_first + n * work_step + 1
                                          : (c.cache < 3 ? 8 : u64(1) << c.cache) + 1);
        packed_buffer packed(st, n);
        doubles e(2 * st.element_vectors);
        std::mt19937_64 rng(1);
        for (u64 q = 0; q < n; ++q) {
            fill_element(st, e.data(), rng);
            packed.put(q, e.data());
            if (c.f == family::LD)
                std::memcpy(w.element(work_first + q * work_step), e.data(),
                            16 * st.element_vectors);
        }
        aligned_guarded<u64> scratch(4 * st.element_vectors);
        // The recording writer keeps the block indices of each store call.
        recording_writer wr;
        const twiddles t = vstk::context(c.level, c.offset);
        u64 check;
        if (c.f == family::LD)
            check = (c.g == grp::b ? qm_VST_transform_store_b_inverse
                                   : qm_VST_transform_store_cd_inverse)(
                &st, &wr, fb, bs, scratch.data(), w.mem.data(), i32(c.l), work_first, work_step,
                t.level, t.offset);
        else
            check = (c.g == grp::b ? qm_VST_unpack_transform_store_b_inverse
                                   : qm_VST_unpack_transform_store_cd_inverse)(
                &st, &wr, fb, bs, scratch.data(), packed.stride, i32(c.l), packed.at(0),
                w.mem.data(), c.cache, t.level, t.offset);
        // Each call stores four blocks, so n positions take n / 4 calls.
        ASSERT_EQ(wr.calls.size(), n / 4);
        // The expected OR has bit i % 64 set for each call i. For l = 4 that is 4 calls, giving
        // 15. For l = 9 it is 128 calls, which wrap around and set all 64 bits.
        u64 all = 0;
        for (u64 i = 0; i < n / 4; ++i)
            all |= u64(1) << (i % 64);
        EXPECT_EQ(check, all);
        std::vector<int> stored(n, 0);
        for (const auto& call : wr.calls)
            for (u64 i = 0; i < 4; ++i) {
                // Every stored index must fall on the fb + q * bs grid.
                ASSERT_EQ((call.blocks[i] - fb) % bs, 0u);
                const u64 q = (call.blocks[i] - fb) / bs;
                ASSERT_LT(q, n);
                ++stored[q];
                // The four blocks of a call lie a quarter of the transform apart. For n = 32, each
                // block is 5 * 8 = 40 indices after the previous one.
                EXPECT_EQ(call.blocks[i], call.blocks[0] + i * bs * (n / 4));
            }
        // Each of the n positions must be stored exactly once.
        EXPECT_EQ(stored, std::vector<int>(n, 1));
    }
}

} // namespace
