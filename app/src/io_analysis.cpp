// The I/O analysis: the sizes, the four timed passes on a test swap file,
// the overlapped VST-I/O ratio, and the notes that judge them.
#include <algorithm>
#include <string>

#include "app/internal/io_owners.h"
#include "app/io_analysis.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/heap.h"
#include "support/raid_file.h"
#include "support/status.h"
#include "support/swap_file.h"

namespace {

// The test file is made on the swap device for the four passes. Its owner leaves scope when the
// passes' block ends, before the overlap test makes its own two files.
constexpr wchar_t k_test_file[] = L"qzr_benchtest.sf";
// Passed as the rounds of qmf_KRV_VST_mid. With 2 rounds the block pairs swap roles once: round 0
// does I/O on blocks 0 and 1, and round 1 does I/O on blocks 2 and 3.
constexpr u64 k_overlap_rounds = 2;

// Overlapped ratios: below the first the disk starves the computation,
// below the second it slows it down, above the third the disk is idle.
constexpr f64 k_starved = 0.5;
// The first two thresholds also pick the red, yellow or green colour of the printed ratio in
// qzr_io_analysis.
constexpr f64 k_slowed = 0.875;
// Used only when neither the bandwidth note nor a strided note was printed.
constexpr f64 k_idle_disk = 2.0;
// Strided over sequential speed: too low, somewhat low, very high. About a
// third is what the algorithm selection assumes.
constexpr f64 k_strided_too_low = 0.125;
// The strided ratios are strided speed divided by sequential write speed. For example, 0.2 lies
// between 0.125 and 0.25 and gives the "somewhat low" note.
constexpr f64 k_strided_low = 0.25;
// A low note fires when either direction is under a threshold. The "very high" note needs both
// directions above 0.5.
constexpr f64 k_strided_high = 0.5;

void print_size_line(const char* label, u64 bytes) {
    qm_print(label);
    qm_color_yellow(true);
    qm_print_size(bytes, 0);
    qm_color_default();
    qm_print("\n");
}

// The line with the passes' last result stays; the label goes.
template <class Pass> f64 labelled_pass(const char* label, Pass&& pass) {
    qm_status_scope scope(qz_global_status());
    scope.append_text(label, 'W', 2);
    // The pass gets the scope's status so that each of its rounds can redraw the label before
    // printing its speed. The newline after the pass keeps the speed that was printed last.
    const f64 result = pass(scope.status);
    qm_print("\n");
    return result;
}

// factor is 1/R when slower. For example, R = 0.4 prints 2.5x slower.
void print_throughput(f64 factor, bool faster) {
    qm_print("    The I/O throughput is ");
    if (faster)
        qm_color_green(true);
    else
        qm_color_red(true);
    qm_print_g(factor);
    qm_print("x");
    qm_color_default();
    qm_print(faster ? " faster than the CPU throughput.\n" : " slower than the CPU throughput.\n");
}

void print_more_drives_advice() {
    qm_print("    I/O bandwidth can be increased in a number of ways:\n");
    qm_print("      - Add more drives in parallel. This is the obvious way.\n");
    qm_print("        Many machines have 4 or more drives just to run this program!\n");
    qm_print("      - Defragment the drives.\n");
    qm_print("      - Use empty drives. Empty and freshly formatted drives perform best.\n\n");
}

void print_min_io_advice(const char* change) {
    qm_print("    The optimal ratio between sequential/non-sequential I/O is about 3 to 1.\n");
    qm_print("    It is recommended to ");
    qm_print(change);
    qm_print(" the \"Min I/O Size\" setting and re-run\n");
    qm_print("    this benchmark.\n\n");
}

} // namespace

