// The series of the constants. Each is built ready to use (its table fields
// set); the fields stay public, as the drivers and checkpoints read them.
//
//   class                    base    alt  overhead  threshold  term ratio r(k)/q(k)
//   Series_E_Taylor          qz_BSS  arg     4         16      1/k
//   Series_Pi_Chudnovsky     P2B3     1     17          8      (2k-1)(6k-5)(6k-1) / (k^3
//   640320^3/24) Series_Pi_Ramanujan      P2B3     0     17         12      (2k-1)(4k-3)(4k-1) /
//   (k^3 396^4/8) Series_ArcCoth           P2B3     0      9         16      (2k+1) / (s (2k+1)), s
//   = x^2 Series_Zeta3_AZ2         P2B3     1     35          6      k^5 (2k-1)^3 / 24 (4k+1)^3
//   (4k+3)^3 (3k+1)(3k+2) Series_Zeta3_AZ1         P2B3     1     22         12      k^5 / (4k+2)^5
//   Series_ArcSinlemn        P2B3     0     13          8      (2k-1)(4k-3) p^4 / 2k (4k+1) q^4
//   Series_Catalan_Lupas     P2B3     1     19         10      32 k^3 (2k-1) / (4k+1)^2 (4k+3)^2
//   Series_Catalan_Huvent    BBP      1     58          2      (terms in base 64, below)
//   Series_EulerGamma_BM_AB  qz_BSS   0     16          1      (n^k / k!)^2, n = 2^K
//   Series_EulerGamma_BM_C   P2B3     0     15          8      (2k-1)^3 / k 2^(2K+5)
//
// What the drivers make of P and Q of the terms [0, N) (P as the generators
// give it, its sign not yet flipped for an alternating series):
//   pi        = 4270934400 Q / ((13591409 Q - P) sqrt(10005))   Chudnovsky
//   pi        = 9801 Q / ((1103 Q + P) sqrt(8))                 Ramanujan
//   ArcCoth x = (Q + P) / (x Q)
//   ArcSinlemn(p/q) = p (Q + P) / (q Q)
//   zeta(3)   = (12463 Q - P) / (10368 Q)                        AZ2
//   zeta(3)   = (77 Q - P) / (64 Q)                              AZ1
//   Catalan   = (19 Q - P) / (18 Q)                              Lupas
//   Catalan   = (469137217 Q + 1334025 P) / (512265600 Q)        Huvent
// and of the e series over [1, N): P / Q = e - 2, or 1/e when alternating;
// of the Brent-McMillan A/B series over [0, N): T / (Q (R + Q^2)) = gamma +
// ln n up to the part that series C corrects.
#pragma once
#include "series/bss.h"

class Series_E_Taylor : public qz_BSS {
  public:
    // alternating: 0 for exp(1), 1 for exp(-1). Its term generator belongs to
    // its own recursion.
    explicit Series_E_Taylor(u8 alternating_ = 0);
    u64 terms_for_words(u64 W) const override;
    double term_cost(double x) const override;
    double range_precision(u64 a, u64 b) const override;

    // Exact P, Q of [a, b) (P / Q = sum of a!/k!, k = a+1 .. b, signs
    // alternating for exp(-1)) with hashes; W is the temporary. Arguments
    // and levels as qz_BSS_P2B3_Type0::B_BSR (bsr_entry.cpp).
    i32 B_BSR(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
              qob_cdi_EFPh& Q, qob_cdi_EFPh& W, u64 a, u64 b, u64 AL, u32 depth, u64 threads,
              qm_status* status) const;
    // The recursion (bsr_e_taylor.cpp): ranges of at most 15 terms go to the
    // term generator.
    i32 B_BSR_dispatch(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                       qob_cdi_EFPh& Q, qob_cdi_EFPh& T, u64 a, u64 b, u64 words, u64 t,
                       u64 c) const;
    i32 B_BSR_serial(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                     qob_cdi_EFPh& Q, qob_cdi_EFPh& T, u64 a, u64 b) const;
    i32 B_BSR_parallel(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                       qob_cdi_EFPh& Q, qob_cdi_EFPh& T, u64 a, u64 b, u64 words, u64 t,
                       u64 c) const;
    static u64 B_BSR_thread(qm_thread* th);

