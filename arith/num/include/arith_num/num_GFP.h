// Floating numbers: a sign, a word exponent and at most a working precision
// of words.
//
// The numbers of the in-memory Newton iterations, block sums and series
// evaluations. Every operation takes the precision p in 64-bit words:
// products and transform inverses keep the top p + 2 words, sums the top
// p + 1. Large products go through the window front-ends or through forward
// transforms (Transform) computed once and reused; a transform product may
// wrap around when the multiplier is smaller than the full product, and only
// the words that the wrap leaves intact are kept.
//
// Error bounds, in units u of the lowest word a result keeps; the two words
// a product keeps beyond the precision p are the guard words that absorb
// them (the Newton steps' residual tests must allow for them):
// - set_sqr, set_mul: the top words of the product cut, through a window
//   front-end whose window is exact or one unit short (the window contract
//   of arith/mul_params.h): exact - 2u < result <= exact.
// - set_inverse_fsqr, set_inverse_fmul: the kept words below te, exact or one
//   unit short in their lowest word when the product fits the multiplier;
//   after a wrap-around one unit either way. As values, exact being the
//   product's words below te: exact - 2u < result <= exact without a wrap,
//   exact - 2u < result <= exact + u with one, each read modulo the window
//   (an exact window of zeros can come back as all ones, and after a wrap
//   all ones as zeros).
// - set_uadd, set_usub, set_add, set_sub: the operands' words at and above
//   the bottom position added or subtracted, the words below it dropped:
//   exact - 2u < result < exact + u for the operands as stored.
//
// The object does not own its memory. Zero is L = 0, exp = 0, sign = 1.
#pragma once
#include "arith/mul_multiplier.h"
#include "arith_num/num_BIh.h"
#include "arith_num/num_EFPh.h"

struct qob_cdi_GFP {
    u64* base = nullptr;  // start of the caller's allocation
    u64* words = nullptr; // least significant stored word, inside the allocation
    i64 exp = 0;          // the magnitude is words[0, L) x 2^(64 exp)
    u64 L = 0;            // 0 is zero
    u64 AL = 0;           // words of the allocation at base
    u32 sign = 1;         // 1 for zero and positive numbers, 0 for negative ones
    u64 hash = 0;         // kept only by rehash

    // A forward-transformed operand: the top words of a number.
    struct Transform {
        void* data = nullptr;
        qm_MULv3_multiplier* multiplier = nullptr;
        i64 exp = 0;
        u64 L = 0;
        u32 sign = 1;
        i64 mag = 0; // exp + L

        Transform() = default;
        // Forward transform of A's top min(p + 2, A.L) words into buffer; the
        // multiplier must hold at least that many words.
        Transform(const qob_cdi_GFP& A, qm_MUL_tables* tables, void* scratch,
                  qm_MULv3_multiplier* M, void* buffer, u64 p);
        // Makes this a copy of T with its transform data copied into buffer.
        void copy(const Transform& T, void* buffer);
    };

    void set_buffer(u64* pointer, u64 allocated);
    void set_buffer(u64* begin, u64* end);
    void set_BIh(const qob_cdi_BIh& B);   // a view of its words
    void set_EFPh(const qob_cdi_EFPh& B); // a view of its words
    void set_zero();
    void set_word(u64 w);
    // Copy of B's top min(p + 2, B.L) words into the own buffer.
    void set_truncated(const qob_cdi_GFP& B, u64 p);
    void print() const;

    i64 mag() const { return exp + static_cast<i64>(L); }
    u64 word_at(i64 position) const;
    // The words at positions [first, first + count), zeros outside the number.
    void read_words(u64* out, i64 first, u64 count) const;
    // The value as double x 2^(64 mag), from the top two words.
    double to_double(i64* mag_out) const;
    // this = d x 2^(64 E), exactly.
    void set_double(i64 E, double d);
    void negate();
    void truncate(u64 p); // keeps the top p + 2 words in place
    void strip_zeros();   // drops low zero words, an even count
    void trim_top_zeros();
    void keep_below(i64 position);

    static int compare_abs(const qob_cdi_GFP& A, const qob_cdi_GFP& B);
    static int compare(const qob_cdi_GFP& A, const qob_cdi_GFP& B);

    // In place: this *= w, this *= 2^b (nothing at all for zero). A carry
    // word needs L < AL.
    void mul_word(u64 w);
    void mul_pow2(i64 b);
    void mul_pow2_nz(i64 b);
    void set_mul_word(const qob_cdi_GFP& B, u64 w);

    // this = A^2, A * B: the top min(p + 2, full) words. The scratch holds
    // qm_mul_scratch_c64(n, threads) bytes for operands of at most n words.
    // The result must not share memory with the operands.
    void set_sqr(qm_MUL_tables* tables, void* scratch, const qob_cdi_GFP& A, u64 p, u64 threads);
    void set_mul(qm_MUL_tables* tables, void* scratch, const qob_cdi_GFP& A, const qob_cdi_GFP& B,
                 u64 p, u64 threads);

    // Sums over the top p + 1 positions. set_usub requires |A| >= |B|.
    void set_uadd(const qob_cdi_GFP& A, const qob_cdi_GFP& B, u64 p);
    void set_usub(const qob_cdi_GFP& A, const qob_cdi_GFP& B, u64 p);
    void set_add(const qob_cdi_GFP& A, const qob_cdi_GFP& B, u64 p);
    void set_sub(const qob_cdi_GFP& A, const qob_cdi_GFP& B, u64 p);
    // A - B over the p + 1 positions below top.
    void set_window_diff(const qob_cdi_GFP& A, const qob_cdi_GFP& B, i64 top, u64 p);

    // Products of transformed operands: the words below position te, at most
    // p + 2 of them. A wrapped product (longer than the multiplier) keeps only
    // the words above the folded part and its slack word. The scratch is the
    // workspace's. Return 0, or the product operation's status.
    int set_inverse_fsqr(qm_MUL_tables* tables, void* scratch, Transform& T, i64 te, u64 p);
    int set_inverse_fsqr_top(qm_MUL_tables* tables, void* scratch, Transform& T, u64 p);
    int set_inverse_fmul(qm_MUL_tables* tables, void* scratch, Transform& TA, const Transform& TB,
                         i64 te, u64 p);
    int set_inverse_fmul_top(qm_MUL_tables* tables, void* scratch, Transform& TA,
                             const Transform& TB, u64 p);

    u64 compute_hash() const; // as qob_cdi_EFPh::compute_hash
    u64 rehash();
    u64 check_hash() const;
};

// Workspace for products of p + 6 words from transforms: the multiplier and
// the places of two transforms and the scratch in a caller buffer (sized by
// the caller: two transforms and the scratch of the multiplier's sizes,
// qm_MULv3_sizes_c64, which qm_mul_memory_c64 of (p + 7) / 2 words or more
// covers). Its transforms hold operands of up to p + 6 words, and their
// products may be up to twice as long (they wrap around).
struct qop_cdi_GFP_transform {
    qm_MULv3_multiplier multiplier;
    void* A = nullptr;
    void* B = nullptr;
    void* scratch = nullptr;

    qop_cdi_GFP_transform(qm_MUL_tables* tables, void* buffer, u64 p, u64 threads);
};
