// Block passes, passes fused with the leaf kernels and passes through the
// operand reader and writer, each through its public function: every
// forward member against the naive transform of its kernel (so a member
// wired to the wrong kernel or elements fails), every member with its
// mirror giving radix times the input (through the packing), packed-in-place
// members writing only their own packed elements, the product's
// second-operand slot, and the writer calls of the radix-8 store.
#include <functional>

#include "common/mul_oracle.h"
#include "naive_transform.h"
#include "vst/operands.h"
#include "vst_kernels/kernels.h"
#include "vst_kernels/passes.h"

namespace {

using namespace vt;
using qm_VST::PrimeSet;
using vstk::twiddles;

// What the kernel of a pass computes on its n = radix inputs (forward), as
// residues, for the variant and twiddles of the pass.
std::vector<residues> kernel_forward(const PrimeSet& st, int radix, vstk::var v, const twiddles& t,
                                     std::vector<residues> in, outer_tables* o) {
    // l is log2 of the radix: 2 for radix 4 and 3 for radix 8. It is the transform size, and for
    // the low and outer variants it is also the twiddle level, with offset 0.
    const u32 l = radix == 4 ? 2 : 3;
    // low and outer use no context twiddles (level l, offset 0). points and the default case take
    // t.level and t.offset. The default case is reached by blocks and blocks_reduced in the tables
    // below. outer and the default case use the column kind, and outer then multiplies by the rows
    // of o at t.row.
    switch (v) {
    case vstk::var::low:
        return naive_transform(st, in, l, l, 0, naive_kind::points, false);
    case vstk::var::points:
        return naive_transform(st, in, l, t.level, t.offset, naive_kind::points, false);
    case vstk::var::outer: {
        auto out = naive_transform(st, in, l, l, 0, naive_kind::columns, false);
        apply_rows(st, out, *o, t.row);
        return out;
    }
    default:
        return naive_transform(st, in, l, t.level, t.offset, naive_kind::columns, false);
    }
}

// Where a pass reads and writes, as the test checks it: unpack_first reads packed elements and
// writes the work area, pack_last reads the work area and writes packed elements, and in_place
// reads and writes packed elements.
enum class family { unpack_first, pack_last, in_place };

// A block pass and its mirror, through the public functions.
struct block_member {
    const char* name;
    int radix;
    vstk::var v;
    family f;
    std::function<void(const PrimeSet*, u64, void*, double*, u64, u64, const twiddles&)> forward,
        inverse;
};

// Adapts a pass taking a level and offset to the common member signature.
#define VST_CTX(fn)                                                                                \
    [](const PrimeSet* s, u64 stride, void* p, double* w, u64 first, u64 step,                     \
       const twiddles& t) { fn(s, stride, p, w, first, step, t.level, t.offset); }
// Adapts a pass taking row twiddles (rows, steps, row index) to the common signature.
#define VST_ROWS(fn)                                                                               \
    [](const PrimeSet* s, u64 stride, void* p, double* w, u64 first, u64 step,                     \
       const twiddles& t) { fn(s, stride, p, w, first, step, t.rows, t.steps, t.row); }
// In-place passes have no work-area position, so first and step are dropped; the work area is
// still passed.
#define VST_CTX_IN_PLACE(fn)                                                                       \
    [](const PrimeSet* s, u64 stride, void* p, double* w, u64, u64, const twiddles& t) {           \
        fn(s, stride, p, w, t.level, t.offset);                                                    \
    }
#define VST_ROWS_IN_PLACE(fn)                                                                      \
    [](const PrimeSet* s, u64 stride, void* p, double* w, u64, u64, const twiddles& t) {           \
        fn(s, stride, p, w, t.rows, t.steps, t.row);                                               \
    }

using vstk::var;
// Every forward family's mirror comes from the opposite family: an unpack_first forward is undone
// by a pack inverse, and the reverse holds too. The r4c_pack forward is mirrored by
// unpack_r4d_inverse.
const block_member block_members[] = {
    {"unpack_r4b", 4, var::points, family::unpack_first, VST_CTX(qm_VST_unpack_r4b_forward),
     VST_CTX(qm_VST_r4b_pack_inverse)},
    {"unpack_r4c", 4, var::blocks, family::unpack_first, VST_CTX(qm_VST_unpack_r4c_forward),
     VST_CTX(qm_VST_r4c_pack_inverse)},
    {"unpack_r4d", 4, var::blocks_reduced, family::unpack_first, VST_CTX(qm_VST_unpack_r4d_forward),
     VST_CTX(qm_VST_r4d_pack_inverse)},
    {"unpack_r4e", 4, var::outer, family::unpack_first, VST_ROWS(qm_VST_unpack_r4e_forward),
     VST_ROWS(qm_VST_r4e_pack_inverse)},
    {"unpack_r8b", 8, var::points, family::unpack_first, VST_CTX(qm_VST_unpack_r8b_forward),
     VST_CTX(qm_VST_r8b_pack_inverse)},
    {"unpack_r8c", 8, var::blocks, family::unpack_first, VST_CTX(qm_VST_unpack_r8c_forward),
     VST_CTX(qm_VST_r8c_pack_inverse)},
    {"unpack_r8e", 8, var::outer, family::unpack_first, VST_ROWS(qm_VST_unpack_r8e_forward),
     VST_ROWS(qm_VST_r8e_pack_inverse)},
    {"r4b_pack", 4, var::points, family::pack_last, VST_CTX(qm_VST_r4b_pack_forward),
     VST_CTX(qm_VST_unpack_r4b_inverse)},
    {"r4c_pack / unpack_r4d", 4, var::blocks, family::pack_last, VST_CTX(qm_VST_r4c_pack_forward),
     VST_CTX(qm_VST_unpack_r4d_inverse)},
    {"r4e_pack", 4, var::outer, family::pack_last, VST_ROWS(qm_VST_r4e_pack_forward),
     VST_ROWS(qm_VST_unpack_r4e_inverse)},
    {"r8b_pack", 8, var::points, family::pack_last, VST_CTX(qm_VST_r8b_pack_forward),
     VST_CTX(qm_VST_unpack_r8b_inverse)},
    {"r8c_pack", 8, var::blocks, family::pack_last, VST_CTX(qm_VST_r8c_pack_forward),
     VST_CTX(qm_VST_unpack_r8c_inverse)},
    {"r8e_pack", 8, var::outer, family::pack_last, VST_ROWS(qm_VST_r8e_pack_forward),
     VST_ROWS(qm_VST_unpack_r8e_inverse)},
    {"unpack_r4b_pack", 4, var::points, family::in_place,
     VST_CTX_IN_PLACE(qm_VST_unpack_r4b_pack_forward),
     VST_CTX_IN_PLACE(qm_VST_unpack_r4b_pack_inverse)},
    {"unpack_r4c_pack", 4, var::blocks, family::in_place,
     VST_CTX_IN_PLACE(qm_VST_unpack_r4c_pack_forward),
     VST_CTX_IN_PLACE(qm_VST_unpack_r4c_pack_inverse)},
    {"unpack_r4e_pack", 4, var::outer, family::in_place,
     VST_ROWS_IN_PLACE(qm_VST_unpack_r4e_pack_forward),
     VST_ROWS_IN_PLACE(qm_VST_unpack_r4e_pack_inverse)},
    {"unpack_r8b_pack", 8, var::points, family::in_place,
     VST_CTX_IN_PLACE(qm_VST_unpack_r8b_pack_forward),
     VST_CTX_IN_PLACE(qm_VST_unpack_r8b_pack_inverse)},
    {"unpack_r8c_pack", 8, var::blocks, family::in_place,
     VST_CTX_IN_PLACE(qm_VST_unpack_r8c_pack_forward),
     VST_CTX_IN_PLACE(qm_VST_unpack_r8c_pack_inverse)},
    {"unpack_r8e_pack", 8, var::outer, family::in_place,
     VST_ROWS_IN_PLACE(qm_VST_unpack_r8e_pack_forward),
     VST_ROWS_IN_PLACE(qm_VST_unpack_r8e_pack_inverse)},
};

TEST(VstBlockPasses, ForwardMatchesItsKernelAndTheMirrorUndoesIt) {
    for (const block_member& m : block_members)
        for (int slot : {0, 6}) {
            const PrimeSet& st = tables76().sets[slot];
            SCOPED_TRACE(std::string(m.name) + " " + set_names[slot]);
            // The work-area families use elements first + j·step = 3, 5, 7, …, so gaps lie between
            // them. For in_place, first and step are ignored.
            const u64 n = u64(m.radix), first = m.f == family::in_place ? 0 : 3;
            const u64 step = m.f == family::in_place ? 1 : 2;
            std::mt19937_64 rng(u64(slot) + n);
            // One packed element more than the pass uses: it must stay.
            packed_buffer packed(st, n + 1);
            // Work area of first + n·step + 1 elements. For radix 4 that is 3 + 8 + 1 = 12, and
            // the last element used is 3 + 3·2 = 9.
            work_area w(st, first + n * step + 1);
            // One element is 2 · element_vectors doubles, the same 16 · element_vectors bytes
            // copied into the work area below.
            doubles e(2 * st.element_vectors);
            std::vector<residues> in;
            // The loop runs to j = n inclusive. Element n is never part of `in` and always goes to
            // the packed slot n.
            for (u64 j = 0; j <= n; ++j) {
                fill_element(st, e.data(), rng);
                if (j < n) in.push_back(residues_of(st, e.data()));
                // pack_last passes take their inputs from the work area; the other families take
                // them from the packed buffer.
                if (m.f == family::pack_last) {
                    if (j < n)
                        std::memcpy(w.element(first + j * step), e.data(), 16 * st.element_vectors);
                    else
                        packed.put(j, e.data());
                } else {
                    packed.put(j, e.data());
                }
            }
            // Snapshot of the packed buffer, used for the unchanged-input check and the check of
            // the extra element and gaps.
            const std::vector<u8> packed_before = packed.mem.words();
            outer_tables o(st, n, 2, rng);
            // The forward's row twiddles are copied here and written back before o.invert(), so
            // the mirror inverts the same rows the forward used.
            const std::vector<vst::residue_pair> rows = o.rows.words();
            // Context twiddles at level 6 (radix 4) or 7 (radix 8), offset 5. Outer variants use
            // row 2 of o instead.
            twiddles t = vstk::context(m.radix == 4 ? 6 : 7, 5);
            if (m.v == var::outer) t = vstk::outer_rows(o.rows.data(), o.steps.data(), 2);
            const auto want = kernel_forward(st, m.radix, m.v, t, in, &o);
            m.forward(&st, packed.stride, packed.at(0), w.mem.data(), first, step, t);
            // unpack_first results are read from the work area at first + j·step. The other
            // families' results are unpacked from the packed buffer.
            for (u64 j = 0; j < n; ++j) {
                if (m.f == family::unpack_first) {
                    EXPECT_EQ(differs(st, w.element(first + j * step), want[j]), "")
                        << "output " << j;
                } else {
                    EXPECT_EQ(packed.get(j), want[j]) << "output " << j;
                }
            }
            // An unpack_first forward only reads the packed input, so all of its bytes must be
            // unchanged.
            if (m.f == family::unpack_first) {
                EXPECT_EQ(packed.mem.words(), packed_before) << "the packed input changed";
            }
            std::copy(rows.begin(), rows.end(), o.rows.data());
            // Turns o's rows into the inverse row twiddles the mirror expects.
            o.invert();
            m.inverse(&st, packed.stride, packed.at(0), w.mem.data(), first, step, t);
            for (u64 j = 0; j < n; ++j) {
                // Forward followed by its mirror scales each element by the radix n.
                const residues want_back = times(st, in[j], n);
                // A pack_last mirror unpacks back into the work area; the other mirrors leave
                // their result in the packed buffer.
                if (m.f == family::pack_last)
                    EXPECT_EQ(differs(st, w.element(first + j * step), want_back), "")
                        << "element " << j;
                else
                    EXPECT_EQ(packed.get(j), want_back) << "element " << j;
            }
            // The element after the pass's and every gap between them stay.
            EXPECT_EQ(0, std::memcmp(packed.at(n), packed_before.data() + 16 * packed.stride * n,
                                     16 * packed.stride));
            // Bytes between packed elements must not be touched by either direction.
            EXPECT_EQ(packed.gap_bytes_changed(), 0u);
            EXPECT_GUARDS(packed.mem);
            EXPECT_GUARDS(w.mem);
        }
}

// ---- passes fused with the leaf kernels ---------------------------------------------

struct leaf_member {
    // radix is 4 or 8, and outer is true for the 'e' kernels, which the macro below derives from
    // the variant letter.
    int radix;
    bool outer;
    // work-area forward, in-place forward, work-area multiply (square when
    // packed2 is null), in-place multiply (square).
    std::function<void(const PrimeSet*, u64, void*, double*, u64, const twiddles&)> forward_work;
    std::function<void(const PrimeSet*, u64, void*, double*, const twiddles&)> forward_in_place;
    std::function<void(const PrimeSet*, u64, void*, const void*, double*, u64, const twiddles&)>
        inverse_work;
    std::function<void(const PrimeSet*, u64, void*, const void*, double*, const twiddles&)>
        inverse_in_place;
};

// Token pasting builds the eight function names from radix r and variant v. TW is either empty or
// appends the row twiddle arguments after the last fixed argument. A null second operand selects
// the square function over the multiply.
#define VST_LEAF_MEMBER(r, v, ARGS, TW)                                                            \
    leaf_member {                                                                                  \
        r, #v[0] == 'e',                                                                           \
            [](const PrimeSet* s, u64 st, void* p, double* w, u64 first, const twiddles& t) {      \
                qm_VST_r##r##v##_leaf_pack_forward(s, st, p, w, first TW);                         \
            },                                                                                     \
            [](const PrimeSet* s, u64 st, void* p, double* w, const twiddles& t) {                 \
                qm_VST_unpack_r##r##v##_leaf_pack_forward(s, st, p, w TW);                         \
            },                                                                                     \
            [](const PrimeSet* s, u64 st, void* p, const void* p2, double* w, u64 first,           \
               const twiddles& t) {                                                                \
                if (p2)                                                                            \
                    qm_VST_unpack_leaf_r##r##v##_multiply(s, st, p, p2, w, first TW);              \
                else                                                                               \
                    qm_VST_unpack_leaf_r##r##v##_square(s, st, p, w, first TW);                    \
            },                                                                                     \
            [](const PrimeSet* s, u64 st, void* p, const void* p2, double* w, const twiddles& t) { \
                if (p2)                                                                            \
                    qm_VST_unpack_leaf_r##r##v##_pack_multiply(s, st, p, p2, w TW);                \
                else                                                                               \
                    qm_VST_unpack_leaf_r##r##v##_pack_square(s, st, p, w TW);                      \
            }                                                                                      \
    }
#define VST_NO_TW
// The leading comma lets this append to an argument list. VST_NO_TW expands to nothing, for the
// low kernels.
#define VST_ROWS_TW , t.rows, t.steps, t.row

// The low ('a') and outer ('e') leaf kernels, each at radix 4 and 8.
const leaf_member leaf_members[] = {
    VST_LEAF_MEMBER(4, a, , VST_NO_TW),
    VST_LEAF_MEMBER(8, a, , VST_NO_TW),
    VST_LEAF_MEMBER(4, e, , VST_ROWS_TW),
    VST_LEAF_MEMBER(8, e, , VST_ROWS_TW),
};

// A forward leaf pass followed by a square or product pass of the other
// family is N times the cyclic convolution of the N = radix * P points (low
// kernel); with the outer kernels (forward rows, then the inverse rows), the
// product with the transform of a unit (every residue 1) gives N times the
// input. The product's second operand is only read; the forward work-area
// members leave their elements leaf-transformed.
TEST(VstLeafPasses, ForwardThenSquareOrProductIsTheCyclicConvolution) {
    for (const leaf_member& m : leaf_members)
        for (int slot : {0, 5})
            for (bool work_first : {true, false})
                for (bool square : {false, true}) {
                    // Outer members are checked only as a product with the unit operand, so
                    // squaring is skipped for them.
                    if (m.outer && square) continue;
                    const PrimeSet& st = tables76().sets[slot];
                    SCOPED_TRACE(std::string("radix ") + std::to_string(m.radix) +
                                 (m.outer ? " outer " : " low ") + set_names[slot] +
                                 (work_first ? ", work-area forward" : ", in-place forward") +
                                 (square ? ", square" : ", product"));
                    // Work elements start at 4. n + 2 extra elements leave room past the group,
                    // and the in-place passes use elements 0 to n - 1 as scratch.
                    const u64 n = u64(m.radix), first = 4, V = st.element_vectors;
                    // The seed differs per slot, radix and square, so each combination gets its
                    // own inputs.
                    std::mt19937_64 rng(u64(slot) * 3 + n + square);
                    packed_buffer pa(st, n), pb(st, n);
                    work_area w(st, first + n + 2);
                    doubles e(2 * V);
                    std::vector<residues> a, b;
                    doubles a_elements(2 * V * n);
                    for (u64 j = 0; j < n; ++j) {
                        fill_element(st, a_elements.data() + 2 * V * j, rng);
                        a.push_back(residues_of(st, a_elements.data() + 2 * V * j));
                        // For outer members every double of b's element is 0x1p-25, which the
                        // comment above calls the transform of a unit; b is then packed as it is.
                        if (m.outer)
                            for (u64 x = 0; x < 2 * V; ++x)
                                e[x] = 0x1p-25;
                        else
                            fill_element(st, e.data(), rng);
                        b.push_back(residues_of(st, e.data()));
                        pb.put(j, e.data());
                    }
                    outer_tables o(st, n, 1, rng);
                    const std::vector<vst::residue_pair> rows = o.rows.words();
                    const twiddles t = vstk::outer_rows(o.rows.data(), o.steps.data(), 1);
                    // The second operand: forward-transformed by a pass of
                    // the same kind (low), or the unit's transform as it is.
                    // (It runs first: the in-place pass uses work elements 0 ..
                    // n - 1 as scratch.)
                    if (!m.outer) m.forward_in_place(&st, pb.stride, pb.at(0), w.mem.data(), t);
                    // a goes to the work area at first + j for the work-area forward, or to the
                    // packed buffer for the in-place forward.
                    for (u64 j = 0; j < n; ++j)
                        if (work_first)
                            std::memcpy(w.element(first + j), a_elements.data() + 2 * V * j,
                                        16 * V);
                        else
                            pa.put(j, a_elements.data() + 2 * V * j);
                    // A work-area forward both packs its result and leaves the work elements
                    // holding the same transformed values, checked element by element.
                    if (work_first) {
                        m.forward_work(&st, pa.stride, pa.at(0), w.mem.data(), first, t);
                        for (u64 j = 0; j < n; ++j)
                            EXPECT_EQ(differs(st, w.element(first + j), pa.get(j)), "")
                                << "work element " << j << " is not what was packed";
                    } else {
                        m.forward_in_place(&st, pa.stride, pa.at(0), w.mem.data(), t);
                    }
                    // The rows are restored and inverted, so the inverse pass applies the inverse
                    // of the row twiddles the forward used.
                    std::copy(rows.begin(), rows.end(), o.rows.data());
                    o.invert();
                    const std::vector<u8> pb_before = pb.mem.words();
                    // A null second operand selects the square function.
                    const void* p2 = square ? nullptr : pb.at(0);
                    std::vector<residues> got;
                    // The inverse always comes from the other family. After a work-area forward,
                    // the in-place inverse leaves its result packed in pa. After an in-place
                    // forward, the work-area inverse unpacks into work elements first to first + n
                    // - 1.
                    if (work_first) {
                        m.inverse_in_place(&st, pa.stride, pa.at(0), p2, w.mem.data(), t);
                        for (u64 j = 0; j < n; ++j)
                            got.push_back(pa.get(j));
                    } else {
                        m.inverse_work(&st, pa.stride, pa.at(0), p2, w.mem.data(), first, t);
                        for (u64 j = 0; j < n; ++j)
                            got.push_back(residues_of(st, w.element(first + j)));
                    }
                    // Low members expect N times the cyclic convolution of a with a or with b.
                    // Outer members expect a[j] times n · block_points.
                    const auto want =
                        m.outer ? std::vector<residues>() : cyclic_times_n(st, a, square ? a : b);
                    for (u64 j = 0; j < n; ++j)
                        EXPECT_EQ(got[j], m.outer ? times(st, a[j], n * st.block_points) : want[j])
                            << "element " << j;
                    // The product's second operand is only read, so pb must be byte-for-byte
                    // unchanged.
                    EXPECT_EQ(pb.mem.words(), pb_before) << "the second operand changed";
                    EXPECT_GUARDS(pa.mem);
                    EXPECT_GUARDS(w.mem);
                }
}

// The product's second operand of the group's last element goes to the
// element_stride vectors after it: the spare vector and all but the last
// vector of the next element, nothing further.
TEST(VstLeafPasses, ProductSlotEndsOneVectorShortOfTheNextElement) {
    const PrimeSet& st = tables76().sets[0];
    const u64 V = st.element_vectors, first = 4;
    std::mt19937_64 rng(9);
    packed_buffer pa(st, 4), pb(st, 4);
    doubles e(2 * V);
    for (u64 j = 0; j < 4; ++j) {
        fill_element(st, e.data(), rng);
        pa.put(j, e.data());
        pb.put(j, e.data());
    }
    work_area w(st, first + 7);
    const std::vector<double> before = w.mem.words();
    // The radix-4 low product of the four packed elements, with its group at work elements 4 to 7.
    qm_VST_unpack_leaf_r4a_multiply(&st, pa.stride, pa.at(0), pb.at(0), w.mem.data(), first);
    // Offsets here are in doubles from the start of the work area.
    const u64 group_start = u64(w.element(first) - w.mem.data());
    // The slot of element 7's second operand ends 4V doubles after element 7 begins: its 2V
    // doubles, then 2V more.
    const u64 slot_end = u64(w.element(first + 3) - w.mem.data()) + 4 * V;
    // This makes the element stride 2V + 2 doubles, the element plus one spare vector of two
    // doubles. So the slot is that spare vector and all but the last vector of element 8.
    EXPECT_EQ(slot_end, u64(w.element(first + 4) - w.mem.data()) + 2 * V - 2);
    u64 outside = 0;
    // Counts doubles outside the group and its slot that differ, compared as raw 8-byte patterns.
    for (u64 x = 0; x < w.mem.size(); ++x)
        if ((x < group_start || x >= slot_end) && std::memcmp(&w.mem[x], &before[x], 8)) ++outside;
    EXPECT_EQ(outside, 0u);
    // The slot was written (the second operand of element 3 is not zero).
    EXPECT_NE(
        0, std::memcmp(w.mem.data() + slot_end - 2 * V, before.data() + slot_end - 2 * V, 16 * V));
}

// ---- passes through the reader and the writer --------------------------------------

// A forward pass from operand blocks and its mirror into a writer that
// scales by 2^-l (m = 1, length_log l) give the operand's words back.
struct operand_member {
    const char* name;
    int radix;
    // packing is true when the pass also writes packed elements; strided members get a null packed
    // pointer. outer selects row twiddles over context twiddles.
    bool packing, outer;
    std::function<void(const PrimeSet*, const qm_VST::RawOperandIn*, void*, u64, void*, double*,
                       const twiddles&)>
        load;
    std::function<u64(const PrimeSet*, qm_VST::RawOperandOut*, void*, u64, void*, double*,
                      const twiddles&)>
        store;
};

// Strided members load from block 0 with block step 1 into work elements 1, 3, 5, …, 2r - 1 (first
// 1, step 2), and store back from the same elements.
#define VST_STRIDED(r, v)                                                                          \
    operand_member {                                                                               \
        "strided r" #r #v, r, false, false,                                                        \
            [](const PrimeSet* s, const qm_VST::RawOperandIn* rd, void* sc, u64, void*, double* w, \
               const twiddles& t) {                                                                \
                qm_VST_load_r##r##v##_forward(s, rd, 0, 1, sc, w, 1, 2, t.level, t.offset);        \
            },                                                                                     \
            [](const PrimeSet* s, qm_VST::RawOperandOut* wr, void* sc, u64, void*, double* w,      \
               const twiddles& t) {                                                                \
                return qm_VST_r##r##v##_store_inverse(s, wr, 0, 1, sc, w, 1, 2, t.level,           \
                                                      t.offset);                                   \
            }                                                                                      \
    }