const char* app::io_analysis_geometry(u64 swap_bytes, u64 memory_bytes, u64 min_io,
                                      io_geometry* g) {
    // Example: a 64 GiB swap and 16 GiB of memory give W = min(32, 16) = 16 GiB.
    const u64 W = std::min(swap_bytes / 2, memory_bytes);
    // Checked before W / min_io divides by it. On either refusal g is left untouched.
    if (min_io == 0) return "The minimum I/O size is 0 bytes.";
    if (W < min_io)
        return "The working memory (the smaller of half the swap file size and the memory) "
               "is smaller than one block of the minimum I/O size.";
    g->W = W;
    g->B = min_io;
    // K blocks of B bytes fit in W, so B*K never exceeds the buffer. S spreads the K blocks across
    // the swap file. For example, W = 16 GiB, B = 1 MiB and a 64 GiB swap give K = 16384 and S = 4
    // MiB.
    g->K = W / min_io;
    g->S = swap_bytes / g->K;
    return nullptr;
}

// At most one note comes from each group: bandwidth, strided, idle disk, and read/write balance.
// The result counts the notes printed.
u64 app::print_io_notes(const io_figures& f) {
    u64 notes = 0;
    bool slow = false, remarkable = false;

    if (f.R < k_starved) {
        qm_color_red(true);
        qm_print("  - The overall I/O bandwidth is very poor compared to the CPU performance.\n");
        qm_color_default();
        print_throughput(1 / f.R, false);
        qm_color_yellow(true);
        qm_print("    Computations utilizing disk will be severely starved by disk access.\n");
        qm_color_default();
        print_more_drives_advice();
        qm_print("\n");
        slow = true;
    } else if (f.R < k_slowed) {
        qm_color_yellow(true);
        qm_print("  - The overall I/O speed is unable to keep up with the CPU(s).\n");
        qm_color_default();
        print_throughput(1 / f.R, false);
        qm_color_yellow(true);
        qm_print("    Large computations will be significantly slowed down by disk access.\n");
        qm_color_default();
        print_more_drives_advice();
        slow = true;
    }
    // Both bandwidth branches count as a single note.
    if (slow) notes++;

    // The else-if order makes the most severe strided case win. Only one strided note is printed.
    if (f.Rw < k_strided_too_low || f.Rr < k_strided_too_low) {
        qm_color_red(true);
        qm_print("  - The threshold non-sequential I/O bandwidth is too low.\n");
        qm_color_yellow(true);
        qm_print("    This may severely degrade performance for large computations that\n");
        qm_print("    require a lot of disk space.\n");
        qm_color_default();
        print_min_io_advice("increase");
        remarkable = true;
    } else if (f.Rw < k_strided_low || f.Rr < k_strided_low) {
        qm_color_yellow(true);
        qm_print("  - The threshold non-sequential I/O bandwidth is somewhat low.\n");
        qm_print("    This may result in sub-optimal performance for large computations that\n");
        qm_print("    require a lot of disk space.\n");
        qm_color_default();
        print_min_io_advice("increase");
        remarkable = true;
    } else if (f.Rw > k_strided_high && f.Rr > k_strided_high) {
        qm_color_yellow(true);
        qm_print("  - Your threshold non-sequential I/O bandwidth is very high.\n");
        qm_print("    This may cause sub-optimal algorithm selection for large computations.\n");
        qm_color_default();
        print_min_io_advice("decrease");
        remarkable = true;
    }
    if (remarkable) notes++;

    // The idle-disk praise is printed only when no warning came before it.
    if (!slow && !remarkable && f.R > k_idle_disk) {
        qm_color_green(true);
        qm_print("  - The overall I/O speed is much faster than the CPU(s).\n");
        qm_color_default();
        print_throughput(f.R, true);
        qm_color_yellow(true);
        qm_print("    Either your CPU(s) suck, or you have an awesome disk configuration.\n");
        qm_print("    Expect swap computations to be mostly limited by CPU rather than I/O.\n");
        qm_color_green(true);
        qm_print("    This is a good thing. So nothing needs to be done. :)\n\n");
        qm_color_default();
        notes++;
    }

    // Example: Vr = 500 MB/s and Vw = 200 MB/s trigger this note. The early return counts it and
    // skips the "None" line.
    if (f.Vr > 2 * f.Vw) {
        qm_color_yellow(true);
        qm_print("  - Your write bandwidth is significantly lower than your read bandwidth.\n");
        qm_color_default();
        qm_print("    It is recommended to examine your storage configuration if you are\n");
        qm_print("    expecting balanced read/write speeds.\n\n");
        return notes + 1;
    }
    if (notes == 0) {
        qm_color_green(true);
        qm_print("    None - Your system seems to be very well balanced. :)\n\n");
        qm_color_default();
    }
    return notes;
}