    // Term generator (terms_e_taylor.cpp): P, Q of [a, b) for exp(1) and
    // exp(-1), halving down to runs of at most 7 terms in 17-word locals.
    static void base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, u64 a, u64 b);
    static void base_case_alt(qob_cdi_BIh& P, qob_cdi_BIh& Q, u64 a, u64 b);
    // A run of 1 to 7 terms by products with one word: Q = (a+1)...b,
    // P = ((a+2) + 1) k + 1 ... (alternating: the constants +/-1).
    static void base_run(qob_cdi_BIh& P, qob_cdi_BIh& Q, u64 a, u64 b);
    static void base_run_alt(qob_cdi_BIh& P, qob_cdi_BIh& Q, u64 a, u64 b);

    // Swap mode (bss.h); the end step is qzf_E_Taylor1_BSR_S, the status line
    // the context's, the frames' "Depth:" depth + 1.
    void S_BSR(num::job_base& job, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q, u32 depth, u64 a,
               u64 b) const;
    // P = P0 Q1 +/- P1, Q = Q0 Q1, exact.
    void S_BSR_merge(qz_swap_context* ctx, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                     const qof_cdi_GFP& P0, const qof_cdi_GFP& Q0, const qof_cdi_GFP& P1,
                     const qof_cdi_GFP& Q1, u32 s) const;
};

// The end step of the e series in swap mode (bss.h, S_BSR_End).
bool qzf_E_Taylor1_BSR_S(const Series_E_Taylor& series, qz_EventLog* log, qz_swap_context* ctx,
                         qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q, u64 a, u64 b);

class Series_Pi_Chudnovsky : public qz_BSS_P2B3_Type0 {
  public:
    Series_Pi_Chudnovsky();
    u64 terms_for_words(u64 W) const override;
    double term_cost(double x) const override;
    double range_precision(u64 a, u64 b) const override;
    void base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh& W1, qob_cdi_BIh& W2,
                   u64 a, u64 b) const override;
};

class Series_Pi_Ramanujan : public qz_BSS_P2B3_Type0 {
  public:
    Series_Pi_Ramanujan();
    u64 terms_for_words(u64 W) const override;
    double term_cost(double x) const override;
    double range_precision(u64 a, u64 b) const override;
    void base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh& W1, qob_cdi_BIh& W2,
                   u64 a, u64 b) const override;
};

// ArcCoth(x) = (1/x) sum 1 / ((2k+1) x^(2k)); x at most 2^32 - 1.
class Series_ArcCoth : public qz_BSS_P2B3_Type0 {
  public:
    u64 s = 0;         // x * x
    double ln_s = 0.0; // ln s

    explicit Series_ArcCoth(u64 x);
    u64 terms_for_words(u64 W) const override;
    double term_cost(double x) const override;
    double range_precision(u64 a, u64 b) const override;
    void base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh& W1, qob_cdi_BIh& W2,
                   u64 a, u64 b) const override;
};

class Series_Zeta3_AZ2 : public qz_BSS_P2B3_Type0 {
  public:
    Series_Zeta3_AZ2();
    u64 terms_for_words(u64 W) const override;
    double term_cost(double x) const override;
    double range_precision(u64 a, u64 b) const override;
    void base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh& W1, qob_cdi_BIh& W2,
                   u64 a, u64 b) const override;
};

class Series_Zeta3_AZ1 : public qz_BSS_P2B3_Type0 {
  public:
    Series_Zeta3_AZ1();
    u64 terms_for_words(u64 W) const override;
    double term_cost(double x) const override;
    double range_precision(u64 a, u64 b) const override;
    void base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh& W1, qob_cdi_BIh& W2,
                   u64 a, u64 b) const override;
};

// The lemniscate arcsine of p/q (0 < p < q).
class Series_ArcSinlemn : public qz_BSS_P2B3_Type0 {
  public:
    u64 p = 0, q = 0;
    u64 p4 = 0, q4 = 0; // p^4, q^4
    double ln_p4 = 0.0, ln_q4 = 0.0, ln_q4_p4 = 0.0;

    Series_ArcSinlemn(u64 p_, u64 q_);
    u64 terms_for_words(u64 W) const override;
    double term_cost(double x) const override;
    double range_precision(u64 a, u64 b) const override;
    void base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh& W1, qob_cdi_BIh& W2,
                   u64 a, u64 b) const override;
};

class Series_Catalan_Lupas : public qz_BSS_P2B3_Type0 {
  public:
    Series_Catalan_Lupas();
    u64 terms_for_words(u64 W) const override;
    double term_cost(double x) const override;
    double range_precision(u64 a, u64 b) const override;
    void base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh& W1, qob_cdi_BIh& W2,
                   u64 a, u64 b) const override;
};

