// Multiplication of a word array by one word with a carry word in and out,
// and the thread bodies that run it on a chunk (used by the swap-file scaling,
// which multiplies one chunk while the next is read). Each step forms the
// double-width value A[i] * s + carry, stores its low word and carries the
// high word; the loops take four (u32) or two (u64) words per step.
#include "arith/karatsuba.h"
#include "support/contract.h"
#include "support/thread.h"

using u128 = unsigned __int128;

u32 qmb_MULB_c32i_smul_nr(u32* R, const u32* A, u64 n, u32 s, u32 carry_in) {
    QM_ASSERT(R == A || !QM_OVERLAP(R, n, A, n));
    u64 c = carry_in;
    u64 i = 0;
    for (; i + 4 <= n; i += 4) {
        u64 t0 = (u64)A[i] * s + c;
        u64 t1 = (u64)A[i + 1] * s + (t0 >> 32);
        u64 t2 = (u64)A[i + 2] * s + (t1 >> 32);
        u64 t3 = (u64)A[i + 3] * s + (t2 >> 32);
        R[i] = (u32)t0;
        R[i + 1] = (u32)t1;
        R[i + 2] = (u32)t2;
        R[i + 3] = (u32)t3;
        c = t3 >> 32;
    }
    for (; i < n; i++) {
        u64 t = (u64)A[i] * s + c;
        R[i] = (u32)t;
        c = t >> 32;
    }
    return (u32)c;
}

u32 qmb_MULB_c32i_smul_ip(u32* A, u64 n, u32 s, u32 carry_in) {
    return qmb_MULB_c32i_smul_nr(A, A, n, s, carry_in);
}

u64 qmb_MULB_c64i_smul_nr(u64* R, const u64* A, u64 n, u64 s, u64 carry_in) {
    QM_ASSERT(R == A || !QM_OVERLAP(R, n, A, n));
    u64 c = carry_in;
    u64 i = 0;
    for (; i + 2 <= n; i += 2) {
        u128 t0 = (u128)A[i] * s + c;
        u128 t1 = (u128)A[i + 1] * s + (u64)(t0 >> 64);
        R[i] = (u64)t0;
        R[i + 1] = (u64)t1;
        c = (u64)(t1 >> 64);
    }
    if (i < n) {
        u128 t = (u128)A[i] * s + c;
        R[i] = (u64)t;
        c = (u64)(t >> 64);
    }
    return c;
}

u64 qmb_MULB_c64i_smul_ip(u64* A, u64 n, u64 s, u64 carry_in) {
    return qmb_MULB_c64i_smul_nr(A, A, n, s, carry_in);
}

u64 qmb_MULB_c32i_smul_ip_task(qm_thread* t) {
    auto* p = static_cast<qmb_MULB_c32i_smul_ip_params*>(t->param);
    p->carry = qmb_MULB_c32i_smul_ip(p->A, p->n, p->s, p->carry);
    t->finished = 1;
    return 0;
}

u64 qmb_MULB_c64i_smul_ip_task(qm_thread* t) {
    auto* p = static_cast<qmb_MULB_c64i_smul_ip_params*>(t->param);
    p->carry = qmb_MULB_c64i_smul_ip(p->A, p->n, p->s, p->carry);
    t->finished = 1;
    return 0;
}

u64 qmb_MULB_c32i_smul_nr_task(qm_thread* t) {
    auto* p = static_cast<qmb_MULB_c32i_smul_nr_params*>(t->param);
    p->carry = qmb_MULB_c32i_smul_nr(p->R, p->A, p->n, p->s, p->carry);
    t->finished = 1;
    return 0;
}

u64 qmb_MULB_c64i_smul_nr_task(qm_thread* t) {
    auto* p = static_cast<qmb_MULB_c64i_smul_nr_params*>(t->param);
    p->carry = qmb_MULB_c64i_smul_nr(p->R, p->A, p->n, p->s, p->carry);
    t->finished = 1;
    return 0;
}
