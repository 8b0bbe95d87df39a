// The swap-mode recursion: a range too large for the work buffer split in
// two, each half computed by itself (recursively), the halves merged on swap
// files. Every level that splits is a resumable function with a frame:
//
//   step 0   the left half [a, m) runs into the working numbers;
//   step 1   they are saved as "P0", "Q0", ... (index: depth + 1) and
//            committed; the right half [m, b) runs into them;
//   step 2   the left half is recorded again and the right half saved as
//            "P1", "Q1", ..., committed; the saved halves are merged into the
//            working numbers.
//
// A resumed run enters the saved frame of each level in turn: at step 1 it
// loads the left half and computes only the right one (whose own frame it
// then enters), at step 2 it loads both and only merges. A range that fits
// goes to the end step and makes no frame. The status line shows "0" or "1"
// per level while a half runs.
#include "checkpoint/cpr_stack.h"
#include "series/internal/swap.h"
#include "series/series_classes.h"
#include "support/status.h"

namespace {

// The boundaries and the merge of one splitting level with K results: the
// working numbers x, the halves' computation half(which, a, b) and the merge.
template <int K, class Half, class Merge>
void split_level(num::job_base& job, const wchar_t* title, i32 written_depth, u32 depth,
                 qm_status* status, qof_cdi_GFP_RAII* (&x)[K], const wchar_t* const (&left_keys)[K],
                 const wchar_t* const (&right_keys)[K], Half&& half, Merge&& merge) {
    checkpoint::frame_scope F(*job.checkpoints, title, written_depth, 2);
    const u64 index = depth + 1;
    qof_cdi_GFP_RAII* left[K] = {};
    qof_cdi_GFP_RAII* right[K] = {};
    auto run_half = [&](const char* label, int which) {
        qm_status_scope scope(status);
        scope.append_text(label, 'G', 0);
        half(which);
    };
    switch (F.step()) {
    case 0:
        run_half("0", 0);
        [[fallthrough]];
    case 1:
        F.begin_step(1);
        for (int k = 0; k < K; ++k)
            left[k] = F.keep(left_keys[k], index, *x[k]);
        F.commit();
        run_half("1", 1);
        [[fallthrough]];
    case 2:
        F.begin_step(2);
        for (int k = 0; k < K; ++k)
            left[k] = F.keep_again(left[k]);
        for (int k = 0; k < K; ++k)
            right[k] = F.keep(right_keys[k], index, *x[k]);
        F.commit();
        merge(left, right);
        break;
    default:
        break;
    }
}

constexpr const wchar_t* kLeft[] = {L"P0", L"Q0", L"R0", L"T0"};
constexpr const wchar_t* kRight[] = {L"P1", L"Q1", L"R1", L"T1"};
constexpr const wchar_t* kLeft2[] = {L"P0", L"Q0"};
constexpr const wchar_t* kRight2[] = {L"P1", L"Q1"};
constexpr const wchar_t* kLeft3[] = {L"P0", L"Q0", L"R0"};
constexpr const wchar_t* kRight3[] = {L"P1", L"Q1", L"R1"};

} // namespace

void qz_BSS_P2B3_Type0::S_BSR(num::job_base& job, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                              qof_cdi_GFP_RAII& R, u32 depth, u64 a, u64 b,
                              qm_status* status) const {
    if (S_BSR_End(&job.log, job.swap, P, Q, R, a, b)) return;
    const u64 m = balanced_split(a, b);
    qof_cdi_GFP_RAII* x[] = {&P, &Q, &R};
    split_level(
        job, L"qz_BSS_P2B3_Type0::S_BSR()", 0, depth, status, x, kLeft3, kRight3,
        [&](int which) { S_BSR(job, P, Q, R, depth + 1, which ? m : a, which ? b : m, status); },
        [&](qof_cdi_GFP_RAII*(&l)[3], qof_cdi_GFP_RAII*(&r)[3]) {
            S_BSR_merge(job.swap, P, Q, R, *l[0], *l[1], *l[2], *r[0], *r[1], *r[2],
                        series::merge_sign(*this, a, m));
        });
}

void qz_BSS_P2B2_BBP::S_BSR(num::job_base& job, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q, u32 depth,
                            u64 a, u64 b) const {
    if (S_BSR_End(&job.log, job.swap, P, Q, a, b)) return;
    const u64 m = balanced_split(a, b);
    qof_cdi_GFP_RAII* x[] = {&P, &Q};
    split_level(
        job, L"qz_BSS_P2B2_BBP::S_BSR()", 0, depth, job.swap->status, x, kLeft2, kRight2,
        [&](int which) { S_BSR(job, P, Q, depth + 1, which ? m : a, which ? b : m); },
        [&](qof_cdi_GFP_RAII*(&l)[2], qof_cdi_GFP_RAII*(&r)[2]) {
            S_BSR_merge(job.swap, P, Q, *l[0], *l[1], *r[0], *r[1],
                        series::merge_sign(*this, a, m));
        });
}

void Series_E_Taylor::S_BSR(num::job_base& job, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q, u32 depth,
                            u64 a, u64 b) const {
    if (qzf_E_Taylor1_BSR_S(*this, &job.log, job.swap, P, Q, a, b)) return;
    const u64 m = balanced_split(a, b);
    qof_cdi_GFP_RAII* x[] = {&P, &Q};
    split_level(
        job, L"Series_E_Taylor::S_BSR()", static_cast<i32>(depth + 1), depth, job.swap->status, x,
        kLeft2, kRight2,
        [&](int which) { S_BSR(job, P, Q, depth + 1, which ? m : a, which ? b : m); },
        [&](qof_cdi_GFP_RAII*(&l)[2], qof_cdi_GFP_RAII*(&r)[2]) {
            S_BSR_merge(job.swap, P, Q, *l[0], *l[1], *r[0], *r[1],
                        series::merge_sign(*this, a, m));
        });
}

void Series_EulerGamma_BM_AB::S_BSR(num::job_base& job, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                                    qof_cdi_GFP_RAII& R, qof_cdi_GFP_RAII& T, u32 depth, u64 a,
                                    u64 b, qm_status* status) const {
    if (S_BSR_End(&job.log, job.swap, P, Q, R, T, a, b)) return;
    // Pairs of terms stay together.
    const u64 m = balanced_split(a, b) & ~u64(1);
    qof_cdi_GFP_RAII* x[] = {&P, &Q, &R, &T};
    split_level(
        job, L"Series_EulerGamma_BM_AB::S_BSR()", 0, depth, status, x, kLeft, kRight,
        [&](int which) { S_BSR(job, P, Q, R, T, depth + 1, which ? m : a, which ? b : m, status); },
        [&](qof_cdi_GFP_RAII*(&l)[4], qof_cdi_GFP_RAII*(&r)[4]) {
            S_BSR_merge(job.swap, P, Q, R, T, *l[0], *l[1], *l[2], *l[3], *r[0], *r[1], *r[2],
                        *r[3]);
        });
}
