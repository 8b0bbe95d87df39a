// The Component Stress Tester: the multiplication self-tests (basecase and
// Karatsuba, FFT, HNT, VST) one after the other in an endless loop, so that a
// fault of the memory, the caches or the integer and floating-point units
// shows up as a failed self-check.
#pragma once
#include "support/types.h"

// The four tests, in list and run order.
inline constexpr u64 qzr_stress_test_count = 4;

struct qzr_stress_settings {
    u64 memory;                         // bytes of the one buffer all tests share
    u64 threads;                        // workers of each test
    u64 seconds;                        // time of each test
    u32 enabled[qzr_stress_test_count]; // BKT, FFT, HNT, VST
};

// Memory 31/32 of the available physical memory, one thread per processor,
// 120 seconds per test, every test enabled.
void qzr_stress_defaults(qzr_stress_settings& s);

// The option screen until the user starts, then the loop. Never returns: the
// loop ends only when the program is stopped from outside (Ctrl+C, as the
// screen says). A memory in which no test can run is refused when entered,
// and the loop does not start while no enabled test fits the memory.
[[noreturn]] void qzr_stress_tester_menu();

// Draws the option screen; returns the lowest option the user may choose
// (1 while no test is enabled, so that the loop cannot start empty).
u64 qzr_print_stress_menu(const qzr_stress_settings& s);

// The endless loop: one buffer of s.memory bytes (none for 0), then every
// enabled test in turn with (buffer, memory, threads, seconds), each
// iteration announced with its number and the time since the start. A test
// that fails or finds too little memory says so and the loop goes on.
[[noreturn]] void qm_stress_continuous(const qzr_stress_settings& s);
