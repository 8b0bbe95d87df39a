// In-memory drivers: each computes its constant to the job's precision p
// with numbers on the job's heap, stops the job's stopwatch, prints the
// elapsed time and writes the hexadecimal and then the decimal digits. Every
// failure is a fatal stop ("Computation Failed") or an exception that the
// top-level handler reports; nothing is returned.
//
// The job supplies tables, p, heap, threads and log (the arithmetic's part),
// param (n of Sqrt and ArcCoth), name (the label of some drivers) and the
// digit output's fields. Phases print on the program's status line.
#pragma once
#include "arith_num/num_GFP_swap.h"
#include "constants/job.h"
#include "constants/log_formula.h"

class qz_BSS_P2B3_Type0;
class Series_Pi_Chudnovsky;
class Series_ArcSinlemn;

// Sqrt(n), n = job.param: 1/sqrt(n) by Newton's method, times n.
void qzf_Sqrt_B(qz_job& job);
// (1 + sqrt 5) / 2.
void qzf_GoldenRatio_B(qz_job& job);
// e by the Taylor series of exp(1) (alternating 0: 2 + P/Q) or of exp(-1)
// (alternating 1: Q/P).
void qzf_E_Taylor_B(qz_job& job, u8 alternating);
// Pi = k2 Q / ((k1 Q -/+ P) sqrt(k3)) from a P2B3 series' sums P, Q
// (subtract: minus).
void qzf_Pi_B(const qz_BSS_P2B3_Type0& series, qz_job& job, u8 subtract, u64 k1, u64 k2, u64 k3);

// (a Q + P') / (d Q) of a P2B3 series (P' = -P for an alternating one);
// labelled with the job's name.
void qzf_Constant_SS_P2B3_Type0_B(qz_job& job, const qz_BSS_P2B3_Type0& series, u64 a, u64 d);
// ArcCoth(x), x = job.param.
void qzf_ArcCoth_B(qz_job& job);
// Log(n) = sum c ArcCoth(x) over the formula's terms (at least one).
void qzf_Log_Machin_B(qz_job& job, const qz_LogFormula& formula);
// 8 ArcSinlemn(p1/q1) + 4 ArcSinlemn(p2/q2), or minus the second term.
void qzf_Lemniscate_B(qz_job& job, const Series_ArcSinlemn& first, const Series_ArcSinlemn& second,
                      u8 subtract);
// Catalan's constant = (469137217 Q + 1334025 P) / (512265600 Q) of
// Huvent's series.
void qzf_Catalan_Huvent_B(qz_job& job);
// The Euler-Mascheroni constant by Brent-McMillan with n = 2^k: plain, and
// refined by the correction of series C.
void qzf_EulerGamma_BM_B(qz_job& job, i32 k);
void qzf_EulerGamma_BMR_B(qz_job& job, i32 k);

// The labels of the two Lemniscate terms: "8 * ArcSinlemn( p / q )" and
// ["-"]"4 * ArcSinlemn( p / q )", logged and printed, then ":\n".
void qz_print_ArcSinlemn_term8(qz_EventLog* log, const Series_ArcSinlemn& series);
void qz_print_ArcSinlemn_term4(qz_EventLog* log, const Series_ArcSinlemn& series, u8 subtract);

// Swap-mode drivers: each runs as numbered steps in a checkpoint frame of its
// own at depth 0 (its title below), keeps its numbers at each step boundary
// and commits, and writes the digits of the kept result; called again on a
// resumed run, it goes on from its last committed step. The job's swap
// context and checkpoint stack are set. Failures of the arithmetic and the
// series pass as exceptions (the frame popped, working numbers destroyed);
// the checkpoint file keeps the last commit.

// "qzf_Sqrt_S()", "qzf_GoldenRatio_S()": as qzf_Sqrt_B, qzf_GoldenRatio_B.
void qzf_Sqrt_S(qz_job& job);
void qzf_GoldenRatio_S(qz_job& job);
// "qzf_E_Taylor_S()": P and Q by the checkpointed binary splitting.
void qzf_E_Taylor_S(qz_job& job, u8 alternating);
// "qzf_Pi_S()": Pi = B Q / (A Q -/+ P) / sqrt(K); the final product is whole
// and checked by hash ("Checksum Mismatch. Multiplication Failed.").
void qzf_Pi_S(const qz_BSS_P2B3_Type0& series, qz_job& job, bool subtract, u64 A, u64 B, u64 K);
// sum + coef ArcCoth(x) at the job's precision, inside the caller's step.
qof_cdi_GFP_RAII qzf_ArcCoth_term_S(qz_job& job, const qof_cdi_GFP& sum, u64 x, i64 coef);
// "qzf_ArcCoth_S()": ArcCoth(x), x = job.param.
void qzf_ArcCoth_S(qz_job& job);
// "qzf_Log_Machin_S()": one checkpoint per further term ("Term:", "T").
void qzf_Log_Machin_S(qz_job& job, const qz_LogFormula& formula);
// "qzf_Constant_SS_P2B3_Type0()": (Qn Q + P') / (Qd Q).
void qzf_Constant_SS_P2B3_Type0(qz_job& job, const qz_BSS_P2B3_Type0& series, u64 Qn, u64 Qd);
// "qzf_Lemniscate()": 8 ArcSinlemn(p1/q1) +/- 4 ArcSinlemn(p2/q2).
void qzf_Lemniscate(qz_job& job, const Series_ArcSinlemn& first, const Series_ArcSinlemn& second,
                    bool subtract);
// "qzf_Catalan_Huvent_S()".
void qzf_Catalan_Huvent_S(qz_job& job);
// "qzf_EulerGamma_BM_S()" (both): the plain method with k, the refined one
// with k (the constant's k - 1) and series C, whose correction
// qzf_EulerGamma_BMR_series_C forms at nC words under the frame
// "qzf_EulerGamma_BMR_series_C()" and subtracts from T0 at the job's
// precision.
void qzf_EulerGamma_BM_S(qz_job& job, i32 k);
void qzf_EulerGamma_BMR_S(qz_job& job, i32 k);
qof_cdi_GFP_RAII qzf_EulerGamma_BMR_series_C(qz_job& job, i32 k, const qof_cdi_GFP& T0,
                                             const qof_cdi_GFP& S, const qof_cdi_GFP& RpS, u64 nC);
