// The timed squares of the multiplication self-tests.
#include "arith/mul_timed_squares.h"

#include "arith/hash.h"
#include "support/clock.h"
#include "support/exception.h"

bool qm_mul_timed_squares(const qmb_MULv3_tp& tp, const u64* operand, u64 n, u64* area, f64 seconds,
                          u64* count) {
    const u64 h = qm_hash_words64(operand, n, 0);
    // The hash of a square must equal qm_m61_mul of the operand's hash with itself, so each
    // product is checked without a reference square.
    const u64 target = qm_m61_mul(h, h);
    *count = 0;
    const qm_time_stamp start = qm_now();
    // The area holds the 2n-word product first, then the two transforms of transform_bytes each,
    // then the scratch.
    u8* T1 = reinterpret_cast<u8*>(area + 2 * n);
    u8* T2 = T1 + tp.transform_bytes;
    u8* scratch = T2 + tp.transform_bytes;
    try {
        while (qm_seconds_since(start) < seconds) {
            tp.forward_c64(T1, operand, n, scratch);
            tp.forward_c64(T2, operand, n, scratch);
            tp.mul_inverse_c64(T1, T2, area, 0, 2 * n, scratch);
            // A mismatch stops at once, and count then holds only the squares that passed.
            if (qm_hash_words64(area, 2 * n, 0) != target) return false;
            ++*count;
        }
    } catch (const qm_exception&) {
        // Its own lines are on the console already.
        return false;
    }
    return true;
}
