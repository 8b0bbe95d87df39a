// The work of a multiplication self-test's worker: squares of one operand
// through a parameter object for a time slice, each checked by its hash.
#pragma once
#include "arith/mul_params.h"

// Squares the n-word operand through tp (forward of two copies, product,
// inverse into the area's first 2n words) until `seconds` seconds have
// passed, checking each square's hash modulo 2^61 - 1 against the square of
// the operand's. The area holds the product, then two transforms
// (transform_bytes each), then the scratch (scratch_bytes); 16-byte aligned.
// Returns false at the first wrong square or qm_exception (a failed check of
// the object); *count receives the squares that passed.
bool qm_mul_timed_squares(const qmb_MULv3_tp& tp, const u64* operand, u64 n, u64* area, f64 seconds,
                          u64* count);
