// The swap-mode series tests' rig, on the swap devices of the swap-file
// number tests (arith/swap_rig.h: swap files in memory, RAID 0 of two
// folders, RAID 3 of three): a job with a guarded work buffer, its swap
// context and a checkpoint stack whose file goes to the working directory
// (a temporary one, in_temp_folder), and numbers as exponent, sign and words.
#pragma once
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "arith/swap_rig.h"
#include "checkpoint/cpr_commit.h"
#include "checkpoint/cpr_stack.h"
#include "checkpoint/cpr_text.h"
#include "series/internal/swap.h"
#include "series_rig.h"

// A swap-mode job: precision p, t threads, the device, a guarded work buffer
// of `buffer_bytes` and a fresh checkpoint stack with its parameters frame.
// Its tables hold products of 64K words at least, whatever the precision.
struct swap_job : test_job {
    swap_device device;
    test_kit::guarded<u64> buffer;
    qz_swap_context context;
    Stopwatch watch;
    std::wstring start_text = L"start";
    std::unique_ptr<qzg_CPR_stack> stack;

    swap_job(swap_kind kind, u64 precision, u64 t, u64 buffer_bytes)
        : test_job(precision, t, 64 << 20), device(kind), buffer(buffer_bytes / 8) {
        tables = test_kit::tables_at_least(std::max<u64>(64 * 65536, 64 * 8 * (precision + 64)));
        context.device = device.get();
        context.tables = tables;
        context.buffer = buffer.data();
        context.buffer_bytes = buffer_bytes;
        context.threads = t;
        context.status = nullptr;
        swap = &context;
        fresh_stack();
    }
    // A new run's stack (the old one, if any, is destroyed first).
    void fresh_stack() {
        stack.reset();
        stack = std::make_unique<qzg_CPR_stack>(false);
        attach();
        std::wstring params;
        qzg_CPR_write_header(params, L"Compute Parameters");
        qzg_CPR_push_text_frame(*stack, std::move(params));
        stack->depth += 1;
    }
    // The stack loaded from the checkpoint file, ready for the resumed calls.
    void loaded_stack() {
        stack.reset();
        stack = std::make_unique<qzg_CPR_stack>(true);
        attach();
        stack->depth += 1;
        qzg_CPR_load_runtime_sections(*stack);
    }
    void attach() {
        stack->stopwatch = &watch;
        stack->log = &log;
        stack->device = device.get();
        stack->start = &start_text;
        checkpoints = stack.get();
    }
};

// A number's value as exponent, sign and words, with zero words at either
// end dropped (the swap-file products keep low zero words that the exact
// in-memory numbers strip): two images are equal exactly when the values are.
inline std::vector<u64> image_of(i64 exp, u32 sign, const u64* words, u64 L) {
    u64 lo = 0, hi = L;
    while (hi > lo && words[hi - 1] == 0)
        --hi;
    while (lo < hi && words[lo] == 0)
        ++lo;
    if (lo == hi) return {0, 1};
    std::vector<u64> w{static_cast<u64>(exp + static_cast<i64>(lo)), sign};
    w.insert(w.end(), words + lo, words + hi);
    return w;
}
inline std::vector<u64> image(const qof_cdi_GFP& x) {
    const std::vector<u64> s = stored_words(x);
    return image_of(x.exp, x.sign, s.data(), s.size());
}
inline std::vector<u64> image(const qob_cdi_EFPh& x) {
    return image_of(x.exp, 1, x.words, x.L);
}
inline std::vector<u64> image(const qob_cdi_GFP& x) {
    return image_of(x.exp, x.sign, x.words, x.L);
}

// A RAID 0 device (a group per folder) over the folders an ended run left
// behind, restored as a resume restores them (each path's marker opened and
// held), with small path buffers.
struct raid_device_over {
    qm_R03_rfd raid;
    explicit raid_device_over(const std::vector<std::wstring>& paths) {
        for (const std::wstring& p : paths)
            raid.settings.groups.emplace_back(raid::type_raid0).paths.emplace_back(std::wstring(p));
        raid.settings.compute_block_sizes();
        raid.settings.compute_buffers();
        for (auto& g : raid.settings.groups)
            g.buffer_L = 4;
        raid.allocate_buffers(nullptr);
        raid.set_min_io(u64(1) << 20);
    }
};

// The names of the files in a folder.
inline std::vector<std::string> list_files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Test-name suffixes of the device kinds.
inline std::string swap_kind_test_name(const ::testing::TestParamInfo<swap_kind>& info) {
    const char* names[] = {"memory", "raid0", "raid3"};
    return names[static_cast<int>(info.param)];
}

// The in-memory range driver's results for [a, b): the numbers the end step
// computes, in guarded buffers of its sizes.
struct reference {
    std::vector<std::vector<u64>> words;
};

template <class Run>
reference in_memory(const qz_BSS& s, u64 a, u64 b, u64 t, int count, Run&& run) {
    const series::end_room r(s, a, b, t);
    test_kit::guarded<u64> scratch(r.m16 / 8);
    std::vector<std::unique_ptr<test_kit::guarded<u64>>> bufs;
    std::vector<qob_cdi_EFPh> x(7);
    for (int i = 0; i < 7; ++i) {
        bufs.push_back(std::make_unique<test_kit::guarded<u64>>(r.n));
        x[i].set_buffer(bufs.back()->data(), r.n);
    }
    EXPECT_EQ(run(scratch.data(), r.m16, x.data(), r.n), 0);
    reference out;
    for (int i = 0; i < count; ++i)
        out.words.push_back(image(x[i]));
    EXPECT_GUARDS(scratch);
    for (auto& g : bufs)
        EXPECT_GUARDS(*g);
    return out;
}
