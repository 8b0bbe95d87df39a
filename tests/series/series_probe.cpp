// Runs one series scenario named by argv[1] in a real process, so that the
// fatal stops of the recursions, merges and evaluations are tested with
// their texts and exit status. Prints "returned normally" when the scenario
// did not stop.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "arith_mul/mul_sizing.h"
#include "arith_num/internal/product_hook.h"
#include "checkpoint/cpr_stack.h"
#include "checkpoint/cpr_text.h"
#include "checkpoint/stop_hook.h"
#include "series/block_plan.h"
#include "series/series_classes.h"
#include "support/mem_swap_file.h"
#include "support/raid_file.h"

namespace {

// n words of a fixed odd pattern (no zero words, so nothing is stripped).
struct words {
    std::vector<u64> w;
    explicit words(u64 n, u64 cap = 0) : w(cap ? cap : n) {
        for (u64 i = 0; i < n; ++i)
            w[i] = 0x9E3779B97F4A7C15ull * (i + 1) | 1;
    }
};

template <class N> N number(words& s, u64 L) {
    N x;
    x.set_buffer(s.w.data(), s.w.size());
    x.L = L;
    x.rehash();
    return x;
}

std::atomic<u64> g_count{0};
u64 g_fail_at = ~u64(0);

int hook(u64*, u64) {
    return g_count.fetch_add(1) == g_fail_at ? 1 : 0;
}

// Zeta(3) at 400 words, one thread: the products of its block sum are
// counted, then the evaluation runs with the last of them (the last join's)
// failing.
void evaluate_with_failed_join() {
    Series_Zeta3_AZ1 s;
    std::vector<u64> block(qm_transform_tables_memory(64 * 8192) / 8 + 2);
    qm_MUL_tables tables;
    qm_MUL_build_tables(&tables, block.data(), 64 * 8192);
    num::job_base job;
    job.tables = &tables;
    job.p = 400;
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(s, job.p, 1.0);
    u64 x, y, z;
    s.memory_for_blocks(plan, 0, 1, &x, &y, &z);
    std::vector<u64> scratch(x / 8 + 1), P(y), Q(y), W1(2 * z), W2(2 * z);
    qob_cdi_GFP gP, gQ, gW1, gW2;
    gP.set_buffer(P.data(), y);
    gQ.set_buffer(Q.data(), y);
    gW1.set_buffer(W1.data(), 2 * z);
    gW2.set_buffer(W2.data(), 2 * z);
    num::set_product_hook(hook);
    s.B_PSR(nullptr, &tables, scratch.data(), plan, 0, gP, gQ, gW1, gW2, 1, nullptr);
    g_fail_at = g_count - 1;
    g_count = 0;
    qob_cdi_GFP result;
    s.B_Evaluate(&result, job, 77, 64, 1, nullptr);
}

// The Chudnovsky evaluation of 2,000 words in swap mode on a RAID 0 of the
// two folders with a work buffer of `bytes`, its checkpoint file in the
// working directory, ended at once (no clean-up, as a killed process) at
// the k-th step boundary: the step before it is done, its numbers not yet
// handed over, the last checkpoint the one before.
void evaluate_killed(u64 k, u64 bytes, const char* a, const char* b) {
    static u64 left;
    left = k;
    checkpoint::set_stop_hook([](checkpoint::stop_point where) {
        if (where == checkpoint::stop_point::boundary && --left == 0) std::_Exit(3);
    });
    const u64 p = 2000, t = 2;
    qm_R03_rfd dev;
    dev.settings.quick_raid0(
        {std::wstring(a, a + std::strlen(a)), std::wstring(b, b + std::strlen(b))});
    dev.allocate_buffers(nullptr);
    dev.set_min_io(u64(1) << 20);
    const u64 bits = 64 * 2 * (p + 64);
    std::vector<u64> table_block(qm_transform_tables_memory(bits) / 8 + 2);
    qm_MUL_tables tables;
    qm_MUL_build_tables(&tables, table_block.data(), bits);
    std::vector<u64> buffer(bytes / 8 + 2);
    qz_swap_context ctx{&dev, &tables, buffer.data(), bytes, t, nullptr};
    num::job_base job;
    job.tables = &tables;
    job.p = p;
    job.threads = t;
    job.swap = &ctx;
    job.log.open(nullptr);
    Stopwatch watch;
    std::wstring start = L"start";
    qzg_CPR_stack S(false);
    S.stopwatch = &watch;
    S.log = &job.log;
    S.device = &dev;
    S.start = &start;
    std::wstring params;
    qzg_CPR_write_header(params, L"Compute Parameters");
    qzg_CPR_push_text_frame(S, std::move(params));
    S.depth += 1;
    job.checkpoints = &S;
    Series_Pi_Chudnovsky().S_Evaluate(job, 77, 64, 1, nullptr);
}

void run(const std::string& what) {
    words a(40), b(40), c(40), d(40), e(40), f(40), t(200), u(200);
    std::vector<u64> scratch(1024);
    if (what == "merge_workspace" || what == "asr_merge_workspace") {
        // Operands of 40 words: a workspace far above 64 bytes.
        Series_Pi_Chudnovsky s;
        if (what == "merge_workspace") {
            auto P0 = number<qob_cdi_EFPh>(a, 40), Q0 = number<qob_cdi_EFPh>(b, 40),
                 R0 = number<qob_cdi_EFPh>(c, 40), P1 = number<qob_cdi_EFPh>(d, 40),
                 Q1 = number<qob_cdi_EFPh>(e, 40), R1 = number<qob_cdi_EFPh>(f, 40),
                 T = number<qob_cdi_EFPh>(t, 1);
            s.B_merge(nullptr, scratch.data(), 64, P0, Q0, R0, P1, Q1, R1, T, 0);
        } else {
            auto P0 = number<qob_cdi_GFP>(a, 40), Q0 = number<qob_cdi_GFP>(b, 40),
                 R0 = number<qob_cdi_GFP>(c, 40), P1 = number<qob_cdi_GFP>(d, 40),
                 Q1 = number<qob_cdi_GFP>(e, 40), R1 = number<qob_cdi_GFP>(f, 40),
                 T = number<qob_cdi_GFP>(t, 1);
            s.B_ASR_merge(nullptr, scratch.data(), 64, P0, Q0, R0, P1, Q1, R1, T, 30, 20, 0);
        }
    } else if (what == "ab_merge_temporaries") {
        // U1 must hold M1 (3 L(Q1) = 120) and M2 (L(Q0) + L(P1) = 80).
        Series_EulerGamma_BM_AB s(10);
        words g(40), h(40), U1(199), U2(400), U3(400);
        auto P0 = number<qob_cdi_EFPh>(a, 40), Q0 = number<qob_cdi_EFPh>(b, 40),
             R0 = number<qob_cdi_EFPh>(c, 40), T0 = number<qob_cdi_EFPh>(g, 40),
             P1 = number<qob_cdi_EFPh>(d, 40), Q1 = number<qob_cdi_EFPh>(e, 40),
             R1 = number<qob_cdi_EFPh>(f, 40), T1 = number<qob_cdi_EFPh>(h, 40),
             u1 = number<qob_cdi_EFPh>(U1, 1), u2 = number<qob_cdi_EFPh>(U2, 1),
             u3 = number<qob_cdi_EFPh>(U3, 1), P = number<qob_cdi_EFPh>(t, 1),
             Q = number<qob_cdi_EFPh>(u, 1);
        std::vector<u64> big(1 << 16);
        s.B_merge(nullptr, big.data(), 8 * big.size(), P, Q, P, Q, P0, Q0, R0, T0, P1, Q1, R1, T1,
                  u1, u2, u3, 1);
    } else if (what == "parallel_halves") {
        // Halves of 600 words each from buffers of 1,000.
        Series_Pi_Chudnovsky s;
        words p(1, 1000), q(1, 1000), r(1, 1000), w(1, 1000);
        auto P = number<qob_cdi_EFPh>(p, 1), Q = number<qob_cdi_EFPh>(q, 1),
             R = number<qob_cdi_EFPh>(r, 1), W = number<qob_cdi_EFPh>(w, 1);
        s.B_BSR_dispatch(nullptr, scratch.data(), 8 * scratch.size(), P, Q, R, W, 0, 1000, 1200, 2,
                         2);
    } else if (what == "generator_scratch") {
        // The generator's second scratch number lies in the scratch area:
        // 8 bytes hold no term.
        Series_Pi_Chudnovsky s;
        words p(1, 100), q(1, 100), r(1, 100), w(1, 100);
        auto P = number<qob_cdi_EFPh>(p, 1), Q = number<qob_cdi_EFPh>(q, 1),
             R = number<qob_cdi_EFPh>(r, 1), W = number<qob_cdi_EFPh>(w, 1);
        s.B_BSR_serial(nullptr, scratch.data(), 8, P, Q, R, W, 0, 7);
    } else if (what == "evaluate_failed_join") {
        evaluate_with_failed_join();
    } else if (what == "end_step_too_small" || what == "tail_too_small") {
        // A work buffer of 4 KiB: no range of a few words, no block of a
        // plan of 300 words fits it.
        Series_Pi_Chudnovsky s;
        qm_mem_sfd dev;
        std::vector<u64> buffer(512);
        qz_swap_context ctx;
        ctx.device = &dev;
        ctx.buffer = buffer.data();
        ctx.buffer_bytes = 8 * buffer.size();
        qof_cdi_GFP_RAII P, Q, R;
        if (what == "end_step_too_small") {
            s.S_BSR_End(nullptr, &ctx, P, Q, R, 0, 3);
        } else {
            const qz_BSS_block_plan plan = qz_BSS_make_block_plan(s, 300, 1.0);
            s.S_PSR_Start(nullptr, &ctx, plan, 0, P, Q);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (std::string(argv[1]) == "evaluate_killed" && argc == 6)
        evaluate_killed(std::stoull(argv[2]), std::stoull(argv[3]), argv[4], argv[5]);
    else
        run(argv[1]);
    std::printf("\nreturned normally\n");
    return 0;
}
