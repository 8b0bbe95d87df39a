// Disk multiplication: the swap-mode multiplier and the window products of
// operands held in swap files.
//
// The selection builds the disk-backed parameter object for a product size
// in the multiplier's storage: the disk HNT below 2^38 product bits (the
// in-memory VST threshold, qm_MUL_vst_threshold_bits), the disk VST from
// there, each planned with the caller's I/O buffer as its memory budget and
// the swap device's minimum I/O size. This is the only code that names the
// disk engines; the swap-mode numbers work through qmf_MULv3_tp (its
// forward, pointwise and inverse steps, and its whole products through
// "qzr_Ta.sf" and "qzr_Tb.sf", arith/mul_params.h).
//
// A file operand is a swap file and the byte offset of its lowest word;
// words are little-endian, 4 bytes for the c32 operations and 8 for the c64
// ones, and every length and window counts words of that size.
//
// Window products. Words [lo, hi) of a square or product:
// 1. The operands are reduced as the in-memory window front-ends reduce
//    them (arith/mul_window.h): low words that reach the window only
//    through carries are dropped (one word below the window is kept), the
//    offsets growing by the word size per dropped word and the window moving
//    down; then each operand is cut to the low hi words.
// 2. The multiplier is selected for N = max(hi, F - lo) words, F the product
//    length of the reduced operands (2m for a square of m words, |L| + |S|
//    for a product): the least length whose cyclic product folds its top
//    words only onto words below lo. A window that reaches the product's top
//    (hi >= F) is not folded at all.
// 3. The whole square or product of the parameter object runs with the
//    longer operand first.
// What reaches the window meets the window contract of arith/mul_params.h:
// exact from word 0, else exact or one unit short in the lowest word; when
// the window stops below the product's top the fold adds the top words
// (less than one unit of word lo) onto the bottom, so such a window is
// within one unit either way. A window that no product word reaches is
// written as zeros.
#pragma once
#include <cstddef>

#include "arith/mul_params.h"

// Room for the larger of the two disk-backed parameter objects; the
// selection checks at compile time that each fits.
inline constexpr std::size_t qmf_MULv3_storage_bytes = 256;

// The swap-mode multiplier: the selected parameter object, built in place.
// It points into itself, so it is not copied; it owns nothing else and is
// dropped without clean-up.
struct qmf_MULv3_multiplier {
    qmf_MULv3_tp* tp = nullptr; // points into storage once selected
    alignas(16) unsigned char storage[qmf_MULv3_storage_bytes];

    qmf_MULv3_multiplier() = default;
    qmf_MULv3_multiplier(const qmf_MULv3_multiplier&) = delete;
    qmf_MULv3_multiplier& operator=(const qmf_MULv3_multiplier&) = delete;
};

// Builds M's parameter object for a product of n 32-bit (64-bit) words with
// buffer_bytes as its memory budget (the object's memory_bytes may exceed a
// budget below its smallest plan; its operations then throw), the swap
// device's minimum I/O size and the thread count. Reads no table and does
// no I/O; tables are kept for the operations. Returns 0. Throws qm_exception
// qm_MUL_size_limit beyond the largest parameter row.
int qmf_MULv3_select_c32(qmf_MULv3_multiplier* M, u64 n, u64 buffer_bytes, u64 min_io, u64 threads,
                         qm_MUL_tables* tables);
int qmf_MULv3_select_c64(qmf_MULv3_multiplier* M, u64 n, u64 buffer_bytes, u64 min_io, u64 threads,
                         qm_MUL_tables* tables);

// The product words N for which the window products select their multiplier
// (steps 1 and 2 above); 0 when no product word reaches the window.
u64 qmf_MULv3_sqr_slice_words(u64 n, u64 lo, u64 hi);
u64 qmf_MULv3_mul_slice_words(u64 na, u64 nb, u64 lo, u64 hi);

// Words [lo, hi) of the square of the n-word operand at (A, A_pos), or of the
// product of (A, A_pos, na) and (B, B_pos, nb), into the file R from byte
// R_pos (word lo there), through the device's scratch transform files, with
// the caller's I/O buffer (16-byte aligned) and the status line (may be
// null). R must not overlap an operand. Returns the selection's result, 0.
// A buffer below the selected object's memory_bytes throws qm_exception
// qm_MUL_disk_buffer_too_small before any file is made or read; the scratch
// files are gone when the call returns or throws.
int qmf_MULv3_sqr_slice_c32(qm_SFP_sfd* device, qm_MUL_tables* tables, qm_SFP_sf* R, u64 R_pos,
                            u64 lo, u64 hi, qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer, u64 bytes,
                            u64 threads, qm_status* status);
int qmf_MULv3_sqr_slice_c64(qm_SFP_sfd* device, qm_MUL_tables* tables, qm_SFP_sf* R, u64 R_pos,
                            u64 lo, u64 hi, qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer, u64 bytes,
                            u64 threads, qm_status* status);
int qmf_MULv3_mul_slice_c32(qm_SFP_sfd* device, qm_MUL_tables* tables, qm_SFP_sf* R, u64 R_pos,
                            u64 lo, u64 hi, qm_SFP_sf* A, u64 A_pos, u64 na, qm_SFP_sf* B,
                            u64 B_pos, u64 nb, void* buffer, u64 bytes, u64 threads,
                            qm_status* status);
int qmf_MULv3_mul_slice_c64(qm_SFP_sfd* device, qm_MUL_tables* tables, qm_SFP_sf* R, u64 R_pos,
                            u64 lo, u64 hi, qm_SFP_sf* A, u64 A_pos, u64 na, qm_SFP_sf* B,
                            u64 B_pos, u64 nb, void* buffer, u64 bytes, u64 threads,
                            qm_status* status);
