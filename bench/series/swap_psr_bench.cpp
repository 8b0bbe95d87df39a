// The Chudnovsky block sum at 10^7 digits in swap mode (S_PSR) on a RAID 0 of
// two folders, with a work buffer of a quarter of what the in-memory block
// sum needs, beside the in-memory block sum (B_PSR) in the same run, on
// every thread.
//
// The swap-mode sum sums in RAM the tail of the plan that fits the buffer,
// then takes the other blocks through the swap-mode recursion (splitting
// the ones too large for the buffer over checkpoint frames) and the joins on
// swap files, with a checkpoint at every step boundary. Printed: both times
// and their ratio, the commits, the time of the step boundaries (numbers
// handed over and synced, file written and synced, pool renewed) and its
// share of the swap-mode time, the bytes moved on the swap device per word
// of the result, and whether the two sums agree to the guard words.
//
// The folders and the checkpoint file go under $ARVONEL_BENCH_DIR (default
// /tmp); on one disk the two folders add parallel requests, not bandwidth.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/bench_kit.h"
#include "../common/counting_sf.h"
#include "arith_mul/mul_sizing.h"
#include "checkpoint/cpr_commit.h"
#include "checkpoint/cpr_stack.h"
#include "checkpoint/cpr_text.h"
#include "checkpoint/stop_hook.h"
#include "series/block_plan.h"
#include "series/series_classes.h"
#include "support/thread.h"

