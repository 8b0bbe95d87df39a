// The VST transform passes written once over the vector backend (vec2.h).
//
// Every radix kernel, applier, pass and driver of the public headers
// vst_kernels/radix.h, passes.h and transforms.h is a one-line wrapper around
// a member of one of the class templates below, instantiated with vsse. The
// same templates instantiated with vscalar form the scalar twin of the whole
// transform, down to the packing and the leaf kernels, which the tests
// compare with the SSE form bit for bit. Each class template is defined and
// explicitly instantiated for both backends in one source file.
//
// Inside, the many named variants of the public interface collapse to a few
// parameters:
//   radix     4 or 8;
//   var       the kernel variant: low (a), points (b), blocks (c),
//             blocks_reduced (d), outer (e);
//   grp       the kernel group of a recursion or driver: b (points), cd
//             (blocks and reduced blocks), ce (blocks and outer);
//   twiddles  the twiddle arguments of one call: (level, offset) for the
//             points, blocks and reduced-blocks kernels, (rows, steps, row)
//             for the outer kernels, nothing for the low kernels.
#pragma once
#include <xmmintrin.h>

#include "support/contract.h"
#include "vst_kernels/internal/vec2.h"
#include "vst_kernels/operand_io.h"
#include "vst_kernels/prime_set.h"

