// The VST self-test of the component stress tester ("VST Test").
#pragma once
#include "arith/mul_timed_squares.h"
#include "support/types.h"

// Sizes the largest VST square that fits `bytes` bytes of the caller's
// block (16-byte aligned; overwritten) with `threads` workers, whatever the
// size (the VST also where the front-end would choose another engine), then
// squares one test operand on every worker again and again for about
// `seconds` seconds, checking every square against the square of the
// operand's hash modulo 2^61 - 1, and prints "Passed" or "Failed".
void qm_VST_test(void* block, u64 bytes, u64 threads, f64 seconds);

// One worker's record, filled before each time slice (tables: the test's
// tables, with the VST block at scale 76).
using qm_VST_test_params = qm_mul_test_params;

// The worker: t->param is a qm_VST_test_params. Each square runs through a
// one-thread qmp_VST_tp in the worker's area: the product (16W' bytes), two
// transforms, the scratch.
u64 qm_VST_test_task(qm_thread* t);

// Bytes the test needs for W operand words: the tables for 2^38 bits, the
// operand and one area per thread; all ones beyond the VST table.
u64 qm_VST_test_need(u64 W, u64 threads);
// The operand size the sizing settles on for `bytes` bytes (it may still be
// too large for the budget when not even the smallest size fits).
u64 qm_VST_test_words(u64 bytes, u64 threads);
