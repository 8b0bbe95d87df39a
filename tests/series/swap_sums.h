// The checks of the swap-mode recursion, block sums and evaluation, on a
// device of one kind (swap_sum_test: swap files in memory, and what of the
// RAID devices is quick; swap_sum_heavy_test: the rest on RAID):
//  - S_BSR of a range several times what the work buffer holds (nested
//    frames) equals the in-memory range driver word for word, each family;
//  - S_PSR and S_Evaluate agree with the in-memory block loop and
//    evaluation to the guard words;
//  - a run stopped after any of its commits (and once between a commit's
//    write and its rename) and resumed from the checkpoint file gives the
//    results of the uninterrupted run, and leaves no swap file or
//    checkpoint file.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "checkpoint/stop_hook.h"
#include "common/capture_console.h"
#include "series/block_plan.h"
#include "swap_rig.h"

namespace swap_sums {

using images = std::vector<std::vector<u64>>;

inline const Series_Pi_Chudnovsky chudnovsky;
inline const Series_Catalan_Huvent huvent;
inline const Series_E_Taylor e_series(0);
inline const Series_EulerGamma_BM_AB bm_ab(5);

// Counts the commits of a run, remembers how many S_BSR frames were open at
// the deepest one, and stops the run (throws) at a chosen one.
struct commits {
    struct stop {};
    static inline u64 count = 0, stop_at = 0, deepest = 0;
    static inline bool before_rename = false;
    static inline qzg_CPR_stack* stack = nullptr;

