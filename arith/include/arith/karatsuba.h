// Exact multiplication of little-endian word arrays: basecase (schoolbook)
// products and squares, Karatsuba above fixed thresholds, products of unequal
// lengths by chunks of the shorter operand, and multiplication by one word.
//
// Two families: c32 on u32 words and c64 on u64 words. The c32 kernels take
// their inputs first and the result after them; the c64 kernels take the
// result first. A product of lengths na and nb fills exactly na + nb words
// (2n for a square; the top word may be 0). Lengths are at least 1.
// Results never overlap inputs or the scratch, except where a multiply-by-word
// kernel says so; two inputs may be the same array. Scratch T comes from the
// caller; the `_scratch` functions give its size in words of the family.
// Nothing is allocated. Debug builds check these contracts at every entry.
#pragma once
#include "support/types.h"

struct qm_thread;

// Below these sizes the basecase beats Karatsuba; the c64 product threshold
// also gates the recursion of all three c64 Karatsuba routines (their half
// products run as Karatsuba only when the high half has at least that many
// words).
constexpr u64 qmb_MULB_c32_sqr_threshold = 11;
constexpr u64 qmb_MULB_c32_mul_threshold = 15;
constexpr u64 qmb_MULB_c64_sqr_threshold = 13;
constexpr u64 qmb_MULB_c64_mul_threshold = 10;

// Scratch words needed by the Karatsuba routines for length n (equal length)
// or for lengths na, nb (any).
u64 qmb_MULB_c32i_sqr_scratch(u64 n);
u64 qmb_MULB_c32i_elm_scratch(u64 n);
u64 qmb_MULB_c32i_mul_scratch(u64 na, u64 nb);
u64 qmb_MULB_c64i_sqr_scratch(u64 n);
u64 qmb_MULB_c64i_elm_scratch(u64 n);
u64 qmb_MULB_c64i_mul_scratch(u64 na, u64 nb);

// c32 basecase.
// R[0..n] = A * s (n + 1 words), n >= 1; R may be A.
void qmb_MULB_c32i_smul(const u32* A, u64 n, u32 s, u32* R);
void qmb_MULB_c32i_sqrB(const u32* A, u64 n, u32* R);               // R[0..2n) = A^2
void qmb_MULB_c32i_elmB(const u32* A, const u32* B, u64 n, u32* R); // R[0..2n) = A * B
// R[0..na+nb) = A * B; either operand may be the longer.
void qmb_MULB_c32i_mulB(const u32* A, u64 na, const u32* B, u64 nb, u32* R);

// c32 Karatsuba; T holds the `_scratch` words.
void qmb_MULB_c32i_sqr(const u32* A, u64 n, u32* R, u32* T);
void qmb_MULB_c32i_elm(const u32* A, const u32* B, u64 n, u32* R, u32* T);
void qmb_MULB_c32i_mul(const u32* A, u64 na, const u32* B, u64 nb, u32* R, u32* T);

// c64 basecase.
void qmb_MULB_c64i_elmB(u64* R, const u64* A, const u64* B, u64 n);
void qmb_MULB_c64i_sqrB(u64* R, const u64* A, u64 n);
void qmb_MULB_c64i_mulB(u64* R, const u64* A, u64 na, const u64* B, u64 nb);

// c64 Karatsuba; T holds the `_scratch` words.
void qmb_MULB_c64i_sqr(u64* R, const u64* A, u64 n, u64* T);
void qmb_MULB_c64i_elm(u64* R, const u64* A, const u64* B, u64 n, u64* T);
void qmb_MULB_c64i_mul(u64* R, const u64* A, u64 na, const u64* B, u64 nb, u64* T);

// Multiply by a word with a carry word in: A = A * s + carry_in over n words
// (in place), or R = A * s + carry_in (R may be A). Return the carry word.
u32 qmb_MULB_c32i_smul_ip(u32* A, u64 n, u32 s, u32 carry_in);
u32 qmb_MULB_c32i_smul_nr(u32* R, const u32* A, u64 n, u32 s, u32 carry_in);
u64 qmb_MULB_c64i_smul_ip(u64* A, u64 n, u64 s, u64 carry_in);
u64 qmb_MULB_c64i_smul_nr(u64* R, const u64* A, u64 n, u64 s, u64 carry_in);

// Parameter blocks of the multiply-by-word thread bodies; `carry` holds the
// carry-in and receives the carry-out.
struct qmb_MULB_c32i_smul_ip_params {
    u32* A;
    u64 n;
    u32 s;
    u32 carry;
};
struct qmb_MULB_c64i_smul_ip_params {
    u64* A;
    u64 n;
    u64 s;
    u64 carry;
};
struct qmb_MULB_c32i_smul_nr_params {
    u32* R;
    const u32* A;
    u64 n;
    u32 s;
    u32 carry;
};
struct qmb_MULB_c64i_smul_nr_params {
    u64* R;
    const u64* A;
    u64 n;
    u64 s;
    u64 carry;
};

// Thread bodies for qm_thread_start: run the kernel on t->param, store the
// carry-out, set t->finished and return 0.
u64 qmb_MULB_c32i_smul_ip_task(qm_thread* t);
u64 qmb_MULB_c64i_smul_ip_task(qm_thread* t);
u64 qmb_MULB_c32i_smul_nr_task(qm_thread* t);
u64 qmb_MULB_c64i_smul_nr_task(qm_thread* t);
