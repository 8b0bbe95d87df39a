// The range drivers of every family: the entry into the in-memory
// recursion (exact, and truncated for the P, Q, R series).
//
// The top `depth` levels of a range of more than 999 terms are split here,
// one after the other, at the cost-balanced point: the left half's results
// in the first AL/2 words (rounded down to even) of P's, Q's and R's
// buffers, the right half's in the next AL/2; both use the same temporary
// and scratch, so each half has all threads. The status line shows "0" or
// "1" while a half runs and "-  " with the left P's size in digits while
// the halves are merged. Below, " -> " and the range's size estimate, and
// the parallel recursion with the thread budget 2t (t below 2) and merge
// cap t: twice as many leaves as threads even out halves of unequal speed.
//
// Where the families differ: the truncated halves keep the precision at a
// (left) and PrecisionAtIndex(m, W0) (right); the e series' right half has
// its P in W, its Q in Q's upper half and its temporary in P's upper half
// (the left half used W as its temporary); the A/B series splits at an even
// point, keeps each half's P and Q in quarters AL/4 (P of the right half in
// Q's buffer, Q in P's) and shows the size of the left T.
#include "series/internal/bsr.h"
#include "series/series_classes.h"

i32 qz_BSS_P2B3_Type0::B_BSR(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                             qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R, qob_cdi_EFPh& W,
                             u64 a, u64 b, u64 AL, u32 depth, u64 threads,
                             qm_status* status) const {
    if (!series::splits_in_turn(a, b, depth)) {
        return series::hand_down(status, range_digits(a, b), [&] {
            return B_BSR_dispatch(tables, scratch, scratch_bytes, P, Q, R, W, a, b, AL,
                                  series::thread_budget(threads), threads);
        });
    }
    const u64 m = balanced_split(a, b);
    const u64 h = series::half_words(AL);
    qob_cdi_EFPh lo[3], hi[3];
    series::halve(lo, hi, {&P, &Q, &R}, h, "qz_BSS_P2B3_Type0::B_BSR()");
    auto &P0 = lo[0], &Q0 = lo[1], &R0 = lo[2], &P1 = hi[0], &Q1 = hi[1], &R1 = hi[2];
    return series::split_in_turn(
        status,
        [&] {
            return B_BSR(tables, scratch, scratch_bytes, P0, Q0, R0, W, a, m, h, depth - 1, threads,
                         status);
        },
        [&] {
            return B_BSR(tables, scratch, scratch_bytes, P1, Q1, R1, W, m, b, h, depth - 1, threads,
                         status);
        },
        [&] { return series::words_to_digits(P0.L); },
        [&] {
            return B_merge_mt(tables, scratch, scratch_bytes, P, Q, R, W, P0, Q0, R0, P1, Q1, R1,
                              series::merge_sign(*this, a, m), threads);
        });
}

i32 qz_BSS_P2B3_Type0::B_BSR_ASR(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                 qob_cdi_GFP& P, qob_cdi_GFP& Q, qob_cdi_GFP& R, qob_cdi_GFP& W,
                                 u64 a, u64 b, u64 AL, u64 p_a, u64 W0, u32 depth, u64 threads,
                                 qm_status* status) const {
    if (!series::splits_in_turn(a, b, depth)) {
        return series::hand_down(status, range_digits(a, b), [&] {
            return B_ASR_dispatch(tables, scratch, scratch_bytes, P, Q, R, W, a, b, AL, p_a, W0,
                                  series::thread_budget(threads), threads);
        });
    }
    const u64 m = balanced_split(a, b);
    const u64 p_m = PrecisionAtIndex(m, W0);
    const u64 h = series::half_words(AL);
    qob_cdi_GFP lo[3], hi[3];
    series::halve(lo, hi, {&P, &Q, &R}, h, "qz_BSS_P2B3_Type0::B_BSR_ASR()");
    auto &P0 = lo[0], &Q0 = lo[1], &R0 = lo[2], &P1 = hi[0], &Q1 = hi[1], &R1 = hi[2];
    return series::split_in_turn(
        status,
        [&] {
            return B_BSR_ASR(tables, scratch, scratch_bytes, P0, Q0, R0, W, a, m, h, p_a, W0,
                             depth - 1, threads, status);
        },
        [&] {
            return B_BSR_ASR(tables, scratch, scratch_bytes, P1, Q1, R1, W, m, b, h, p_m, W0,
                             depth - 1, threads, status);
        },
        [&] { return series::words_to_digits(P0.L); },
        [&] {
            return B_ASR_merge_mt(tables, scratch, scratch_bytes, P, Q, R, W, P0, Q0, R0, P1, Q1,
                                  R1, p_a, p_m, series::merge_sign(*this, a, m), threads);
        });
}

