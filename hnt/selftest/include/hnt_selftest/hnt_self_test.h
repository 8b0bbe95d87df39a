// The HNT self-test of the component stress tester ("HNT Test").
#pragma once
#include "arith/mul_timed_squares.h"
#include "support/types.h"

// Sizes the largest HNT square that fits `bytes` bytes of the caller's
// buffer (16-byte aligned; overwritten) with `threads` workers, then squares
// one test operand on every worker again and again for about `seconds`
// seconds, checking every square against the square of the operand's hash
// modulo 2^61 - 1, and prints "Passed" or "Failed".
void qm_HNT_test(u8* buffer, u64 bytes, u64 threads, f64 seconds);

// One worker's record, filled before each time slice (tables: the test's
// twiddle tables).
using qm_HNT_test_params = qm_mul_test_params;

// The worker: t->param is a qm_HNT_test_params.
u64 qm_HNT_test_task(qm_thread* t);

// Bytes the test needs for W operand words: the tables, the operand and one
// area per thread, rounded down to 16.
u64 qm_HNT_test_need(u64 W, u64 threads);
// The operand size the sizing settles on for `bytes` bytes (it may still be
// too large for the budget when not even the smallest size fits).
u64 qm_HNT_test_words(u64 bytes, u64 threads);
// Largest operand size the sizing may reach: the square of W words has 128W
// bits, and the in-memory HNT serves products below 2^38 bits.
inline constexpr u64 qm_HNT_test_max_words = ((u64)1 << 31) - 1;
