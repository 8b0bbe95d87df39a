// Series evaluations in memory that the constants' drivers call besides
// qz_BSS_P2B3_Type0::B_Evaluate: one term coef ArcCoth(x) of a Machin-like
// sum, and the series C correction of the refined Brent-McMillan method.
// Every buffer comes from the job's heap and goes back to it; a failure is
// the fatal stop "Computation Failed"; a failed modular check passes through
// as qz_BSRModularCheckFailed.
#pragma once
#include "arith_num/num_GFP.h"
#include "arith_num/num_job.h"

struct qm_status;

// accumulator := accumulator + coef ArcCoth(x), cut to the job's precision p
// (its buffer holds at least p + 2 words). Prints "\n", the label
// "<coef> ArcCoth( <x> )" (also to the event log) and ":\n". x at most
// 2^32 - 1, so that x^2 is one word.
void qzf_ArcCoth_term_B(num::job_base& job, qob_cdi_GFP* accumulator, u64 x, i64 coef,
                        qm_status* status);

// X := E - (P + Q) U^2 / (2^(K+2) Q V^2), P / Q the sum of series C for
// n = 2^K, at the job's precision p; the correction is summed on ASR blocks
// to p_C = trunc(min(w, p - w)) + 1 words, w the words of 4n nats, and
// skipped ("skipped\n", X := E cut to p) when p < w. E is the A/B quotient,
// U = Q^2 and V = R + Q^2 of the A/B sums, Y a work number of at least p_C +
// 2 words. The buffers of E, Y, U and V are freed (heap blocks); X keeps its
// own (at least p + 3 words).
void qzf_EulerGamma_BMR_series_C_B(num::job_base& job, i32 K, qob_cdi_GFP* X, qob_cdi_GFP* E,
                                   qob_cdi_GFP* Y, qob_cdi_GFP* U, qob_cdi_GFP* V,
                                   qm_status* status);