// Returns an empty string when the run can go ahead. In that case g holds the geometry. The menu
// calls this before allocating the device buffers, and qzr_io_analysis calls it again.
std::string app::io_analysis_refusal(const qm_R03_rfd& device, u64 swap_bytes, u64 memory_bytes,
                                     io_geometry* g) {
    if (const char* why = io_analysis_geometry(swap_bytes, memory_bytes, device.min_io, g))
        return why;
    // The test file is the largest file the analysis makes, and the two
    // files of the overlap test, made after it is gone, are smaller.
    return device.settings.free_space_refusal(swap_bytes);
}

// The flow is: refuse or print the sizes, run four passes on one test file, measure the overlap
// ratio on two new files, free the memory, then print the notes.
void qzr_io_analysis(qm_R03_rfd& device, u64 swap_bytes, u64 memory_bytes, u64 threads) {
    app::io_geometry g;
    const std::string why = app::io_analysis_refusal(device, swap_bytes, memory_bytes, &g);
    if (!why.empty()) {
        qm_print_error(why.c_str());
        qm_print("\n\n");
        return;
    }
    qm_print("\n\nI/O Performance Analysis:\n\n");
    qm_color_purple(true);
    qm_print("Note that this may take a while depending on your hardware configuration.\n\n");
    qm_color_default();
    print_size_line("Working Memory:     ", g.W);
    print_size_line("Swap-file Size:     ", swap_bytes);
    print_size_line("Min I/O Size:       ", g.B);
    qm_print("Computation Threads:    ");
    qm_color_yellow(true);
    qm_print_u64_grouped(threads, 0);
    qm_color_default();
    qm_print("\n\n");

    // One buffer of W bytes, 16-byte aligned, serves every pass and the overlap test.
    app::heap_block memory(qm_heap_alloc(nullptr, g.W, 16));
    void* buffer = memory.get();
    app::io_figures f{};
    {
        app::swap_file_owner file(device.create_file(swap_bytes, k_test_file));
        qm_SFP_sf* sf = file.get();
        // Sequential write runs first because both strided passes take f.Vw as their reference.
        // Each read follows a write over the same offsets.
        f.Vw = labelled_pass("Sequential Write:         ", [&](qm_status* s) {
            return qm_io_test_seq_write(sf, 0, buffer, g.W, s);
        });
        f.Vr = labelled_pass("Sequential Read:          ", [&](qm_status* s) {
            return qm_io_test_seq_read(sf, 0, buffer, g.W, s);
        });
        // The strided write and read both divide by the write speed, not by their own direction's
        // sequential speed.
        f.Rw = labelled_pass("Threshold Strided Write:  ", [&](qm_status* s) {
            return qm_io_test_strided_write(sf, 0, g.B, g.S, g.K, buffer, s, f.Vw);
        });
        f.Rr = labelled_pass("Threshold Strided Read:   ", [&](qm_status* s) {
            return qm_io_test_strided_read(sf, 0, g.B, g.S, g.K, buffer, s, f.Vw);
        });
        // The closing brace ends the test file's owner here, so the overlap test's files are made
        // without it.
        qm_print("\n");
    }
    {
        qm_status_scope scope(qz_global_status());
        scope.append_text("Overlapped VST-I/O Ratio: ", 'W', 2);
        // The ratio is compute time over I/O time. A value above 1 means the round's I/O finishes
        // before the computation does.
        f.R = qmf_KRV_VST_mid(device, g.B, buffer, g.W, threads, k_overlap_rounds);
        // Redraws the label before the coloured value is printed after it.
        scope.refresh(2);
        if (f.R < k_starved)
            qm_color_red(true);
        else if (f.R < k_slowed)
            qm_color_yellow(true);
        else
            qm_color_green(true);
        qm_print_g(f.R);
        qm_print("\n");
        qm_color_default();
    }
    // The working memory is freed before the notes, which need only f.
    memory.reset();
    qm_print("\nNotes:\n\n");
    app::print_io_notes(f);
}