namespace vstk {

using qm_VST::PrimeSet;
using qm_VST::RawOperandIn;
using qm_VST::RawOperandOut;
using vst::residue_pair;
using vstv::vscalar;
using vstv::vsse;

enum class var { low, points, blocks, blocks_reduced, outer };
enum class grp { b, cd, ce };

struct twiddles {
    u32 level = 0;
    u64 offset = 0;
    residue_pair* rows = nullptr;
    const residue_pair* steps = nullptr;
    u64 row = 0;
};
inline twiddles context(u32 level, u64 offset) {
    twiddles t;
    t.level = level;
    t.offset = offset;
    return t;
}
inline twiddles outer_rows(residue_pair* rows, const residue_pair* steps, u64 row) {
    twiddles t;
    t.rows = rows;
    t.steps = steps;
    t.row = row;
    return t;
}
// The same outer tables from row `row` + d.
inline twiddles rows_from(const twiddles& t, u64 d) {
    return outer_rows(t.rows, t.steps, t.row + d);
}

// Work element i in the padded layout: a spare vector after every 4 elements.
inline double* element_at(const PrimeSet* set, double* work, u64 i) {
    return work + 2 * (i * set->element_stride + (i >> set->pad_shift) * set->pad_gap);
}
// `vectors` 16-byte vectors after `p`.
inline void* vectors_after(void* p, u64 vectors) {
    return static_cast<u8*>(p) + 16 * vectors;
}
inline const void* vectors_after(const void* p, u64 vectors) {
    return static_cast<const u8*>(p) + 16 * vectors;
}
// Offsets may be null (the square of a pass that also serves the product).
inline const void* maybe_after(const void* p, u64 vectors) {
    return p ? vectors_after(p, vectors) : nullptr;
}

inline void prefetch(const void* p) {
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
}

// ---- the whole-element operations on one backend ------------------------------------
template <class V> struct element_ops {
    static void pack(const PrimeSet* set, const double* element, void* packed);
    static void unpack(const PrimeSet* set, double* element, const void* packed);
    static void leaf_forward(const PrimeSet* set, double* element);
    static void leaf_square(const PrimeSet* set, double* element);
    static void leaf_multiply(const PrimeSet* set, double* element, const double* other);
};

// ---- radix kernels (one butterfly step on 4 or 8 elements, in place) ----------------
template <class V> struct radix4 {
    static void run(var v, bool inverse, const PrimeSet* set, double* const e[4],
                    const twiddles& t);
};
template <class V> struct radix8 {
    static void run(var v, bool inverse, const PrimeSet* set, double* const e[8],
                    const twiddles& t);
};
// The radix-4 (radix 4) or radix-8 kernel on e.
template <class V>
inline void radix_kernel(int radix, var v, bool inverse, const PrimeSet* set, double* const e[8],
                         const twiddles& t) {
    if (radix == 4)
        radix4<V>::run(v, inverse, set, e, t);
    else
        radix8<V>::run(v, inverse, set, e, t);
}

// ---- appliers and recursive transforms on the work area -----------------------------
template <class V> struct recursions {
    // One kernel on work elements first + j * step, j < radix.
    static void apply(int radix, var v, bool inverse, const PrimeSet* set, double* work, u64 first,
                      u64 step, const twiddles& t);
    // A transform of 2^l work elements first + i * step (l >= 2).
    static void forward(grp g, const PrimeSet* set, double* work, u32 l, u64 first, u64 step,
                        const twiddles& t);
    static void inverse(grp g, const PrimeSet* set, double* work, u32 l, u64 first, u64 step,
                        const twiddles& t);
};

// ---- one kernel joined to packing, the leaf kernels, the reader or the writer -------
// How the elements of a block pass meet the packed buffer.
enum class flow {
    unpack_first, // forward: unpack, kernel; inverse: kernel, pack
    pack_last,    // forward: kernel, pack; inverse: unpack, kernel
    in_place      // unpack, kernel, pack, through work elements 0 .. radix - 1
};
template <class V> struct block_passes {
    // packed element j <-> work element first + j * step (in place: j).
    static void run(int radix, var v, bool inverse, flow f, const PrimeSet* set, u64 stride,
                    void* packed, double* work, u64 first, u64 step, const twiddles& t);
};
template <class V> struct leaf_passes {
    // v is low or outer. In place: through work elements 0 .. radix - 1 and
    // back into `packed`; otherwise work elements first + j.
    static void forward(int radix, var v, bool in_place, const PrimeSet* set, u64 stride,
                        void* packed, double* work, u64 first, const twiddles& t);
    // The square (packed2 null) or the product with packed2, then the kernel.
    static void inverse(int radix, var v, bool in_place, const PrimeSet* set, u64 stride,
                        void* packed, const void* packed2, double* work, u64 first,
                        const twiddles& t);
};
template <class V> struct operand_passes {
    // packed null: the strided family (work elements first + j * step);
    // otherwise the packing family (work elements j).
    static void load(int radix, var v, const PrimeSet* set, const RawOperandIn* reader,
                     u64 first_block, u64 block_step, void* scratch, u64 stride, void* packed,
                     double* work, u64 first, u64 step, const twiddles& t);
    static u64 store(int radix, var v, const PrimeSet* set, RawOperandOut* writer, u64 first_block,
                     u64 block_step, void* scratch, u64 stride, void* packed, double* work,
                     u64 first, u64 step, const twiddles& t);
    // The leaf family: whole transforms of 4 or 8 elements through work
    // elements 0 .. radix - 1 (packed2 null: the square).
    static void load_leaf(int radix, const PrimeSet* set, const RawOperandIn* reader,
                          u64 first_block, u64 block_step, void* scratch, u64 stride, void* packed,
                          double* work);
    static u64 store_leaf(int radix, const PrimeSet* set, RawOperandOut* writer, u64 first_block,
                          u64 block_step, void* scratch, u64 stride, void* packed,
                          const void* packed2, double* work);
};

// ---- per-level drivers --------------------------------------------------------------
template <class V> struct level_drivers {
    // U: unpack first, result in the work area / its inverse, pack last.
    static void unpack_transform(grp g, const PrimeSet* set, u64 stride, u32 l, void* packed,
                                 double* work, u64 first, u64 step, const twiddles& t);
    static void transform_pack_inverse(grp g, const PrimeSet* set, u64 stride, u32 l, void* packed,
                                       double* work, u64 first, u64 step, const twiddles& t);
    // P: the work area, pack last / its inverse, unpack first.
    static void transform_pack(grp g, const PrimeSet* set, u64 stride, u32 l, void* packed,
                               double* work, u64 first, u64 step, const twiddles& t);
    static void unpack_transform_inverse(grp g, const PrimeSet* set, u64 stride, u32 l,
                                         void* packed, double* work, u64 first, u64 step,
                                         const twiddles& t);
    // PP: packed to packed in place (g is b or cd).
    static void packed_transform(grp g, bool inverse, const PrimeSet* set, u64 stride, i32 l,
                                 void* packed, double* work, i32 cache_level, const twiddles& t);
    // LD: the reader into the work area / the work area to the writer.
    static void load_transform(grp g, const PrimeSet* set, const RawOperandIn* reader,
                               u64 first_block, u64 block_step, void* scratch, double* work, i32 l,
                               u64 first, u64 step, const twiddles& t);
    static u64 transform_store(grp g, const PrimeSet* set, RawOperandOut* writer, u64 first_block,
                               u64 block_step, void* scratch, double* work, i32 l, u64 first,
                               u64 step, const twiddles& t);
    // LDP: the reader into packed / packed to the writer.
    static void load_transform_pack(grp g, const PrimeSet* set, const RawOperandIn* reader,
                                    u64 first_block, u64 block_step, void* scratch, u64 stride,
                                    i32 l, void* packed, double* work, i32 cache_level,
                                    const twiddles& t);
    static u64 unpack_transform_store(grp g, const PrimeSet* set, RawOperandOut* writer,
                                      u64 first_block, u64 block_step, void* scratch, u64 stride,
                                      i32 l, void* packed, double* work, i32 cache_level,
                                      const twiddles& t);
};

// ---- leaf-fused drivers and in-cache transforms (g is b or ce) ----------------------
template <class V> struct in_cache {
    // LP: work elements first + q, the last stage fused with the forward
    // leaves and packing / unpacking, the square or product leaves first
    // (packed2 null: square).
    static void transform_leaf_pack(grp g, const PrimeSet* set, u64 stride, u32 l, void* packed,
                                    double* work, u64 first, const twiddles& t);
    static void unpack_leaf_transform(grp g, const PrimeSet* set, u64 stride, u32 l, void* packed,
                                      const void* packed2, double* work, u64 first,
                                      const twiddles& t);
    // A whole row of 2^l packed elements in place.
    static void forward(grp g, const PrimeSet* set, u64 stride, i32 l, void* packed, double* work,
                        i32 cache_level, const twiddles& t);
    static void inverse(grp g, const PrimeSet* set, u64 stride, i32 l, void* packed,
                        const void* packed2, double* work, i32 cache_level, const twiddles& t);
};

// ---- out-of-cache levels and outer twiddles -----------------------------------------
template <class V> struct out_of_cache {
    static void outer_twiddles(bool inverse, const PrimeSet* set, residue_pair* rows,
                               residue_pair* steps, u32 l, u32 a, u64 c0);
    static void columns(bool inverse, const PrimeSet* set, u64 stride, i32 l, void* packed,
                        double* work, i32 cache_level, residue_pair* rows,
                        const residue_pair* steps, u64 row);
    static void forward(const PrimeSet* set, u64 stride, i32 l, void* packed, double* work,
                        i32 cache_level, residue_pair* twiddle_scratch);
    // packed2 null: the square.
    static void inverse(const PrimeSet* set, u64 stride, i32 l, void* packed, const void* packed2,
                        double* work, i32 cache_level, residue_pair* twiddle_scratch);
};

// ---- input and output passes of the column groups ----------------------------------
template <class V> struct column_passes {
    static void input_pass(const PrimeSet* set, const RawOperandIn* reader, u64 first_block,
                           u64 block_step, void* scratch, u64 stride, i32 l, void* packed,
                           double* work, i32 cache_level, residue_pair* rows,
                           const residue_pair* steps, u64 row);
    static u64 output_pass(const PrimeSet* set, RawOperandOut* writer, u64 first_block,
                           u64 block_step, void* scratch, u64 stride, i32 l, void* packed,
                           double* work, i32 cache_level, residue_pair* rows,
                           const residue_pair* steps, u64 row);
};

// ---- serial tops and small transforms -----------------------------------------------
template <class V> struct tops {
    static void forward_small(const PrimeSet* set, const RawOperandIn* reader, u64 first_block,
                              u64 block_step, void* scratch, u64 packed_stride, i32 l,
                              i32 column_level, void* packed, double* work, i32 cache_level);
    // packed2 null: the square.
    static u64 inverse_small(const PrimeSet* set, RawOperandOut* writer, u64 first_block,
                             u64 block_step, void* scratch, u64 packed_stride, i32 l,
                             i32 column_level, void* packed, const void* packed2, double* work,
                             i32 cache_level);
    static void forward_serial(const PrimeSet* set, const RawOperandIn* reader, u64 first_block,
                               u64 block_step, void* scratch, u64 packed_stride, i32 k,
                               i32 column_level, void* packed, double* work, i32 cache_level,
                               residue_pair* twiddle_scratch);
    static u64 inverse_serial(const PrimeSet* set, RawOperandOut* writer, u64 first_block,
                              u64 block_step, void* scratch, u64 packed_stride, i32 k,
                              i32 column_level, void* packed, const void* packed2, double* work,
                              i32 cache_level, residue_pair* twiddle_scratch);
};

extern template struct element_ops<vsse>;
extern template struct element_ops<vscalar>;
extern template struct radix4<vsse>;
extern template struct radix4<vscalar>;
extern template struct radix8<vsse>;
extern template struct radix8<vscalar>;
extern template struct recursions<vsse>;
extern template struct recursions<vscalar>;
extern template struct block_passes<vsse>;
extern template struct block_passes<vscalar>;
extern template struct leaf_passes<vsse>;
extern template struct leaf_passes<vscalar>;
extern template struct operand_passes<vsse>;
extern template struct operand_passes<vscalar>;
extern template struct level_drivers<vsse>;
extern template struct level_drivers<vscalar>;
extern template struct in_cache<vsse>;
extern template struct in_cache<vscalar>;
extern template struct out_of_cache<vsse>;
extern template struct out_of_cache<vscalar>;
extern template struct column_passes<vsse>;
extern template struct column_passes<vscalar>;
extern template struct tops<vsse>;
extern template struct tops<vscalar>;

} // namespace vstk

