// The pointwise passes between the forward and the inverse HNT: every
// element squared, or multiplied by the element of the same index of a
// second transform, split over threads by halving.
//
// The value 2^K (= -1, top word set) never reaches the element products:
// its square is 1 and its product with b is -b, both formed here.
#include "hnt/internal/pointwise.h"
#include "support/fork_join.h"

namespace {

// One slice of a pass: n elements from A (and B), each stride words apart. slice is the scratch
// bytes one serial run needs, and depth is how many more times the slice may halve.
struct pass {
    u32* A;
    const u32* B; // null for squares
    u64 E;
    u64 stride;
    u64 n;
    u8* scratch;
    u64 slice; // bytes of one thread's scratch slice
    const qm_HNT_element_ctx* ctx;
    u32 depth; // thread levels left
};

// Rounds up to a multiple of 16, e.g. 17 → 32 and 32 → 32.
inline u64 round16(u64 x) {
    return (x + 15) & ~(u64)15;
}

// Writes the value 1 over E+1 words. It is the result when both factors are 2^K, since (-1)·(-1) =
// 1.
inline void set_one(u32* a, u64 E) {
    a[0] = 1;
    for (u64 k = 1; k <= E; ++k)
        a[k] = 0;
}

// a := -b mod 2^K+1 for b < 2^K (a may be b).
inline void negate(u32* a, const u32* b, u64 E) {
    // 0 − b word by word gives 2^K − b, with the final borrow set exactly when b ≠ 0. Adding 1
    // then gives 2^K + 1 − b. Example: E = 1, b = 1 gives a[0] = 0xFFFFFFFF with a borrow. The
    // increment clears that word and sets a[E] = 1, giving 2^32, which is −1. b = 0 leaves a = 0.
    u64 borrow = 0;
    for (u64 k = 0; k < E; ++k) {
        u64 d = 0 - (u64)b[k] - borrow;
        a[k] = (u32)d;
        borrow = (d >> 32) & 1;
    }
    a[E] = 0;
    if (borrow) { // b != 0: 2^K - b + 1
        u64 k = 0;
        while (k < E && a[k] == 0xFFFFFFFFu)
            a[k++] = 0;
        if (k < E)
            a[k] += 1;
        else
            a[E] = 1;
    }
}

void sqr_serial(u32* T, u64 E, u64 stride, u64 n, u32* scratch, const qm_HNT_element_ctx* ctx) {
    // A nonzero top word marks 2^K, whose square is 1. Each element is handled on its own.
    for (u64 i = n; i-- > 0;) {
        u32* x = T + i * stride;
        if (x[E] != 0)
            set_one(x, E);
        else
            qm_HNT_element_sqr(x, ctx, scratch);
    }
}

void mul_serial(u32* A, const u32* B, u64 E, u64 stride, u64 n, u32* scratch,
                const qm_HNT_element_ctx* ctx) {
    for (u64 i = n; i-- > 0;) {
        u32* a = A + i * stride;
        const u32* b = B + i * stride;
        // If a is −1 the result is −b, or 1 when b is also −1. If only b is −1 the result is −a.
        // Otherwise the element product runs.
        if (a[E] != 0) {
            if (b[E] != 0)
                set_one(a, E);
            else
                negate(a, b, E);
        } else if (b[E] != 0) {
            negate(a, a, E);
        } else {
            qm_HNT_element_mul(a, b, ctx, scratch);
        }
    }
}

// A slice halves only if it has at least 2 elements, a thread level is left, and its E·n words
// exceed the split threshold.
inline bool splits(u64 n, u64 E, u32 depth) {
    return n >= 2 && depth > 0 && E * n > qm_HNT_pointwise_split_words;
}

u64 pass_task(qm_thread* th) {
    pass* R = static_cast<pass*>(th->param);
    if (splits(R->n, R->E, R->depth)) {
        // The first half keeps n/2 elements, and the second starts half·stride words further on
        // with the rest, e.g. n = 5 splits into 2 and 3.
        qm_fork_join(pass_task, *R, R->slice, [R](pass& a, pass& b) {
            const u64 half = R->n / 2;
            a.n = half;
            b.A = R->A + half * R->stride;
            if (R->B) b.B = R->B + half * R->stride;
            b.n = R->n - half;
        });
    } else if (R->B) {
        mul_serial(R->A, R->B, R->E, R->stride, R->n, reinterpret_cast<u32*>(R->scratch), R->ctx);
    } else {
        sqr_serial(R->A, R->E, R->stride, R->n, reinterpret_cast<u32*>(R->scratch), R->ctx);
    }
    th->finished = 1;
    return 0;
}

void run_pass(pass R) {
    qm_thread_run_inline(pass_task, &R);
}

} // namespace

void qm_HNT_pointwise_serial(u32* A, const u32* B, u64 E, u64 stride, u64 n, u32* scratch,
                             const qm_HNT_element_ctx* ctx) {
    if (B)
        mul_serial(A, B, E, stride, n, scratch, ctx);
    else
        sqr_serial(A, E, stride, n, scratch, ctx);
}

// Counts halvings along the larger half, with one thread level fewer each time, stopping when
// splits refuses.
u32 qm_HNT_pointwise_halvings(u64 n, u64 E, u32 t) {
    u32 h = 0;
    for (; splits(n, E, t - h); ++h)
        n -= n / 2; // the larger half
    return h;
}

void qm_HNT_pointwise_sqr(u32* T, u64 E, u64 stride, u64 n, u32* scratch,
                          const qm_HNT_element_ctx* ctx, u32 t) {
    QM_ASSERT(ctx->E == E && stride >= E + 1 && QM_ALIGNED(scratch, 16));
    QM_ASSERT(!QM_OVERLAP(reinterpret_cast<const u8*>(scratch),
                          round16(qm_HNT_element_sqr_scratch(E)) << t, T, n * stride));
    // With t = 0 or fewer than 2 elements, the whole pass runs serially on the given scratch.
    // Otherwise scratch must span round16(per-element scratch) << t bytes.
    if (t > 0 && n >= 2) {
        run_pass(pass{T, nullptr, E, stride, n, reinterpret_cast<u8*>(scratch),
                      round16(qm_HNT_element_sqr_scratch(E)), ctx, t});
        return;
    }
    sqr_serial(T, E, stride, n, scratch, ctx);
}

void qm_HNT_pointwise_mul(u32* A, const u32* B, u64 E, u64 stride, u64 n, u32* scratch,
                          const qm_HNT_element_ctx* ctx, u32 t) {
    QM_ASSERT(ctx->E == E && stride >= E + 1 && QM_ALIGNED(scratch, 16));
    // A is written and B only read, so their ranges must not overlap.
    QM_ASSERT(!QM_OVERLAP(A, n * stride, B, n * stride));
    QM_ASSERT(!QM_OVERLAP(reinterpret_cast<const u8*>(scratch),
                          round16(qm_HNT_element_mul_scratch(E)) << t, A, n * stride) &&
              !QM_OVERLAP(reinterpret_cast<const u8*>(scratch),
                          round16(qm_HNT_element_mul_scratch(E)) << t, B, n * stride));
    if (t > 0 && n >= 2) {
        run_pass(pass{A, B, E, stride, n, reinterpret_cast<u8*>(scratch),
                      round16(qm_HNT_element_mul_scratch(E)), ctx, t});
        return;
    }
    mul_serial(A, B, E, stride, n, scratch, ctx);
}
