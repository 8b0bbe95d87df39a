// Newton methods in memory: the reciprocal 1/X, the inverse square root
// 1/sqrt(x) of a one-word integer and the quotient A/B of floating numbers.
//
// Each result at precision p words is one Newton step from the result at
// precision h = floor((p + 1) / 2) (h = 0 at p = 1, h = 1 at p = 2), computed
// the same way, down to a double-precision start at p = 0. The _E routines
// (any p, meant for p <= 9) use plain products on one thread; the _B routines
// (p >= 10; smaller p goes to _E) use forward transforms and wrap-around
// products that compute only the words of each product that the step needs.
//
// Every step first measures how far the previous approximation r is off: the
// residual eps = |r X - 1| (|r^2 x - 1| for the root) is isolated from the
// words of the first product. Its sign gives an over- or an under-estimate;
// r must be right to about h - 2 words, otherwise the routine prints the
// residual's position and the routine's error text in red and returns 2. The
// step is then r' = r -/+ r eps (r -/+ r eps / 2 for the root).
//
// Precision and error. The step keeps p + 2 words below the top position of
// r (one more than a sum at precision p): half of the levels of a recursion
// square the error of a level of exactly half their precision, and without
// that word the error of such a level reaches into its last word and grows
// with every further even level (to whole words lost, then a failed step, at
// precisions near powers of two). For the same reason the correction at
// p = 1 is formed to one word (not h = 0) and the _E reciprocal keeps p + 3
// words of r X. With them:
//  - a reciprocal or root at p >= 2 is within one unit of position
//    mag - p - 1 (mag: the true value's position above its top word); at
//    p = 1 the double start leaves a relative error of about 2^-106;
//  - a quotient is within two units of position mag - p - 1.
// These bounds count every window and wrap-around product being exact or one
// unit short in its lowest returned word: such a word lies at or below the
// position p + 2 under the result's top (r eps, the words of r X and B Z
// below te, D Y), where one unit is far inside the bound.
//
// Arguments, in order: tables (the run's qm_MUL_tables), scratch, the result,
// the input(s), p, a temporary block temp of PL words, and for the _B
// routines the thread count and the status line (may be null).
//  - The result's allocation holds at least p + 3 words (else a fatal stop
//    "<routine>(): Insufficient Allocated Space - AL").
//  - PL holds the routine's two temporaries of the level p: h + 3 and h + 2
//    words (2 and 3 at p = 1, 4 and 3 at p = 2), that is p + 6 words at any
//    p >= 3, else the fatal stop "<routine>(): Insufficient Allocated Space -
//    PL". The level below p uses the result's own allocation as its
//    temporary block.
//  - scratch holds the products of the level p: qm_mul_memory_c64((p + 10) / 2,
//    threads) bytes serve all three (num::div_scratch_bytes); the root alone
//    needs qm_mul_memory_c64((p + 7) / 2), its workspace multiplying p + 6
//    words.
//  - The result may not share memory with the input, temp or scratch.
// Return: 0 success; 1 a product reported a failure (reciprocal, _B); 2 a
// convergence failure (and any failure of the root).
#pragma once
#include "arith_num/num_GFP.h"
#include "arith_num/num_job.h"

struct qm_status;

namespace num {
// Multiplication scratch bytes and temporary words of a quotient of p words,
// as the division drivers allocate them: qm_mul_memory_c64((p + 10) / 2) and
// p + 2 floor((p + 1) / 2) + 10 words (2p + 9 for p <= 9).
u64 div_scratch_bytes(u64 p, u64 threads);
u64 div_temp_words(u64 p);
} // namespace num

// R ~ 1/X, X non-zero.
int qzm_rcp_E(qm_MUL_tables* tables, void* scratch, qob_cdi_GFP* R, const qob_cdi_GFP& X, u64 p,
              u64* temp, u64 PL);
int qzm_rcp_B(qm_MUL_tables* tables, void* scratch, qob_cdi_GFP* R, const qob_cdi_GFP& X, u64 p,
              u64* temp, u64 PL, u64 threads, qm_status* status);

// R ~ 1/sqrt(x), x non-zero.
int qzm_invsqrt_udw_E(qm_MUL_tables* tables, void* scratch, qob_cdi_GFP* R, u64 x, u64 p, u64* temp,
                      u64 PL);
int qzm_invsqrt_udw_B(qm_MUL_tables* tables, void* scratch, qob_cdi_GFP* R, u64 x, u64 p, u64* temp,
                      u64 PL, u64 threads, qm_status* status);

// Q ~ A/B, B non-zero; A = 0 gives Q = 0. PL is num::div_temp_words(p): for
// p >= 10 it holds Y ~ 1/B (h + 3 words), the reciprocal's temporaries and
// the quotient Z ~ A/B to h words after it, then the residual (h + 6 words)
// from word 2h + 5 on. Returns 0, the reciprocal's code, or 2.
int qzm_div_t9_B(qm_MUL_tables* tables, void* scratch, qob_cdi_GFP* Q, const qob_cdi_GFP& A,
                 const qob_cdi_GFP& B, u64 p, u64* temp, u64 PL, u64 threads, qm_status* status);

// Division drivers: print "Division...\n", log "Division", time the phase on
// the status line ("Iterating: "), take the scratch and temporaries from the
// job's heap and divide A by B at precision p; a failure is the fatal stop
// "Computation Failed". qzr_divide_B also allocates the quotient (p + 3
// words) from the heap and returns it; qzr_divide_to_B writes into the
// caller's quotient (at least p + 3 words).
qob_cdi_GFP* qzr_divide_B(qob_cdi_GFP* quotient, num::job_base& job, const qob_cdi_GFP& A,
                          const qob_cdi_GFP& B, u64 p, qm_status* status);
void qzr_divide_to_B(num::job_base& job, qob_cdi_GFP* quotient, const qob_cdi_GFP& A,
                     const qob_cdi_GFP& B, u64 p, qm_status* status);