namespace vstk {

// ---- the variants and twiddles of the driver template ---------------------------------
//
// A recursion or driver of group g on 2^l positions at context t runs:
//   l = 2, 3: one radix-4 or radix-8 step at t;
//   l = 4:   first stage q = 0..3 on positions q, q + 4, q + 8, q + 12 at
//            stage1(t, q), then q = 0..3 on positions 4q .. 4q + 3 at
//            stage2(t, q);
//   longer:  a + b = l; columns j < 2^b on positions j + i 2^b at
//            column(t, l, j) (ce: a cd column), then rows i < 2^a on
//            positions i 2^b .. i 2^b + 2^b - 1 at row(t, a, i 2^b).
// The inverse runs the same steps mirrored, rows before columns.

// The kernel of a group's step: points for b, outer for ce, the given blocks
// kernel for cd.
inline var pick(grp g, var for_cd) {
    return g == grp::b ? var::points : g == grp::cd ? for_cd : var::outer;
}
// The first stage of l = 4: points for b, blocks otherwise.
inline var first_stage(grp g) {
    return g == grp::b ? var::points : var::blocks;
}
// The first stage of l = 4 where its inputs may be products of a stage before
// it in the work area (the recursions and the P drivers): the blocks sums
// reduced. The second stage sums four first-stage outputs into one product
// operand; from products of up to 0.9q that would be 14.4q, beyond what a
// product takes exactly, while reduced sums keep it at four terms. Inputs
// fresh from the reader or an unpack are reduced, and there the blocks
// kernel's sixteen terms stay within 8q.
inline var first_stage_after(grp g) {
    return g == grp::b ? var::points : var::blocks_reduced;
}
inline twiddles stage1(grp g, const twiddles& t, u64 q) {
    return g == grp::ce ? context(4, q) : context(t.level, t.offset + (q << (t.level - 4)));
}
inline twiddles stage2(grp g, const twiddles& t, u64 q) {
    return g == grp::ce ? rows_from(t, 4 * q) : context(t.level - 2, t.offset);
}
inline grp column_group(grp g) {
    return g == grp::ce ? grp::cd : g;
}
inline twiddles column(grp g, const twiddles& t, u32 l, u64 j) {
    return g == grp::ce ? context(l, j) : context(t.level, t.offset + (j << (t.level - l)));
}
inline twiddles row(grp g, const twiddles& t, u32 a, u64 first_position) {
    return g == grp::ce ? rows_from(t, first_position) : context(t.level - a, t.offset);
}

} // namespace vstk
