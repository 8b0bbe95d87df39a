// The swap-mode series tests' rig, on the swap devices of the swap-file
// number tests (arith/swap_rig.h: swap files in memory, RAID 0 of two
// folders, RAID 3 of three): a job with a guarded work buffer, its swap
// context and a checkpoint stack whose file goes to the working directory
// (a temporary one, in_temp_folder), and numbers as exponent, sign and words.
#pragma once
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "arith/swap_rig.h"
#include "checkpoint/cpr_commit.h"
#include "checkpoint/cpr_stack.h"
#include "checkpoint/cpr_text.h"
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

// A number as exponent, sign and words: a swap-file one, an exact one
// (positive) or a floating one.
inline std::vector<u64> image(const qof_cdi_GFP& x) {
    std::vector<u64> w{static_cast<u64>(x.exp), x.sign};
    const std::vector<u64> s = stored_words(x);
    w.insert(w.end(), s.begin(), s.end());
    return w;
}
inline std::vector<u64> image(const qob_cdi_EFPh& x) {
    std::vector<u64> w{static_cast<u64>(x.exp), 1};
    w.insert(w.end(), x.words, x.words + x.L);
    return w;
}
inline std::vector<u64> image(const qob_cdi_GFP& x) {
    std::vector<u64> w{static_cast<u64>(x.exp), x.sign};
    w.insert(w.end(), x.words, x.words + x.L);
    return w;
}

// Test-name suffixes of the device kinds.
inline std::string swap_kind_test_name(const ::testing::TestParamInfo<swap_kind>& info) {
    const char* names[] = {"memory", "raid0", "raid3"};
    return names[static_cast<int>(info.param)];
}
