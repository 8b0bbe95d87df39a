// Parts shared by the swap-mode Newton routines: the in-memory leaf, the
// status labels, the residual of a step on files and the step's correction.
//
// A swap-mode level at precision p is the in-memory _B step (newton_step.h)
// done on swap files: r at precision h = (p + 1) / 2 from the level below,
// cut to h + 2 words; P, the words below te of r X (or r^2 x), from
// transforms kept in files; eps isolated from P as the _B step isolates it;
// the correction r eps from eps's transform and r's; R = r -/+ r eps at
// precision p + 1, and one unit at R's lowest word when R holds more than p
// words. A level whose in-memory form fits the work buffer runs in memory.
#pragma once
#include "arith_num/internal/newton_step.h"
#include "arith_num/num_GFP_swap.h"
#include "support/exception.h"
#include "support/status.h"

namespace num {

// The texts and file names of one swap-mode routine.
struct swap_newton_texts {
    const char* no_space;    // a level of at most 9 words that does not fit
    const char* leaf_failed; // the in-memory routine's failure
    const char* under;       // estimate failures, as printed
    const char* over;
    const char* under_thrown; // the same without the line end
    const char* over_thrown;
    const char* other; // the deciding word is none of the expected ones
    const char* other_thrown;
    char spacer; // colour of the blanks after a step's count
};

// The labels and files of a step's correction.
struct swap_correction {
    const char* complement; // the under-estimate's two's complement
    const char* halve[2];   // halving eps (the root only): under, over; null: none
    const char* product[2]; // r eps: under, over
    const char* sum[2];     // r + r eps, r - r eps
    const wchar_t* eps_transform;
    const wchar_t* product_file;
    const wchar_t* sum_file; // null: the device names it
};

// Bytes rounded up or down to a multiple of 16.
inline u64 up16(u64 b) {
    return (b + 15) & ~u64(15);
}
inline u64 down16(u64 b) {
    return b & ~u64(15);
}

// Scratch of an in-memory leaf whose half precision is h, rounded up to 16.
u64 swap_leaf_scratch(u64 h, u64 threads);

// The in-memory leaf: ":" on the status line while run() computes the
// result into R (its code: non-zero is thrown with the routine's text), then
// " Storing..." while R is written to a new file with the name.
template <class Run>
qof_cdi_GFP_RAII swap_leaf(qz_swap_context* ctx, const wchar_t* name, const qob_cdi_GFP& R,
                           const char* failed, Run run) {
    {
        qm_status_scope leaf(ctx->status);
        leaf.append_text(":", 'G', 0);
        if (int r = run()) throw qm_exception(r, failed);
    }
    qm_status_scope storing(ctx->status);
    storing.append_text(" Storing...", 'Y', 1);
    return qof_cdi_GFP_RAII(ctx->device, name, R);
}

// The level below: "0" on the status line while it runs.
template <class Below> qof_cdi_GFP_RAII swap_level_below(qz_swap_context* ctx, Below below) {
    qm_status_scope level(ctx->status);
    level.append_text("0", 'G', 0);
    return below();
}

// Shows a step's label (colour T); with words != 0 also its digit count in
// the count form "( 1,234 )" (colour Y) and two blanks in the routine's
// spacer colour.
void swap_step_label(qm_status_scope& s, const char* label, u64 words, char spacer);

// The residual of a step from P, the words below te of a product close to 1
// (non-zero): the word at te - 1 decides (all ones: under-estimate, 0:
// over-estimate); eps replaces P as the _B step isolates it; eps above
// position 2 - h, or any other deciding word, is reported and thrown with
// code 2.
residual swap_residual(qz_swap_context* ctx, qof_cdi_GFP& P, i64 te, u64 h,
                       const swap_newton_texts& t, const swap_correction& c);

// The step from r, eps and r's transform Tr: eps halved when the routine
// halves, r eps to h words from eps's transform, R = r -/+ r eps at p + 1
// under the name (the estimate's file, which carries it, destroyed first),
// then the final unit. Consumes r, eps and Tr.
qof_cdi_GFP_RAII swap_correct(qz_swap_context* ctx, const wchar_t* name, qof_cdi_GFP_RAII r,
                              qof_cdi_GFP_RAII eps, qof_cdi_GFP::Transform& Tr,
                              qof_cdi_GFP_forward& F, residual kind, u64 h, u64 p,
                              const swap_newton_texts& t, const swap_correction& c);

} // namespace num