// Packing members load blocks into packed elements and unpack on the way to the writer. fwd_args
// and inv_args supply either level/offset or row twiddles.
#define VST_PACKING(r, v, fwd_args, inv_args, outer)                                               \
    operand_member {                                                                               \
        "packing r" #r #v, r, true, outer,                                                         \
            [](const PrimeSet* s, const qm_VST::RawOperandIn* rd, void* sc, u64 stride, void* p,   \
               double* w, const twiddles& t) {                                                     \
                qm_VST_load_r##r##v##_pack_forward(s, rd, 0, 1, sc, stride, p, w fwd_args);        \
            },                                                                                     \
            [](const PrimeSet* s, qm_VST::RawOperandOut* wr, void* sc, u64 stride, void* p,        \
               double* w, const twiddles& t) {                                                     \
                return qm_VST_unpack_r##r##v##_store_inverse(s, wr, 0, 1, sc, stride, p,           \
                                                             w inv_args);                          \
            }                                                                                      \
    }
// Appends the context twiddle level and offset to an argument list.
#define VST_CTX_ARGS , t.level, t.offset

// Strided and packing loaders with their matching stores, each at radix 4 and 8.
const operand_member operand_members[] = {
    VST_STRIDED(4, b),
    VST_STRIDED(4, c),
    VST_STRIDED(4, d),
    VST_STRIDED(8, b),
    VST_STRIDED(8, c),
    VST_PACKING(4, b, VST_CTX_ARGS, VST_CTX_ARGS, false),
    VST_PACKING(4, d, VST_CTX_ARGS, VST_CTX_ARGS, false),
    VST_PACKING(4, e, VST_ROWS_TW, VST_ROWS_TW, true),
    VST_PACKING(8, b, VST_CTX_ARGS, VST_CTX_ARGS, false),
    VST_PACKING(8, c, VST_CTX_ARGS, VST_CTX_ARGS, false),
    VST_PACKING(8, e, VST_ROWS_TW, VST_ROWS_TW, true),
};

