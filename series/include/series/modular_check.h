// Modular check of the results of a range of terms.
//
// Every exact number of the binary splitting carries its value modulo
// 2^61 - 1, updated by arithmetic on the hashes alone. Recomputing the hash
// from the words and comparing detects a wrong product at the cost of one
// pass over the words. On a mismatch the check logs "Modular Redundancy
// Check Failed: a : b" (when log is not null), prints its report in bright
// red and throws qz_BSRModularCheckFailed (code 2, the report as message):
//
//   Modular Redundancy Check Failed:
//   a = 1,000
//   b = 2,000
//   hashA = 0          (stored minus recomputed hash of each result,
//   hashB = 12345       0 where they agree)
//
// The swap-mode end step computes the range again on that exception; in
// memory it ends the computation.
#pragma once
#include "arith_num/num_EFPh.h"
#include "support/event_log.h"

// P, Q of the BBP-type and e series; P, Q, R of the P, Q, R series; P, Q,
// R, T of the Brent-McMillan A/B series. [a, b) is the range, for reports.
void qz_BSR_modular_check2(qz_EventLog* log, u64 a, u64 b, const qob_cdi_EFPh& A,
                           const qob_cdi_EFPh& B);
void qz_BSR_modular_check3(qz_EventLog* log, u64 a, u64 b, const qob_cdi_EFPh& A,
                           const qob_cdi_EFPh& B, const qob_cdi_EFPh& C);
void qz_BSR_modular_check4(qz_EventLog* log, u64 a, u64 b, const qob_cdi_EFPh& A,
                           const qob_cdi_EFPh& B, const qob_cdi_EFPh& C, const qob_cdi_EFPh& D);
