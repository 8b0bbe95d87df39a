// The work of a multiplication self-test's worker: squares of one operand
// through a parameter object for a time slice, each checked by its hash.
#pragma once
#include "arith/mul_params.h"
#include "support/thread.h"

// Squares the n-word operand through tp (forward of two copies, product,
// inverse into the area's first 2n words) until `seconds` seconds have
// passed, checking each square's hash modulo 2^61 - 1 against the square of
// the operand's. The area holds the product, then two transforms
// (transform_bytes each), then the scratch (scratch_bytes); 16-byte aligned.
// Returns false at the first wrong square or qm_exception (a failed check of
// the object); *count receives the squares that passed.
bool qm_mul_timed_squares(const qmb_MULv3_tp& tp, const u64* operand, u64 n, u64* area, f64 seconds,
                          u64* count);

struct qm_MUL_tables;

// One worker's record of the HNT and VST tests, filled before each slice.
struct qm_mul_test_params {
    qm_MUL_tables* tables; // the test's tables
    const u64* operand;    // the shared operand, `words` 64-bit words
    u64* area;             // the worker's private area
    u64 words;             // operand words (even)
    f64 seconds;           // length of the time slice
    u32 failed;            // set on a mismatch or an exception
    u64 count;             // squares completed in the slice
};

// Such a worker: t->param is a qm_mul_test_params. build(storage, bits,
// tables) makes the one-thread object (a Tp, in storage) for the square of
// the operand; its timed squares run in the worker's area.
template <class Tp, class Build> u64 qm_mul_test_worker(qm_thread* t, Build&& build) {
    auto* p = static_cast<qm_mul_test_params*>(t->param);
    alignas(16) unsigned char storage[sizeof(Tp)];
    const qmb_MULv3_tp* tp = build(storage, 128 * p->words, p->tables);
    p->failed =
        qm_mul_timed_squares(*tp, p->operand, p->words, p->area, p->seconds, &p->count) ? 0 : 1;
    t->finished = 1;
    return 0;
}