template <class W, int primes> void operand_round_trip(const operand_member& m, int slot) {
    const PrimeSet& st = tables76().sets[slot];
    SCOPED_TRACE(std::string(m.name) + " " + set_names[slot] + (sizeof(W) == 4 ? " c32" : " c64"));
    // l is log2 of the radix, so the operand spans 2^l blocks, one per pass input.
    const u32 l = m.radix == 4 ? 2 : 3;
    // Wb is the words of W per block: block_points · 9 bytes for four primes or · 21 for eight,
    // divided by the word size. total covers 2^l blocks.
    const u64 Wb = st.block_points * (primes == 4 ? 9 : 21) / sizeof(W), total = Wb << l;
    const auto words = test_kit::make_words<W>(total, test_kit::fill::random, u64(slot) + l);
    std::mt19937_64 rng(l);
    vst::operand_reader<W, primes> reader(&st, words.data(), words.size());
    aligned_guarded<u64> scratch(4 * st.element_vectors);
    packed_buffer packed(st, u64(m.radix));
    // Room for the strided members' elements 1, 3, …, 2·radix - 1, plus one.
    work_area w(st, 2 * u64(m.radix) + 1);
    // Row 0 of o supplies the outer members' twiddles.
    outer_tables o(st, u64(m.radix), 0, rng);
    const std::vector<vst::residue_pair> rows = o.rows.words();
    // Context twiddles at level l + 3, offset 5; outer members use row 0 of o instead.
    twiddles t = vstk::context(l + 3, 5);
    if (m.outer) t = vstk::outer_rows(o.rows.data(), o.steps.data(), 0);
    // Only packing members get a packed buffer; strided ones get null.
    void* p = m.packing ? packed.at(0) : nullptr;
    m.load(&st, &reader, scratch.data(), packed.stride, p, w.mem.data(), t);
    std::copy(rows.begin(), rows.end(), o.rows.data());
    o.invert();
    // Every block its own carry group (split level l): a radix-8 pass stores
    // blocks 0, 2, 4, 6 before 1, 3, 5, 7.
    aligned_guarded<W> out(total, W(0x77));
    aligned_guarded<i64> records((primes == 4 ? 6 : 10) << (l - 1));
    vst::operand_writer<W, primes> writer(&st, out.data(), 0, total, l, l, st.m, 0, l,
                                          records.data());
    const u64 check = m.store(&st, &writer, scratch.data(), packed.stride, p, w.mem.data(), t);
    // Carries are propagated before comparing, so out holds final words.
    writer.propagate_carries();
    EXPECT_EQ(out.words(), words);
    // The store's returned value must stay under 2^(1 + s + l).
    EXPECT_LT(check, u64(1) << (1 + st.s + l)); // the parameter object's bound
    EXPECT_GUARDS(out);
    EXPECT_GUARDS(scratch);
    EXPECT_GUARDS(packed.mem);
    EXPECT_GUARDS(w.mem);
}