namespace {

constexpr u64 kDigits = 10000000;

// The step boundaries of the run: their count and their time.
struct boundaries {
    static inline u64 commits = 0;
    static inline double seconds = 0;
    static inline std::chrono::steady_clock::time_point started;
    static void hook(checkpoint::stop_point where) {
        if (where == checkpoint::stop_point::boundary) {
            started = std::chrono::steady_clock::now();
        } else if (where == checkpoint::stop_point::committed) {
            ++commits;
            seconds += bench_kit::seconds_since(started);
        }
    }
};

std::vector<u64> words_of(const qof_cdi_GFP& x) {
    std::vector<u64> w(x.L);
    x.read_words(w.data(), x.exp, x.L);
    return w;
}

// How many top words two numbers share (their exponents and tops aligned).
u64 common_top(i64 ea, const std::vector<u64>& a, i64 eb, const std::vector<u64>& b) {
    if (ea + static_cast<i64>(a.size()) != eb + static_cast<i64>(b.size())) return 0;
    u64 n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

} // namespace

int main() {
    const Series_Pi_Chudnovsky s;
    const u64 threads = qm_cpu_count();
    const u64 p = static_cast<u64>(static_cast<double>(kDigits) / 19.265919722494797) + 2;
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(s, p, 1.0);
    const u64 bits = 64 * 2 * (p + 64);
    void* table_memory = bench_kit::aligned(qm_transform_tables_memory(bits));
    qm_MUL_tables tables;
    qm_MUL_build_tables(&tables, table_memory, bits);

    // In memory: the block loop from row 0 in the memory of its estimate.
    u64 scratch_bytes, sum_words, block_words;
    s.memory_for_blocks(plan, 0, threads, &scratch_bytes, &sum_words, &block_words);
    const u64 need = scratch_bytes + 16 * (sum_words + 2 * block_words);
    double memory_seconds = 0;
    std::vector<u64> mP, mQ;
    i64 mPe = 0, mQe = 0;
    {
        void* scratch = bench_kit::aligned(scratch_bytes);
        std::vector<u64> P(sum_words), Q(sum_words), W1(2 * block_words), W2(2 * block_words);
        qob_cdi_GFP gP, gQ, g1, g2;
        gP.set_buffer(P.data(), sum_words);
        gQ.set_buffer(Q.data(), sum_words);
        g1.set_buffer(W1.data(), 2 * block_words);
        g2.set_buffer(W2.data(), 2 * block_words);
        const auto t0 = std::chrono::steady_clock::now();
        if (s.B_PSR(nullptr, &tables, scratch, plan, 0, gP, gQ, g1, g2, threads, nullptr)) {
            std::fprintf(stderr, "the in-memory block sum failed\n");
            return 1;
        }
        memory_seconds = bench_kit::seconds_since(t0);
        mP.assign(gP.words, gP.words + gP.L);
        mQ.assign(gQ.words, gQ.words + gQ.L);
        mPe = gP.exp;
        mQe = gQ.exp;
        std::free(scratch);
    }

    // In swap mode, with a quarter of that memory, from a working directory
    // of its own for the checkpoint file.
    const std::string cwd = bench_kit::make_dir("swap-psr-cwd");
    char old[4096];
    if (!getcwd(old, sizeof old) || chdir(cwd.c_str()) != 0) return 1;
    counting_sfd device("swap-psr");
    const u64 bytes = (need / 4) & ~u64(15);
    u64* buffer = static_cast<u64*>(bench_kit::aligned(bytes));
    qz_swap_context ctx{&device, &tables, buffer, bytes, threads, nullptr};
    num::job_base job;
    job.tables = &tables;
    job.p = p;
    job.threads = threads;
    job.swap = &ctx;
    job.log.open(nullptr);
    Stopwatch watch;
    std::wstring start = L"bench";
    double swap_seconds = 0;
    u64 first_swap_row = 0;
    std::vector<u64> sP, sQ;
    i64 sPe = 0, sQe = 0;
    {
        qzg_CPR_stack stack(false);
        stack.stopwatch = &watch;
        stack.log = &job.log;
        stack.device = &device;
        stack.start = &start;
        std::wstring params;
        qzg_CPR_write_header(params, L"Compute Parameters");
        qzg_CPR_push_text_frame(stack, std::move(params));
        stack.depth += 1;
        job.checkpoints = &stack;
        checkpoint::set_stop_hook(boundaries::hook);
        qof_cdi_GFP_RAII P, Q;
        const auto t0 = std::chrono::steady_clock::now();
        s.S_PSR(job, plan, 0, P, Q, nullptr);
        swap_seconds = bench_kit::seconds_since(t0);
        checkpoint::set_stop_hook(nullptr);
        sP = words_of(P);
        sQ = words_of(Q);
        sPe = P.exp;
        sQe = Q.exp;
        qzg_CPR_delete_file(stack);
        u64 sc, su, bl;
        for (first_swap_row = 0; first_swap_row < plan.rows.size(); ++first_swap_row) {
            s.memory_for_blocks(plan, first_swap_row, threads, &sc, &su, &bl);
            if (sc + 16 * (su + 2 * bl) <= bytes) break;
        }
    }
    std::free(buffer);
    (void)!chdir(old);
    std::remove(cwd.c_str());

    const u64 agreeP = common_top(mPe, mP, sPe, sP), agreeQ = common_top(mQe, mQ, sQe, sQ);
    std::printf("Chudnovsky block sum, %llu digits (%llu words, %zu blocks), %llu threads\n",
                static_cast<unsigned long long>(kDigits), static_cast<unsigned long long>(p),
                plan.rows.size(), static_cast<unsigned long long>(threads));
    std::printf("  in memory (B_PSR):        %9.2f s   need %8.1f MiB\n", memory_seconds,
                static_cast<double>(need) / (1 << 20));
    std::printf("  swap mode (S_PSR, RAID 0): %8.2f s   buffer %6.1f MiB, blocks 0 .. %llu on "
                "swap files\n",
                swap_seconds, static_cast<double>(bytes) / (1 << 20),
                static_cast<unsigned long long>(first_swap_row ? first_swap_row - 1 : 0));
    std::printf("  swap / memory:             %8.2f\n", swap_seconds / memory_seconds);
    std::printf("  commits:                   %8llu   step boundaries %.2f s = %.2f%% of the "
                "swap-mode time\n",
                static_cast<unsigned long long>(boundaries::commits), boundaries::seconds,
                100.0 * boundaries::seconds / swap_seconds);
    std::printf("  bytes moved per result word: %6.1f\n",
                static_cast<double>(device.moved) / (8.0 * static_cast<double>(sP.size())));
    std::printf("  top words agreeing (P, Q): %llu of %zu, %llu of %zu\n",
                static_cast<unsigned long long>(agreeP), mP.size(),
                static_cast<unsigned long long>(agreeQ), mQ.size());
    if (std::getenv("ARVONEL_BENCH_LOG")) std::printf("%s", job.log.text.c_str());
    std::free(table_memory);
    return agreeP + 2 >= std::min(mP.size(), sP.size()) ? 0 : 1;
}
