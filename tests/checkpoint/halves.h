// A small resumable function for the checkpoint tests, after the two-halves
// example of the step protocol: [a, b) is computed as its halves [a, m) and
// [m, b) into the working numbers P, Q, R; the boundary into step 1 saves the
// left half as "P0", "Q0", "R0", the boundary into step 2 records them again
// and saves the right half as "P1", "Q1", "R1" (index: the level); step 2
// merges. Ranges of at most two terms are leaves with no frame.
//
// Numbers are words in swap files: a leaf [a, b) writes the words a .. b - 1
// (P), plus 100 (Q) and plus 200 (R); a merge concatenates the halves' words
// into a new file. So the result of [0, n) holds 0 .. n - 1 and shows any lost,
// doubled or reordered half.
//
// run is what a driver does around it: a fresh stack with a "Compute
// Parameters" text frame and the run's stopwatch, log, device and start text;
// resume loads the file, counts the parameters frame and puts the run-time
// state back before the same call is made again.
#pragma once
#include <string>
#include <vector>

#include "checkpoint/cpr_commit.h"
#include "checkpoint/cpr_stack.h"
#include "checkpoint/cpr_text.h"
#include "support/clock.h"
#include "support/event_log.h"
#include "support/mem_swap_file.h"

namespace halves_rig {

inline std::vector<u64> words_of(const qof_cdi_GFP& x) {
    std::vector<u64> w(x.L);
    x.read_words(w.data(), x.exp, x.L);
    return w;
}

inline void make_number(qm_SFP_sfd* dev, qof_cdi_GFP_RAII& x, const std::vector<u64>& w) {
    qob_cdi_GFP g;
    std::vector<u64> copy = w;
    g.set_buffer(copy.data(), copy.size());
    g.L = copy.size();
    x = qof_cdi_GFP_RAII(dev, nullptr, g);
}

inline void leaf(qm_SFP_sfd* dev, qof_cdi_GFP_RAII* out[3], u64 a, u64 b) {
    for (u64 k = 0; k < 3; ++k) {
        std::vector<u64> w;
        for (u64 t = a; t < b; ++t)
            w.push_back(t + 100 * k);
        make_number(dev, *out[k], w);
    }
}

inline void merge(qm_SFP_sfd* dev, qof_cdi_GFP_RAII* out[3], qof_cdi_GFP_RAII* left[3],
                  qof_cdi_GFP_RAII* right[3]) {
    for (u64 k = 0; k < 3; ++k) {
        std::vector<u64> w = words_of(*left[k]), r = words_of(*right[k]);
        w.insert(w.end(), r.begin(), r.end());
        make_number(dev, *out[k], w);
    }
}

inline void halves(qzg_CPR_stack& S, qm_SFP_sfd* dev, qof_cdi_GFP_RAII* x[3], u64 a, u64 b,
                   u64 level) {
    if (b - a <= 2) {
        leaf(dev, x, a, b);
        return;
    }
    const u64 m = (a + b) / 2;
    checkpoint::frame_scope F(S, L"halves()", 0, 2);
    const wchar_t* left_keys[] = {L"P0", L"Q0", L"R0"};
    const wchar_t* right_keys[] = {L"P1", L"Q1", L"R1"};
    qof_cdi_GFP_RAII* left[3] = {};
    qof_cdi_GFP_RAII* right[3] = {};
    switch (F.step()) {
    case 0:
        halves(S, dev, x, a, m, level + 1);
        [[fallthrough]];
    case 1:
        F.begin_step(1);
        for (u64 k = 0; k < 3; ++k)
            left[k] = F.keep(left_keys[k], level, *x[k]);
        F.commit();
        halves(S, dev, x, m, b, level + 1);
        [[fallthrough]];
    case 2:
        F.begin_step(2);
        for (u64 k = 0; k < 3; ++k)
            left[k] = F.keep_again(left[k]);
        for (u64 k = 0; k < 3; ++k)
            right[k] = F.keep(right_keys[k], level, *x[k]);
        F.commit();
        merge(dev, x, left, right);
        break;
    default:
        break;
    }
}

// The run-time state a commit writes and a resume restores.
struct run_state {
    Stopwatch watch;
    qz_EventLog log;
    std::wstring start = L"Thu Jan  1 00:00:00 1970";
    qm_SFP_sfd* dev;

    explicit run_state(qm_SFP_sfd* d) : dev(d) {}
    void attach(qzg_CPR_stack& S) {
        S.stopwatch = &watch;
        S.log = &log;
        S.device = dev;
        S.start = &start;
    }
};

inline std::wstring parameters_text() {
    std::wstring t;
    qzg_CPR_write_header(t, L"Compute Parameters");
    qzg_CPR_write_field_i64(t, L"constant_id       :", 3);
    return t;
}

// A fresh run of [0, n): the stack with its parameters frame (depth 2).
inline void start(qzg_CPR_stack& S, run_state& r) {
    r.attach(S);
    qzg_CPR_push_text_frame(S, parameters_text());
    S.depth += 1;
}

// A resumed one: the loaded stack's parameters frame counted, the run-time
// frames read back and removed.
inline void resume(qzg_CPR_stack& S, run_state& r) {
    r.attach(S);
    S.depth += 1;
    qzg_CPR_load_runtime_sections(S);
}

} // namespace halves_rig