TEST(VstOperandPasses, LoadThenStoreGivesTheOperandBack) {
    for (const operand_member& m : operand_members) {
        // Four-prime sets are tried on slot 0 and eight-prime sets on slot 4, each with 64- and
        // 32-bit words.
        operand_round_trip<u64, 4>(m, 0);
        operand_round_trip<u32, 4>(m, 0);
        operand_round_trip<u64, 8>(m, 4);
        operand_round_trip<u32, 8>(m, 4);
    }
}

// The leaf family: whole transforms of 4 or 8 blocks from the reader to the
// writer, square and product against mpz_mul (operands of half the blocks,
// so that the cyclic convolution does not wrap).
template <class W, int primes> void leaf_product(int radix, int slot, bool square) {
    const PrimeSet& st = tables76().sets[slot];
    SCOPED_TRACE("radix " + std::to_string(radix) + " " + set_names[slot] +
                 (sizeof(W) == 4 ? " c32" : " c64") + (square ? " square" : " product"));
    const u32 l = radix == 4 ? 2 : 3;
    const u64 Wb = st.block_points * (primes == 4 ? 9 : 21) / sizeof(W), total = Wb << l;
    // Lengths total/2 - 1 and total/2 - 2 give a product of at most total - 3 words, so the cyclic
    // convolution over total words cannot wrap.
    const auto a = test_kit::make_words<W>(total / 2 - 1, test_kit::fill::ones, 3);
    const auto b = test_kit::make_words<W>(total / 2 - 2, test_kit::fill::random, 4);
    aligned_guarded<u64> scratch(4 * st.element_vectors);
    packed_buffer pa(st, u64(radix)), pb(st, u64(radix));
    work_area w(st, u64(radix) + 1);
    vst::operand_reader<W, primes> ra(&st, a.data(), a.size()), rb(&st, b.data(), b.size());
    auto forward =
        radix == 4 ? qm_VST_load_r4a_leaf_pack_forward : qm_VST_load_r8a_leaf_pack_forward;
    // a is transformed into pa. For a product, b is transformed into pb with the same scratch and
    // work area.
    forward(&st, &ra, 0, 1, scratch.data(), pa.stride, pa.at(0), w.mem.data());
    if (!square) forward(&st, &rb, 0, 1, scratch.data(), pb.stride, pb.at(0), w.mem.data());
    aligned_guarded<W> out(total, W(0x77));
    aligned_guarded<i64> records((primes == 4 ? 6 : 10) << (l - 1));
    vst::operand_writer<W, primes> writer(&st, out.data(), 0, total, l, u32(st.s) + l, st.m, 0, l,
                                          records.data());
    u64 check;
    // The square reads only pa. The multiply reads pa with pb as its second operand, and both
    // write to the writer.
    if (square)
        check = (radix == 4 ? qm_VST_unpack_leaf_r4a_store_square
                            : qm_VST_unpack_leaf_r8a_store_square)(
            &st, &writer, 0, 1, scratch.data(), pa.stride, pa.at(0), w.mem.data());
    else
        check = (radix == 4 ? qm_VST_unpack_leaf_r4a_store_multiply
                            : qm_VST_unpack_leaf_r8a_store_multiply)(
            &st, &writer, 0, 1, scratch.data(), pa.stride, pa.at(0), pb.at(0), w.mem.data());
    writer.propagate_carries();
    // The exact product from mpz_mul, taken as words 0 to total - 1 for comparison with out.
    const auto want = window_of(gmp_product(a, square ? a : b), 0, total);
    const auto got = out.words();
    // Only the first mismatching word is reported, so a bad block does not flood the output.
    u64 first_bad = total;
    for (u64 i = 0; i < total && first_bad == total; ++i)
        if (got[i] != want[i]) first_bad = i;
    EXPECT_EQ(first_bad, total) << "of " << total << " words (" << Wb << " per block)";
    // Products allow a larger result bound, 2^(3 + s + l), than the round trip's 2^(1 + s + l).
    EXPECT_LT(check, u64(1) << (3 + st.s + l));
    EXPECT_GUARDS(out);
    EXPECT_GUARDS(w.mem);
}