// Term j: (-1)^(j-1) N(j) / (64^j D(j)), N of degree 16, D(j) the square of
// (2j+1)(4j+1)(4j+3)(6j+1)(6j+5)(12j+1)(12j+5)(12j+7)(12j+11).
class Series_Catalan_Huvent : public qz_BSS_P2B2_BBP {
  public:
    Series_Catalan_Huvent();
    u64 terms_for_words(u64 W) const override;
    double term_cost(double x) const override;
    double range_precision(u64 a, u64 b) const override;
    void base_case(qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& unused, u64 a,
                   u64 b) const override;
};

// The sums A and B of the Brent-McMillan method for n = 2^K: P, Q, R and T
// of a range [a, b) of terms i = a+1 .. b, with H the harmonic numbers:
//   Q = (a+1)(a+2)...b            P = Q (H_b - H_a)
//   R = Q^2 sum n^(2i) (a!/i!)^2   T = Q^3 sum n^(2i) (a!/i!)^2 (H_i - H_a)
class Series_EulerGamma_BM_AB : public qz_BSS {
  public:
    i32 K = 0; // n = 2^K, K < 64

    explicit Series_EulerGamma_BM_AB(i32 K_);
    void memory_for_blocks(const qz_BSS_block_plan& plan, u64 i, u64 t, u64* scratch_bytes,
                           u64* sum_words, u64* block_words) const override;
    u64 terms_for_words(u64 W) const override;
    double term_cost(double x) const override;
    double range_precision(u64 a, u64 b) const override;

    // Term j alone, the range [j-1, j): P = 1, Q = j, R = T = 2^(2Kj) (one
    // word and a word exponent). Each result needs 1 word.
    static void single_term(i32 K, qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
                            qob_cdi_EFPh& T, u64 j);
    // Terms j-1 and j, the range [j-2, j) (j >= 2): P = 2j - 1, Q = j (j-1),
    // R = (j^2 + n^2) 2^e, T = (j^3 + n^2 (2j - 1)) 2^e with e = 2K (j-1).
    // Needs 1, 2, 4 and 4 words.
    static void term_pair(i32 K, qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R, qob_cdi_EFPh& T,
                          u64 j);

    // Exact P, Q, R, T of [a, b) with hashes (bsr_entry.cpp); W1 to W3
    // are temporaries of the merges. Levels as qz_BSS_P2B3_Type0::B_BSR;
    // each half's P and Q lie in quarters AL/4 of the P and Q buffers (their
    // products are about a third of T's), R and T in halves.
    i32 B_BSR(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
              qob_cdi_EFPh& Q, qob_cdi_EFPh& R, qob_cdi_EFPh& T, qob_cdi_EFPh& W1, qob_cdi_EFPh& W2,
              qob_cdi_EFPh& W3, u64 a, u64 b, u64 AL, u32 depth, u64 threads,
              qm_status* status) const;
    // The recursion (bsr_bm_ab.cpp); the parallel form is also the dispatch.
    // Split points are even, so that pairs of terms stay together.
    i32 B_BSR_parallel(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                       qob_cdi_EFPh& Q, qob_cdi_EFPh& R, qob_cdi_EFPh& T, qob_cdi_EFPh& U1,
                       qob_cdi_EFPh& U2, qob_cdi_EFPh& U3, u64 a, u64 b, u64 words, u64 t,
                       u64 c) const;
    i32 B_BSR_serial(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                     qob_cdi_EFPh& Q, qob_cdi_EFPh& R, qob_cdi_EFPh& T, qob_cdi_EFPh& U1,
                     qob_cdi_EFPh& U2, qob_cdi_EFPh& U3, u64 a, u64 b) const;
    static u64 B_BSR_thread(qm_thread* th);
    // P = P0 Q1 + P1 Q0, Q = Q0 Q1, R = R0 Q1^2 + R1,
    // T = T0 Q1^3 + P0 Q1 R1 + Q0 T1 into the destinations, whose buffers
    // hold the halves; six temporaries in pairs at the starts of U1 to U3.
    i32 B_merge(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                qob_cdi_EFPh& Q, qob_cdi_EFPh& R, qob_cdi_EFPh& T, qob_cdi_EFPh& P0,
                qob_cdi_EFPh& Q0, qob_cdi_EFPh& R0, qob_cdi_EFPh& T0, qob_cdi_EFPh& P1,
                qob_cdi_EFPh& Q1, qob_cdi_EFPh& R1, qob_cdi_EFPh& T1, qob_cdi_EFPh& U1,
                qob_cdi_EFPh& U2, qob_cdi_EFPh& U3, u64 threads) const;

