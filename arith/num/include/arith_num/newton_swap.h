// Newton methods in swap mode: the reciprocal, the inverse square root of a
// word and the quotient of numbers held in swap files.
//
// Each result at p words is one Newton step from the result at h =
// (p + 1) / 2 words, computed the same way. A level whose in-memory form
// (qzm_rcp_B, qzm_invsqrt_udw_B, qzm_div_t9_B) fits the context's work
// buffer runs in memory on the operands' top p + 2 words and is stored into
// a new file; any other level is the in-memory step done on swap files, its
// products cyclic and cut to the words the step needs (arith_num/newton.h
// gives the step and its error bounds, which hold here too). The status line
// shows "0" per swap-mode level and ":" at the in-memory leaf.
//
// The result's file carries the given name; the level below makes its
// estimate under the same name and the corrected value replaces it, so two
// files of that name never exist at once. Every intermediate number and
// transform lives in a swap file of its own ("qzr_..."), deleted once
// consumed, also when an exception passes.
//
// Failures: qm_exception with the in-memory routine's code ("qzf_..._S():
// Computation Failed", "qzf_invsqrt_udw_S(): Operation Failed") or with code
// 2 for a step whose estimate is off ("... Convergence Failure"); a level of
// at most 9 words that does not fit the buffer is the fatal stop
// "<routine>(): Insufficient Allocated Space".
#pragma once
#include "arith_num/num_GFP_swap.h"

// out ~ 1/A, A non-zero.
qof_cdi_GFP_RAII qzm_rcp_S(qz_swap_context* context, const wchar_t* name, const qof_cdi_GFP& A,
                           u64 p);
// out ~ 1/sqrt(x), x non-zero.
qof_cdi_GFP_RAII qzm_invsqrt_udw_S(qz_swap_context* context, const wchar_t* name, u64 x, u64 p);
// out ~ A/B, B non-zero; A = 0 gives zero.
qof_cdi_GFP_RAII qzm_div_t9_S(qz_swap_context* context, const wchar_t* name, const qof_cdi_GFP& A,
                              const qof_cdi_GFP& B, u64 p);