    explicit commits(qzg_CPR_stack* s, u64 at = 0, bool early = false) {
        count = 0;
        deepest = 0;
        stop_at = at;
        before_rename = early;
        stack = s;
        checkpoint::set_stop_hook(hook);
    }
    ~commits() { checkpoint::set_stop_hook(nullptr); }
    static void hook(checkpoint::stop_point where) {
        if (where == checkpoint::stop_point::boundary) return;
        if (where == checkpoint::stop_point::file_written) {
            if (before_rename && count + 1 == stop_at) throw stop{};
            return;
        }
        if (where != checkpoint::stop_point::committed) return;
        ++count;
        u64 open = 0;
        for (const auto& f : stack->frames)
            if (f->name && std::wstring(f->name).find(L"S_BSR") != std::wstring::npos) ++open;
        deepest = std::max(deepest, open);
        if (count == stop_at && !before_rename) throw stop{};
    }
};

// The S_BSR case of a family: [0, b) in a buffer that holds about a fifth of
// it, and the in-memory result.
struct split_case {
    const char* name;
    u64 b;
    u64 threads;
    u64 (series::end_room::*need)() const;
    const qz_BSS* series;
    std::function<images(swap_job&, u64)> run;
    std::function<images(u64, qm_MUL_tables*)> expected;
};

inline const split_case split_cases[] = {
    {"P, Q, R", 6000, 2, &series::end_room::bytes_p2b3, &chudnovsky,
     [](swap_job& j, u64 b) {
         qof_cdi_GFP_RAII P, Q, R;
         chudnovsky.S_BSR(j, P, Q, R, 0, 0, b, nullptr);
         return images{image(P), image(Q), image(R)};
     },
     [](u64 b, qm_MUL_tables* tb) {
         return in_memory(chudnovsky, 0, b, 2, 3,
                          [&](void* sc, u64 n, qob_cdi_EFPh* x, u64 w) {
                              return chudnovsky.B_BSR(tb, sc, n, x[0], x[1], x[2], x[3], 0, b, w, 1,
                                                      2, nullptr);
                          })
             .words;
     }},
    {"BBP", 1200, 1, &series::end_room::bytes_bbp, &huvent,
     [](swap_job& j, u64 b) {
         qof_cdi_GFP_RAII P, Q;
         huvent.S_BSR(j, P, Q, 0, 0, b);
         return images{image(P), image(Q)};
     },
     [](u64 b, qm_MUL_tables* tb) {
         return in_memory(huvent, 0, b, 1, 2,
                          [&](void* sc, u64 n, qob_cdi_EFPh* x, u64 w) {
                              return huvent.B_BSR(tb, sc, n, x[0], x[1], x[2], 0, b, w, 1, 1,
                                                  nullptr);
                          })
             .words;
     }},
    {"e", 12000, 2, &series::end_room::bytes_e, &e_series,
     [](swap_job& j, u64 b) {
         qof_cdi_GFP_RAII P, Q;
         e_series.S_BSR(j, P, Q, 0, 0, b);
         return images{image(P), image(Q)};
     },
     [](u64 b, qm_MUL_tables* tb) {
         return in_memory(e_series, 0, b, 2, 2,
                          [&](void* sc, u64 n, qob_cdi_EFPh* x, u64 w) {
                              return e_series.B_BSR(tb, sc, n, x[0], x[1], x[2], 0, b, w, 1, 2,
                                                    nullptr);
                          })
             .words;
     }},
    {"A/B", 5000, 2, &series::end_room::bytes_bm_ab, &bm_ab,
     [](swap_job& j, u64 b) {
         qof_cdi_GFP_RAII P, Q, R, T;
         bm_ab.S_BSR(j, P, Q, R, T, 0, 0, b, nullptr);
         return images{image(P), image(Q), image(R), image(T)};
     },
     [](u64 b, qm_MUL_tables* tb) {
         return in_memory(bm_ab, 0, b, 2, 4,
                          [&](void* sc, u64 n, qob_cdi_EFPh* x, u64 w) {
                              return bm_ab.B_BSR(tb, sc, n, x[0], x[1], x[2], x[3], x[4], x[5],
                                                 x[6], 0, b, w, 1, 2, nullptr);
                          })
             .words;
     }},
};

// Every family's range, split over nested frames, equals the range driver's
// results word for word; the work buffer's guards hold, and nothing is left
// on the device.
inline void check_split_ranges(swap_kind kind) {
    in_temp_folder cwd("series-swap-sum");
    capture_console console;
    // On RAID devices every word goes through direct I/O: their ranges are a
    // third as long and split once (halves fit a buffer for 6/10 of the
    // range); in memory they nest frames (a buffer for 1/5).
    const bool memory = kind == swap_kind::memory;
    for (split_case c : split_cases) {
        if (!memory) c.b /= 3;
        const u64 fit = memory ? c.b / 5 : c.b * 6 / 10;
        const u64 bytes = (series::end_room(*c.series, 0, fit, c.threads).*c.need)();
        swap_job job(kind, 0, c.threads, bytes);
        const images want = c.expected(c.b, job.tables);
        images got;
        {
            commits seen(job.stack.get());
            got = c.run(job, c.b);
            EXPECT_GE(commits::deepest, memory ? 2u : 1u) << c.name << ": nested frames";
            EXPECT_EQ(commits::count % 2, 0u) << c.name << ": two commits per split";
        }
        EXPECT_TRUE(got == want) << c.name;
        EXPECT_GUARDS(job.buffer) << c.name;
        qzg_CPR_delete_file(*job.stack);
        EXPECT_EQ(job.device.files(), 0u) << c.name;
        EXPECT_EQ(job.stack->depth, job.stack->frames.size()) << c.name;
    }
}

// The in-memory block loop of a family from row 0, in buffers of its
// estimate: the running sums' images.
template <class Loop>
inline images in_memory_sums(const qz_BSS& s, const qz_BSS_block_plan& plan, u64 t, int sums,
                             int work, Loop&& loop) {
    u64 scratch_bytes, sum_words, block_words;
    s.memory_for_blocks(plan, 0, t, &scratch_bytes, &sum_words, &block_words);
    test_kit::guarded<u64> scratch(scratch_bytes / 8);
    std::vector<std::unique_ptr<guarded_number<qob_cdi_GFP>>> x;
    for (int i = 0; i < sums + work; ++i)
        x.push_back(
            std::make_unique<guarded_number<qob_cdi_GFP>>(i < sums ? sum_words : 2 * block_words));
    EXPECT_EQ(loop(scratch.data(), x), 0);
    images out;
    for (int i = 0; i < sums; ++i)
        out.push_back(image(x[i]->x));
    return out;
}

// |a - b| <= |b| 2^(-64 p + 8) for two images (a value each): equal up to
// the units of their guard words.
inline ::testing::AssertionResult agree(const std::vector<u64>& a, const std::vector<u64>& b,
                                        u64 p) {
    auto value = [](mpfr_t v, const std::vector<u64>& w) {
        mpz_t z;
        mpz_init(z);
        if (w.size() > 2) mpz_import(z, w.size() - 2, -1, 8, 0, 0, w.data() + 2);
        mpfr_init2(v, 64 * static_cast<mpfr_prec_t>(w.size()) + 64);
        mpfr_set_z(v, z, MPFR_RNDN);
        mpfr_mul_2si(v, v, 64 * static_cast<i64>(w[0]), MPFR_RNDN);
        if (!w[1]) mpfr_neg(v, v, MPFR_RNDN);
        mpz_clear(z);
    };
    mpfr_t x, y, d;
    value(x, a);
    value(y, b);
    mpfr_init2(d, 64);
    mpfr_sub(d, x, y, MPFR_RNDN);
    mpfr_div(d, d, y, MPFR_RNDN);
    const long e = mpfr_zero_p(d) ? -(1L << 40) : mpfr_get_exp(d);
    mpfr_clears(x, y, d, nullptr);
    if (e <= -64 * static_cast<long>(p) + 8) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "relative difference 2^" << e;
}

// A plan of p words and a work buffer that holds its block loop from row k
// on, k the smallest row that leaves at least `blocks` rows to the swap-mode
// loop (which it takes through S_BSR and the joins on swap files). The
// in-memory loop's fixed scratch outweighs its numbers at these sizes, so
// the rows' needs differ by little and plateau; per_word is 16 (P, Q) or
// 24 (A/B).
struct sum_setup {
    qz_BSS_block_plan plan;
    u64 bytes = 0;
    sum_setup(const qz_BSS& s, u64 p, u64 t, u64 per_word, u64 blocks) {
        plan = qz_BSS_make_block_plan(s, p, 1.0);
        const u64 rows = plan.rows.size();
        std::vector<u64> need(rows);
        for (u64 i = 0; i < rows; ++i) {
            u64 scratch, sum, block;
            s.memory_for_blocks(plan, i, t, &scratch, &sum, &block);
            need[i] = scratch + per_word * (sum + 2 * block);
        }
        // A buffer of need[j] holds the tail from k(j) on: the rows before
        // j that need no more. The one whose k(j) is the least at or above
        // `blocks` leaves the fewest rows to swap mode.
        u64 best = rows;
        for (u64 j = 0; j < rows; ++j) {
            u64 k = j;
            while (k > 0 && need[k - 1] <= need[j])
                --k;
            if (k >= blocks && k < best) {
                best = k;
                bytes = need[j];
            }
        }
        EXPECT_LT(best, rows) << "no tail leaves " << blocks << " rows to swap mode";
    }
};

// The block sums of the three families agree with the in-memory block loops
// to the guard words.
inline void check_block_sums(swap_kind kind) {
    in_temp_folder cwd("series-swap-psr");
    capture_console console;
    const u64 t = 2;
    {
        const sum_setup z(chudnovsky, 6000, t, 16, 3);
        swap_job job(kind, z.plan.precision, t, z.bytes);
        qof_cdi_GFP_RAII P, Q;
        chudnovsky.S_PSR(job, z.plan, 0, P, Q, nullptr);
        const images want = in_memory_sums(chudnovsky, z.plan, t, 2, 2, [&](void* sc, auto& x) {
            return chudnovsky.B_PSR(nullptr, job.tables, sc, z.plan, 0, x[0]->x, x[1]->x, x[2]->x,
                                    x[3]->x, t, nullptr);
        });
        EXPECT_TRUE(agree(image(P), want[0], z.plan.rows[0].precision)) << "P, Q, R: P";
        EXPECT_TRUE(agree(image(Q), want[1], z.plan.rows[0].precision)) << "P, Q, R: Q";
    }
    {
        const sum_setup h(huvent, 1500, t, 16, 3);
        swap_job job(kind, h.plan.precision, t, h.bytes);
        qof_cdi_GFP_RAII P, Q;
        huvent.S_PSR(job, h.plan, 0, P, Q);
        const images want = in_memory_sums(huvent, h.plan, t, 2, 2, [&](void* sc, auto& x) {
            return huvent.B_PSR(nullptr, job.tables, sc, h.plan, 0, x[0]->x, x[1]->x, x[2]->x,
                                x[3]->x, t, nullptr);
        });
        EXPECT_TRUE(agree(image(P), want[0], h.plan.rows[0].precision)) << "BBP: P";
        EXPECT_TRUE(agree(image(Q), want[1], h.plan.rows[0].precision)) << "BBP: Q";
    }
    {
        const sum_setup ab(bm_ab, 2000, t, 24, 3);
        swap_job job(kind, ab.plan.precision, t, ab.bytes);
        qof_cdi_GFP_RAII Q, R, T;
        bm_ab.S_PSR(job, ab.plan, 0, Q, R, T, nullptr);
        const images want = in_memory_sums(bm_ab, ab.plan, t, 3, 3, [&](void* sc, auto& x) {
            return bm_ab.B_PSR(nullptr, job.tables, sc, ab.plan, 0, x[0]->x, x[1]->x, x[2]->x,
                               x[3]->x, x[4]->x, x[5]->x, t, nullptr);
        });
        const images got = {image(Q), image(R), image(T)};
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(agree(got[i], want[i], ab.plan.rows[0].precision)) << "A/B: "
                                                                           << "QRT"[i];
    }
}

// The evaluation agrees with the in-memory one to the guard words.
inline void check_evaluation(swap_kind kind) {
    in_temp_folder cwd("series-swap-eval");
    capture_console console;
    const u64 p = kind == swap_kind::memory ? 6000 : 2000, t = 2;
    const sum_setup z(chudnovsky, p, t, 16, 3);
    swap_job job(kind, p, t, z.bytes);
    const qof_cdi_GFP_RAII x = chudnovsky.S_Evaluate(job, 77, 64, -3, nullptr);
    qob_cdi_GFP want;
    chudnovsky.B_Evaluate(&want, job, 77, 64, -3, nullptr);
    EXPECT_TRUE(agree(image(x), image(want), p));
    EXPECT_EQ(x.sign, 0u) << "a negative scale";
    qm_free(want.base);
}

// A family's whole swap-mode call in a job of p words, t threads and the
// given buffer: its results' images.
struct resumable {
    const char* name;
    u64 p, t;
    std::function<u64(u64 p, u64 t)> bytes;
    std::function<images(swap_job&)> run;
};

inline const resumable resumables[] = {
    {"P, Q, R (evaluation)", 6000, 2,
     [](u64 p, u64 t) { return sum_setup(chudnovsky, p, t, 16, 3).bytes; },
     [](swap_job& j) { return images{image(chudnovsky.S_Evaluate(j, 77, 64, 1, nullptr))}; }},
    {"P, Q, R (a range)", 0, 2,
     [](u64, u64 t) { return series::end_room(chudnovsky, 0, 500, t).bytes_p2b3(); },
     [](swap_job& j) {
         qof_cdi_GFP_RAII P, Q, R;
         chudnovsky.S_BSR(j, P, Q, R, 0, 0, 2500, nullptr);
         return images{image(P), image(Q), image(R)};
     }},
    {"BBP (block sums)", 1500, 2, [](u64 p, u64 t) { return sum_setup(huvent, p, t, 16, 3).bytes; },
     [](swap_job& j) {
         qof_cdi_GFP_RAII P, Q;
         huvent.S_PSR(j, qz_BSS_make_block_plan(huvent, j.p, 1.0), 0, P, Q);
         return images{image(P), image(Q)};
     }},
    {"A/B (block sums)", 2000, 2, [](u64 p, u64 t) { return sum_setup(bm_ab, p, t, 24, 3).bytes; },
     [](swap_job& j) {
         qof_cdi_GFP_RAII Q, R, T;
         bm_ab.S_PSR(j, qz_BSS_make_block_plan(bm_ab, j.p, 1.0), 0, Q, R, T, nullptr);
         return images{image(Q), image(R), image(T)};
     }},
    {"e (the whole series)", 150, 2,
     [](u64 p, u64 t) {
         return series::end_room(e_series, 0, e_series.terms_for_words(p) / 5, t).bytes_e();
     },
     [](swap_job& j) {
         qof_cdi_GFP_RAII P, Q;
         e_series.S_BSR(j, P, Q, 0, 0, e_series.terms_for_words(j.p));
         return images{image(P), image(Q)};
     }},
};

inline bool checkpoint_file_exists() {
    return std::ifstream("Arvonel Checkpoint File.txt").good();
}

// Stops the call after commit k (k = 1, 1 + stride, ...), and once between
// the write and the rename of a commit, resumes it from the checkpoint and
// expects the uninterrupted results; nothing may be left on the device or in
// the working directory at the end.
inline void stop_and_resume_everywhere(swap_kind kind, const resumable& r, u64 stride) {
    const u64 bytes = r.bytes(r.p, r.t);
    images whole;
    u64 n = 0;
    {
        swap_job job(kind, r.p, r.t, bytes);
        commits seen(job.stack.get());
        whole = r.run(job);
        n = commits::count;
        qzg_CPR_delete_file(*job.stack);
        EXPECT_EQ(job.device.files(), 0u) << r.name;
    }
    ASSERT_GE(n, 4u) << r.name << ": too few commits to stop at";
    std::vector<std::pair<u64, bool>> stops;
    for (u64 k = 1; k <= n; k += stride)
        stops.emplace_back(k, false);
    stops.emplace_back(n / 2 + 1, true);
    for (const auto& [k, before_rename] : stops) {
        {
            SCOPED_TRACE(std::string(r.name) + ", stopped at commit " + std::to_string(k) +
                         (before_rename ? " before its rename" : ""));
            swap_job job(kind, r.p, r.t, bytes);
            {
                commits stop(job.stack.get(), k, before_rename);
                EXPECT_THROW(r.run(job), commits::stop);
            }
            if (checkpoint_file_exists())
                job.loaded_stack();
            else
                job.fresh_stack(); // stopped before the first file was in place
            images again;
            {
                commits seen(job.stack.get());
                again = r.run(job);
            }
            EXPECT_TRUE(again == whole);
            EXPECT_EQ(job.stack->depth, job.stack->frames.size());
            qzg_CPR_delete_file(*job.stack);
            EXPECT_EQ(job.device.files(), 0u) << "swap files left";
            EXPECT_FALSE(checkpoint_file_exists());
        }
    }
}

} // namespace swap_sums
