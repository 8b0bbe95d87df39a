// The FFT self-test of the component stress tester ("FFT Test").
#pragma once
#include "support/types.h"

struct qm_thread;

// Fills the memory block with as large an FFT square as fits (the operand and
// one work area per thread, after the twiddle tables), runs it on every
// thread again and again for `seconds` seconds, checks every product against
// the square of the operand's hash modulo 2^61 - 1, and prints "Passed" or
// "Failed". The block (16-byte aligned) is the caller's and is overwritten.
void qm_FFT_test(void* block, u64 bytes, u64 threads, double seconds);

// The body of one test thread: products until its time slice is used up or a
// product fails. t->param points to a qm_FFT_test_params.
u64 qm_FFT_test_task(qm_thread* t);

struct qm_MUL_tables;
struct qm_FFT_test_params {
    qm_MUL_tables* tables; // its FFT entry is the test's twiddle set
    const u64* operand;
    void* work;   // product, two transforms, point scratch
    u64 words;    // operand words (even)
    double slice; // seconds
    u32 failed;   // set by the thread
    u64 count;    // products done, set by the thread
};

// Operand words of the largest test that fits `bytes` with `threads` work
// areas, and the word count its twiddle tables are sized for; false when not
// even 256 words fit.
bool qm_FFT_test_size(u64 bytes, u64 threads, u64* words, u64* table_words);
