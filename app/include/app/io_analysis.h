// The I/O Performance Analysis: whether a swap configuration keeps up with
// the processor. It times sequential and threshold-strided writes and reads
// of a test swap file, and the overlap of VST transform work with block I/O,
// then judges the balance in a few notes.
#pragma once
#include <string>

#include "support/types.h"

class qm_SFP_sf;
class qm_R03_rfd;
struct qm_status;

// "Run I/O Performance Analysis": the option screen (swap file size, memory,
// threads, minimum I/O size, the swap-file configuration), then one analysis
// on a swap device of its own.
void qzr_io_analysis_menu();

// Measures and reports on the device (configured, buffers allocated): a test
// file of swap_bytes and working memory W = min(swap_bytes / 2, memory_bytes),
// transferred in blocks of the device's global minimum I/O size B. Sizes that
// leave no whole block (B = 0 or W < B), or a test file that the free space
// of a folder cannot hold, are refused with a message and nothing is
// measured or made. The files it makes are removed on every way out,
// Ctrl-C and SIGTERM included.
void qzr_io_analysis(qm_R03_rfd& device, u64 swap_bytes, u64 memory_bytes, u64 threads);

// Sequential passes: one transfer of b bytes at base + b per pass, b = 32 MiB,
// 64 MiB, ... up to W (the first pass moves W when W is smaller), stopping
// after the pass of W or after a pass of 8 seconds or more. Each pass redraws
// the status line and prints its speed; returns the last speed in bytes per
// second. The buffer holds W bytes (overwritten).
f64 qm_io_test_seq_write(qm_SFP_sf* file, u64 base, void* buffer, u64 W, qm_status* status);
f64 qm_io_test_seq_read(qm_SFP_sf* file, u64 base, void* buffer, u64 W, qm_status* status);

// Strided passes: c blocks of B bytes at offset, offset + S, ..., c = 16, 32,
// ... up to K (the first pass moves K blocks when K is smaller), stopping as
// the sequential passes do. Returns the last speed divided by `reference`.
// The buffer holds B * K bytes (overwritten); K >= 1.
f64 qm_io_test_strided_write(qm_SFP_sf* file, u64 offset, u64 B, u64 S, u64 K, void* buffer,
                             qm_status* status, f64 reference);
f64 qm_io_test_strided_read(qm_SFP_sf* file, u64 offset, u64 B, u64 S, u64 K, void* buffer,
                            qm_status* status, f64 reference);

// The overlapped VST-I/O ratio: `rounds` rounds in which a worker thread
// runs VST passes (forward rows of two blocks and their product rows) while
// this thread writes, reads back and reads blocks of the same size on two
// swap files of the device; returns the compute seconds over the I/O
// seconds. The buffer holds W bytes (16-byte aligned, overwritten).
f64 qmf_KRV_VST_mid(qm_R03_rfd& device, u64 B, void* buffer, u64 W, u64 threads, u64 rounds);

namespace app {

// The smallest normalized minimum I/O size the option screen accepts: one
// sector. A smaller one gives tiny or no transfers (0 divided the test's
// sizes by zero).
inline constexpr u64 io_min_normalized = 4096;

// The analysis's sizes, or why there are none.
struct io_geometry {
    u64 W = 0; // working memory: min(swap / 2, memory)
    u64 B = 0; // the device's global minimum I/O size
    u64 K = 0; // strided blocks: W / B
    u64 S = 0; // stride: swap / K
};
// Null and the sizes when at least one block of B bytes fits the working
// memory, else the reason (nothing else is set).
const char* io_analysis_geometry(u64 swap_bytes, u64 memory_bytes, u64 min_io, io_geometry* g);

// Empty and the sizes when the analysis can run on the device, else why not:
// no whole block in the working memory, or a test file larger than the free
// space of a folder (with the bytes needed and free). Nothing is made.
std::string io_analysis_refusal(const qm_R03_rfd& device, u64 swap_bytes, u64 memory_bytes,
                                io_geometry* g);

// What the passes measured.
struct io_figures {
    f64 Vw; // sequential write, bytes per second
    f64 Vr; // sequential read
    f64 Rw; // strided write speed / Vw
    f64 Rr; // strided read speed / Vw
    f64 R;  // overlapped compute seconds / I/O seconds
};
// Prints the notes that judge the figures (after "Notes:"); returns how many
// notes were printed (0 when the balance is fine).
u64 print_io_notes(const io_figures& f);

} // namespace app
