// Runs a constant's in-memory driver the way the computation driver does:
// a job for D decimal digits (and H hexadecimal ones) whose heap is the
// constant's own memory estimate plus the driver's 1 MiB + 16 bytes, twiddle
// tables for (p + 100) 128 bits, text output into a fresh folder. Returns the
// digit files and what the run printed and logged.
#pragma once
#include <string>

#include <gtest/gtest.h>
#include <vector>

#include "constants/constant.h"
#include "constants/job.h"
#include "support/types.h"

namespace driver_rig {

struct run_result {
    std::string dec;     // the decimal digit file
    std::string hex;     // the hexadecimal digit file (H > 0)
    std::string console; // everything printed, colours stripped
    std::vector<std::string> events;
    u64 estimate = 0;  // get_memory_B of the run
    u64 heap_peak = 0; // bytes the heap's blocks reached
    u64 leaked = 0;    // heap blocks still live after the run
    u64 p = 0;
    // Seconds from the start of the run to the start of the radix conversion
    // (the digit output's first time mark): the computation alone, and the
    // hexadecimal output when there is one.
    double compute_seconds = 0;
};

// The settings' precision for D decimal digits: floor(D log 10 / log 16) + 1
// hexadecimal digits, 16 to a word, plus 2.
u64 words_for(u64 D);

// Bytes of the heap's own bookkeeping around its blocks that a run may use
// beyond its estimate (each block carries a header, guard words and its
// alignment).
inline constexpr u64 block_bookkeeping = 4096;

// Success when the run gave every heap block back and its blocks stayed
// within the estimate: the driver's extra megabyte is for the heap, not for
// an estimate that falls short.
::testing::AssertionResult fits_its_estimate(const run_result& r);

// Runs c.run_B(alg) with param as the job's parameter.
run_result run(qzr_Constant& c, i32 alg, u64 param, u64 D, u64 H, u64 threads);

// Runs c.run_B(alg) for D decimal digits (and H hexadecimal ones) and checks
// the digits against the reference files (the decimal file's first D digits,
// the hexadecimal file's first H) and the run against its estimate.
::testing::AssertionResult computes(qzr_Constant& c, i32 alg, u64 param, u64 D, u64 threads,
                                    const char* reference, u64 H = 0,
                                    const char* hex_reference = nullptr);

// The text of the first `digits` fraction digits of a reference file, or of
// the longest prefix it holds (the heavy tests compare only so much).
std::string reference(const std::string& name, u64 digits);

} // namespace driver_rig