    // The block loop (psr_bm_ab.cpp): the sums Q, R, T (sum words each) of
    // the rows s .. last; W1 to W3 (twice the block words each) are work
    // space. As qz_BSS_P2B3_Type0::B_PSR otherwise.
    i32 B_PSR(qz_EventLog* log, qm_MUL_tables* tables, void* scratch, const qz_BSS_block_plan& plan,
              u64 s, qob_cdi_GFP& Q, qob_cdi_GFP& R, qob_cdi_GFP& T, qob_cdi_GFP& W1,
              qob_cdi_GFP& W2, qob_cdi_GFP& W3, u64 threads, qm_status* status) const;
    // Joins a block (left) to the running sums (right) at precision p_i:
    // Q = Q_k Q, R = R_k Q^2 + R, T = T_k Q^3 + P_k R Q + Q_k T; M_a, M_b,
    // M_c are temporaries of pw = (p_i + 3 rounded down to even) words.
    i32 B_PSR_merge(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_GFP& P_k,
                    qob_cdi_GFP& Q_k, qob_cdi_GFP& R_k, qob_cdi_GFP& T_k, qob_cdi_GFP& Q,
                    qob_cdi_GFP& R, qob_cdi_GFP& T, qob_cdi_GFP& M_a, qob_cdi_GFP& M_b,
                    qob_cdi_GFP& M_c, u64 p_i, u64 threads) const;

    // Swap mode (bss.h). The running sums are Q, R, T.
    bool S_BSR_End(qz_EventLog* log, qz_swap_context* ctx, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                   qof_cdi_GFP_RAII& R, qof_cdi_GFP_RAII& T, u64 a, u64 b) const;
    void S_BSR(num::job_base& job, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q, qof_cdi_GFP_RAII& R,
               qof_cdi_GFP_RAII& T, u32 depth, u64 a, u64 b, qm_status* status) const;
    // The merge of B_merge, exact.
    void S_BSR_merge(qz_swap_context* ctx, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                     qof_cdi_GFP_RAII& R, qof_cdi_GFP_RAII& T, const qof_cdi_GFP& P0,
                     const qof_cdi_GFP& Q0, const qof_cdi_GFP& R0, const qof_cdi_GFP& T0,
                     const qof_cdi_GFP& P1, const qof_cdi_GFP& Q1, const qof_cdi_GFP& R1,
                     const qof_cdi_GFP& T1) const;
    u64 S_PSR_Start(qz_EventLog* log, qz_swap_context* ctx, const qz_BSS_block_plan& plan,
                    u64 first, qof_cdi_GFP_RAII& Q, qof_cdi_GFP_RAII& R, qof_cdi_GFP_RAII& T) const;
    void S_PSR(num::job_base& job, const qz_BSS_block_plan& plan, u64 first, qof_cdi_GFP_RAII& Q,
               qof_cdi_GFP_RAII& R, qof_cdi_GFP_RAII& T, qm_status* status) const;
    // The join of B_PSR_merge to precision p.
    void S_PSR_merge(qz_swap_context* ctx, qof_cdi_GFP_RAII& Q, qof_cdi_GFP_RAII& R,
                     qof_cdi_GFP_RAII& T, const qof_cdi_GFP& P0, const qof_cdi_GFP& Q0,
                     const qof_cdi_GFP& R0, const qof_cdi_GFP& T0, const qof_cdi_GFP& Q1,
                     const qof_cdi_GFP& R1, const qof_cdi_GFP& T1, u64 p) const;
};

// The asymptotic series C of the refined method, terms
// ((2k)!)^3 / ((k!)^4 (16n)^(2k)), taken at most to 2n terms.
class Series_EulerGamma_BM_C : public qz_BSS_P2B3_Type0 {
  public:
    i32 K = 0;

    explicit Series_EulerGamma_BM_C(i32 K_);
    u64 terms_for_words(u64 W) const override;
    double term_cost(double x) const override;
    double range_precision(u64 a, u64 b) const override;
    u64 PrecisionAtIndex(u64 i, u64 W) const override;
    void base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh& W1, qob_cdi_BIh& W2,
                   u64 a, u64 b) const override;
};