TEST(VstOperandPasses, LeafTransformsSquareAndMultiplyExactly) {
    for (int radix : {4, 8})
        for (bool square : {false, true}) {
            // Each radix and mode runs on four- and eight-prime sets with both word sizes.
            leaf_product<u64, 4>(radix, 1, square);
            leaf_product<u32, 4>(radix, 0, square);
            leaf_product<u64, 8>(radix, 7, square);
            leaf_product<u32, 8>(radix, 4, square);
        }
}

// The radix-8 inverse members store the even elements with blocks
// first_block + {0, 2, 4, 6} block_step, then the odd ones, and return the
// OR of both results.
TEST(VstOperandPasses, RadixEightStoresEvenThenOddElements) {
    const PrimeSet& st = tables76().sets[0];
    aligned_guarded<u64> scratch(4 * st.element_vectors);
    packed_buffer packed(st, 8);
    // 25 elements cover member 0's elements 1 to 15 (first 1, step 2) and the other members'
    // elements 0 to 7.
    work_area w(st, 2 * 8 + 9);
    doubles e(2 * st.element_vectors);
    std::mt19937_64 rng(2);
    for (u64 j = 0; j < 8; ++j) {
        fill_element(st, e.data(), rng);
        packed.put(j, e.data());
    }
    // First block 5 and block step 3: the even elements go to blocks 5, 11, 17, 23 and the odd
    // ones to 8, 14, 20, 26.
    const u64 fb = 5, bs = 3;
    for (int member = 0; member < 3; ++member) {
        SCOPED_TRACE(member);
        recording_writer wr;
        u64 check;
        // Members 1 and 2 read work elements 0 to 7 consecutively; member 0 overrides this.
        u64 first = 0, step = 1;
        if (member == 0) {
            first = 1, step = 2;
            // Member 0 is the strided radix-8 store, reading work elements 1, 3, …, 15, with
            // context level 3 and offset 0.
            check = qm_VST_r8b_store_inverse(&st, &wr, fb, bs, scratch.data(), w.mem.data(), first,
                                             step, 3, 0);
        } else if (member == 1) {
            check = qm_VST_unpack_r8c_store_inverse(&st, &wr, fb, bs, scratch.data(), packed.stride,
                                                    packed.at(0), w.mem.data(), 4, 1);
        } else {
            check = qm_VST_unpack_leaf_r8a_store_square(&st, &wr, fb, bs, scratch.data(),
                                                        packed.stride, packed.at(0), w.mem.data());
        }
        // Exactly two writer calls, four blocks each.
        ASSERT_EQ(wr.calls.size(), 2u);
        // The returned value must be 1 | 2 = 3, the OR of what the two writer calls returned.
        EXPECT_EQ(check, 1u | 2u);
        for (u64 c = 0; c < 2; ++c)
            for (u64 i = 0; i < 4; ++i) {
                // Call 0 gets elements j = 0, 2, 4, 6 and call 1 gets j = 1, 3, 5, 7. Each element
                // j goes to block fb + j·bs from work element first + j·step.
                const u64 j = 2 * i + c;
                EXPECT_EQ(wr.calls[c].blocks[i], fb + j * bs) << "call " << c << " block " << i;
                EXPECT_EQ(wr.calls[c].elements[i], w.element(first + j * step));
            }
    }
}

} // namespace
