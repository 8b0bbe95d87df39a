// The swap-mode series tests' rig: a swap device (in-memory swap files, or
// RAID 0 of two folders or RAID 3 of three on the temporary disk), a guarded
// work buffer, the run's swap context and a job whose
// checkpoint stack writes its file in a temporary working directory.
#pragma once
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "arith_num/num_GFP_swap.h"
#include "checkpoint/cpr_commit.h"
#include "checkpoint/cpr_stack.h"
#include "checkpoint/cpr_text.h"
#include "common/run_process.h"
#include "common/swap_files.h"
#include "common/test_kit.h"
#include "common/volumes.h"
#include "series_rig.h"
#include "support/mem_swap_file.h"
#include "support/raid_file.h"

enum class swap_kind { memory, raid0, raid3 };

inline const char* kind_name(swap_kind k) {
    return k == swap_kind::memory ? "memory" : k == swap_kind::raid0 ? "raid0" : "raid3";
}

// A swap device of the kind: in-memory swap files, or the RAID layouts of
// the disk tests over folders of their own.
struct swap_device {
    std::unique_ptr<qm_mem_sfd> memory;
    std::unique_ptr<raid_device> raid;
    qm_SFP_sfd* dev;

    explicit swap_device(swap_kind kind) {
        if (kind == swap_kind::memory) {
            memory = std::make_unique<qm_mem_sfd>();
            dev = memory.get();
        } else {
            raid = std::make_unique<raid_device>(raid_layouts[kind == swap_kind::raid3],
                                                 "series-swap", 4);
            dev = &raid->dev;
        }
    }
    // Whether the kind can be tested here (direct I/O on the temporary disk).
    static bool available(swap_kind kind, std::string& why) {
        if (kind == swap_kind::memory) return true;
        temp_folder probe("series-swap-probe");
        if (direct_io_works(probe.path)) return true;
        why = "the temporary disk refuses O_DIRECT";
        return false;
    }
    // Swap files that exist now (member files left in the folders).
    u64 files_left() const { return memory ? memory->stored_file_count() : raid->files_left(); }
};

// Runs a body with the working directory set to a temporary folder (the
// checkpoint file goes there).
struct in_temp_folder {
    temp_folder dir{"series-swap-cwd"};
    std::string old;
    in_temp_folder() {
        char b[4096];
        old = getcwd(b, sizeof b) ? b : ".";
        EXPECT_EQ(chdir(dir.path.c_str()), 0);
    }
    ~in_temp_folder() { (void)!chdir(old.c_str()); }
};

// A swap-mode job: precision p, t threads, the device, a guarded work buffer
// of `buffer_bytes` and a fresh checkpoint stack with its parameters frame.
struct swap_job : test_job {
    swap_device device;
    test_kit::guarded<u64> buffer;
    qz_swap_context context;
    Stopwatch watch;
    std::wstring start_text = L"start";
    std::unique_ptr<qzg_CPR_stack> stack;

    swap_job(swap_kind kind, u64 precision, u64 t, u64 buffer_bytes)
        : test_job(precision, t, 64 << 20), device(kind), buffer(buffer_bytes / 8) {
        // Products of up to 64K words, whatever the precision.
        tables = test_kit::tables_at_least(std::max<u64>(64 * 65536, 64 * 8 * (precision + 64)));
        context.device = device.dev;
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
        stack->device = device.dev;
        stack->start = &start_text;
        checkpoints = stack.get();
    }
};

// A number as exponent, sign and words: a swap-file one, an exact one
// (positive) or a floating one.
inline std::vector<u64> image(const qof_cdi_GFP& x) {
    std::vector<u64> w{static_cast<u64>(x.exp), x.sign};
    w.resize(2 + x.L);
    x.read_words(w.data() + 2, x.exp, x.L);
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

