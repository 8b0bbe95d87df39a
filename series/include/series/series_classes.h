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
};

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
