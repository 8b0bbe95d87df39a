// Exact floating numbers: an integer times a power of 2^64 (a word
// exponent), never rounded, carrying its value modulo 2^61 - 1.
//
// The P, Q and R values of the in-memory binary splitting. Low zero words are
// stripped into the exponent to keep products short. Large products go
// through the front-end or through forward transforms that the series code
// computes once and reuses. The object does not own its memory.
#pragma once
#include "arith/mul_multiplier.h"
#include "arith_num/num_BIh.h"

// Recovered multiplication errors of the run (shown in the validation report).
extern u64 qm_mul_recovered_errors;

struct qob_cdi_EFPh {
    u64* words = nullptr; // least significant word, inside the allocation
    i64 exp = 0;          // the value is words[0, L) x 2^(64 exp)
    u64 L = 0;
    u64 AL = 0; // words of the allocation at base
    u64* base = nullptr;
    u64 hash = 0; // hash(words[0, L)) x 8^exp mod 2^61 - 1

    // A forward-transformed operand (filled by the series code).
    struct Transform {
        void* data = nullptr;
        qm_MULv3_multiplier* multiplier = nullptr;
        i64 exp = 0;
        u64 L = 0;
        u64 hash = 0;
    };

    void set_buffer(u64* pointer, u64 allocated);
    void set_buffer(u64* begin, u64* end);
    void set_BIh(const qob_cdi_BIh& B); // takes over its words; exp 0
    void set_word(u64 w);
    void set(const qob_cdi_EFPh& B); // copy into the own buffer

    void print() const;
    void require_capacity(u64 needed, const char* label) const;
    u64 compute_hash() const;
    u64 rehash();
    u64 check_hash() const; // stored minus computed: 0 when intact

    // Drops the low zero words, an even count, into the exponent.
    void strip_zeros();
    // this *= 2^b; leaves the hash field for the caller to rehash.
    void mul_pow2(i64 b);

    // this +=/-= B where B lies inside this number's word range:
    // B.L <= L, exp <= B.exp, B.exp + B.L <= exp + L, and room for a carry word.
    void add(const qob_cdi_EFPh& B);
    void sub(const qob_cdi_EFPh& B);
    // this = A + B, aligned by exponent. this must not share memory with A or B.
    void set_add(const qob_cdi_EFPh& A, const qob_cdi_EFPh& B);

    // this = A^2, A * B; the product is written at base. The scratch is the
    // front-end's (qm_mul_scratch_c64 of the longer operand).
    void set_sqr(qm_MUL_tables* tables, void* scratch, const qob_cdi_EFPh& A, u64 threads);
    void set_mul(qm_MUL_tables* tables, void* scratch, const qob_cdi_EFPh& A, const qob_cdi_EFPh& B,
                 u64 threads);
    // this = A * B with an exponent of at most E: zero words fill the gap.
    void set_mul_aligned(qm_MUL_tables* tables, void* scratch, const qob_cdi_EFPh& A,
                         const qob_cdi_EFPh& B, i64 E, u64 threads);

    // Products of transformed operands (the whole product; it must fit the
    // multiplier). The transforms' multipliers must be equal for a product.
    void set_inverse_fsqr(qm_MUL_tables* tables, void* scratch, Transform& T);
    void set_inverse_fmul(qm_MUL_tables* tables, void* scratch, Transform& TA, const Transform& TB);
    void set_inverse_fmul_ext(qm_MUL_tables* tables, void* scratch, Transform& TA,
                              const Transform& TB, i64 E);
};

// Workspace for products of transformed operands: the multiplier for a
// product size and the places of two transforms and the scratch in a caller
// buffer.
struct qop_cdi_EFPh_transform {
    qm_MULv3_multiplier multiplier;
    void* A = nullptr;
    void* B = nullptr;
    void* scratch = nullptr;

    qop_cdi_EFPh_transform(qm_MUL_tables* tables, void* buffer, u64 buffer_bytes, u64 product_words,
                           u64 threads);
};