i32 qz_BSS_P2B2_BBP::B_BSR(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                           qob_cdi_EFPh& Q, qob_cdi_EFPh& W, u64 a, u64 b, u64 AL, u32 depth,
                           u64 threads, qm_status* status) const {
    if (!series::splits_in_turn(a, b, depth)) {
        return series::hand_down(status, range_digits(a, b), [&] {
            return B_BSR_dispatch(tables, scratch, scratch_bytes, P, Q, W, a, b, AL,
                                  series::thread_budget(threads), threads);
        });
    }
    const u64 m = balanced_split(a, b);
    const u64 h = series::half_words(AL);
    qob_cdi_EFPh lo[2], hi[2];
    series::halve(lo, hi, {&P, &Q}, h, "qz_BSS_P2B2_BBP::B_BSR()");
    auto &P0 = lo[0], &Q0 = lo[1], &P1 = hi[0], &Q1 = hi[1];
    return series::split_in_turn(
        status,
        [&] {
            return B_BSR(tables, scratch, scratch_bytes, P0, Q0, W, a, m, h, depth - 1, threads,
                         status);
        },
        [&] {
            return B_BSR(tables, scratch, scratch_bytes, P1, Q1, W, m, b, h, depth - 1, threads,
                         status);
        },
        [&] { return series::words_to_digits(P0.L); },
        [&] {
            return series::bbp_merge(tables, scratch, scratch_bytes, threads,
                                     "qz_BSS_P2B2_BBP::B_BSR()", P, Q, W, P0, Q0, P1, Q1,
                                     series::merge_sign(*this, a, m));
        });
}

i32 Series_E_Taylor::B_BSR(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                           qob_cdi_EFPh& Q, qob_cdi_EFPh& W, u64 a, u64 b, u64 AL, u32 depth,
                           u64 threads, qm_status* status) const {
    if (!series::splits_in_turn(a, b, depth)) {
        return series::hand_down(status, range_digits(a, b), [&] {
            return B_BSR_dispatch(tables, scratch, scratch_bytes, P, Q, W, a, b, AL,
                                  series::thread_budget(threads), threads);
        });
    }
    const u64 m = balanced_split(a, b);
    const u64 h = series::half_words(AL);
    qob_cdi_EFPh lo[2], hi[2];
    series::halve(lo, hi, {&P, &Q}, h, "Series_E_Taylor::B_BSR()");
    // The right half's P in W, its Q in Q's upper half, its temporary in
    // P's upper half.
    auto &P0 = lo[0], &Q0 = lo[1], &W1 = hi[0], &Q1 = hi[1];
    qob_cdi_EFPh P1 = series::number_at<qob_cdi_EFPh>(W.base, W.AL);
    return series::split_in_turn(
        status,
        [&] {
            return B_BSR(tables, scratch, scratch_bytes, P0, Q0, W, a, m, h, depth - 1, threads,
                         status);
        },
        [&] {
            return B_BSR(tables, scratch, scratch_bytes, P1, Q1, W1, m, b, h, depth - 1, threads,
                         status);
        },
        [&] { return series::words_to_digits(P0.L); },
        [&] {
            return series::e_merge(tables, scratch, scratch_bytes, threads,
                                   "Series_E_Taylor::B_BSR()", P, Q, P0, Q0, P1, Q1,
                                   series::merge_sign(*this, a, m));
        });
}

i32 Series_EulerGamma_BM_AB::B_BSR(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                   qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
                                   qob_cdi_EFPh& T, qob_cdi_EFPh& W1, qob_cdi_EFPh& W2,
                                   qob_cdi_EFPh& W3, u64 a, u64 b, u64 AL, u32 depth, u64 threads,
                                   qm_status* status) const {
    if (!series::splits_in_turn(a, b, depth)) {
        return series::hand_down(status, range_digits(a, b), [&] {
            return B_BSR_parallel(tables, scratch, scratch_bytes, P, Q, R, T, W1, W2, W3, a, b, AL,
                                  series::thread_budget(threads), threads);
        });
    }
    const u64 m = balanced_split(a, b) & ~u64(1);
    QM_ASSERT(a < m && m < b);
    const u64 h = series::half_words(AL), q = series::half_words(h);
    const char* const name = "Series_EulerGamma_BM_AB::B_BSR()";
    // P and Q in quarters, crosswise for the right half; R and T in halves.
    qob_cdi_EFPh lo[2], hi[2], lo_rt[2], hi_rt[2];
    series::halve(lo, hi, {&P, &Q}, q, name);
    series::halve(lo_rt, hi_rt, {&R, &T}, h, name);
    auto &P0 = lo[0], &Q0 = lo[1], &P1 = hi[1], &Q1 = hi[0];
    auto &R0 = lo_rt[0], &T0 = lo_rt[1], &R1 = hi_rt[0], &T1 = hi_rt[1];
    return series::split_in_turn(
        status,
        [&] {
            return B_BSR(tables, scratch, scratch_bytes, P0, Q0, R0, T0, W1, W2, W3, a, m, h,
                         depth - 1, threads, status);
        },
        [&] {
            return B_BSR(tables, scratch, scratch_bytes, P1, Q1, R1, T1, W1, W2, W3, m, b, h,
                         depth - 1, threads, status);
        },
        [&] { return series::words_to_digits(T0.L); },
        [&] {
            return B_merge(tables, scratch, scratch_bytes, P, Q, R, T, P0, Q0, R0, T0, P1, Q1, R1,
                           T1, W1, W2, W3, threads);
        });
}
