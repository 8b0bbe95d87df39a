// The self-tests the stress tester runs, with the texts of its option
// screen.
#pragma once
#include "app/stress_tester.h"
#include "support/types.h"

namespace app {

// A self-test: sizes itself to the buffer (null with 0 bytes), runs for
// about `seconds` seconds on `threads` workers and prints its own lines.
using stress_test_fn = void (*)(void* buffer, u64 bytes, u64 threads, f64 seconds);

struct stress_test {
    const char* name;       // the list's "Algorithm to Test" column
    const char* components; // its "Primary Components" column
    stress_test_fn run;
    // Whether the test runs in `bytes` with `threads` workers (else it only
    // reports too little memory).
    bool (*fits)(u64 bytes, u64 threads);
};

// BKT, FFT, HNT, VST. Writable only so that a test program can put a faulty
// test in place of one; nothing in the program changes it.
extern stress_test stress_tests[qzr_stress_test_count];

// The fewest bytes in which at least one of the tests runs with `threads`
// workers: all four, or only those enabled (null: all). The largest u64
// when none of them can.
u64 least_stress_memory(u64 threads, const u32* enabled);

} // namespace app
