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
