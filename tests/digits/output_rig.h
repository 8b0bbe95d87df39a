// A computation's result and job for the digit output tests and the probe:
// a floating number with an integer word and n fraction words, a working
// heap, and an event log that keeps its lines.
#pragma once
#include <random>
#include <string>
#include <vector>

#include "arith_mul/mul_sizing.h"
#include "arith_num/num_GFP.h"
#include "arith_num/num_GFP_swap.h"
#include "digits/digit_output.h"
#include "digits/radix_check.h"
#include "digits/radix_swap.h"
#include "support/event_log.h"
#include "support/heap.h"
#include "support/mem_swap_file.h"
#include "swap_rig.h"

namespace digits_test {

// The event texts of a log's lines (date, TAB, seconds, TAB, text, CR LF).
inline std::vector<std::string> event_texts(const qz_EventLog& log) {
    std::vector<std::string> texts;
    for (u64 at = 0; at < log.text.size();) {
        const u64 end = log.text.find("\r\n", at);
        const u64 tab = log.text.find('\t', log.text.find('\t', at) + 1);
        texts.push_back(log.text.substr(tab + 1, end - tab - 1));
        at = end + 2;
    }
    return texts;
}

struct output_rig {
    std::vector<u64> store;
    qob_cdi_GFP x;
    qm_heap heap;
    std::vector<u64> table_block;
    qm_MUL_tables tables;
    std::wstring path;
    qzr_digit_job job;

    // X = integer + the n fraction words of seed's random stream. Tables and
    // heap serve D decimal digits.
    output_rig(u64 integer, u64 n, u64 seed, u64 D, const std::wstring& dir)
        : store(n + 1), path(dir) {
        std::mt19937_64 rng(seed);
        for (u64 i = 0; i < n; ++i)
            store[i] = rng();
        store[n] = integer;
        x.set_buffer(store.data(), store.size());
        x.exp = -static_cast<i64>(n);
        x.L = integer ? n + 1 : n;
        u64 bits = 64 * 4096;
        while (bits < 64 * (2 * (D / 19) + 256))
            bits *= 2;
        table_block.assign(qm_transform_tables_memory(bits) / 8 + 2, 0);
        qm_MUL_build_tables(&tables, table_block.data(), bits);
        qm_heap_create(nullptr, &heap, 64 * D + (u64(64) << 20));
        job.dec = D;
        job.path = path.c_str();
        job.name = "Pi";
        job.algorithm_short_name = "Test";
        job.heap = &heap;
        job.tables = &tables;
        job.log.open(nullptr);
        job.threads = 4;
    }
    ~output_rig() { qm_heap_destroy(&heap); }
    output_rig(const output_rig&) = delete;
    output_rig& operator=(const output_rig&) = delete;
};

// The rig's value in a swap file, three words above the file's start (its
// low words dropped, as a truncation leaves them), on a swap device in
// memory that can inject disk faults, and the job set for the swap-mode
// writers: ML the least working memory of the conversion and the check of D
// digits (or the given figure), and a heap of ML plus `spare` bytes, so
// that the chunked writes take several chunks.
struct swap_rig {
    recording_sfd device; // faults_after makes its reads and writes fail
    qof_cdi_GFP_RAII x;
    qm_heap heap;

    swap_rig(output_rig& rig, u64 spare, u64 ML = 0) {
        device.set_min_io(u64(1) << 20);
        std::vector<u64> words(3, 0x5A5A5A5A5A5A5A5Aull);
        words.insert(words.end(), rig.store.begin(), rig.store.begin() + rig.x.L);
        qob_cdi_GFP G;
        G.set_buffer(words.data(), words.size());
        G.exp = rig.x.exp - 3;
        G.L = rig.x.L + 3;
        x = qof_cdi_GFP_RAII(&device, L"value.sf", G);
        x.truncate(rig.x.L - 2);
        const u64 W = rig.job.dec / 19 + 3;
        if (ML == 0) {
            u64 convert, check, disk;
            qmd_CBRv2_ci_btrf_memory(qzr_radix_r10, W, 0, device.min_io, rig.job.threads, &convert,
                                     &disk);
            qmd_CBRv2_ci_check_memory(qzr_radix_r10, W, 0, device.min_io, rig.job.threads, &check,
                                      &disk);
            ML = convert > check ? convert : check;
        }
        qm_heap_create(nullptr, &heap, ML + spare);
        rig.job.heap = &heap;
        rig.job.device = &device;
        rig.job.ML = ML;
    }
    ~swap_rig() { qm_heap_destroy(&heap); }
    swap_rig(const swap_rig&) = delete;
    swap_rig& operator=(const swap_rig&) = delete;
};

} // namespace digits_test
