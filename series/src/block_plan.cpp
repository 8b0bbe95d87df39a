// Block plans: the block cutters and the two plan builders.
#include "series/block_plan.h"

#include <algorithm>

namespace {

// Adds two words of margin to the word count of the given nats before the conversion.
u64 precision_words(double nats) {
    return series::to_u64(nats * series::words_per_nat + 2.0);
}

// A block [a, e): precision and precision_at_end are the words the sum still needs from a and from
// e up to N, and size is the words of the range's products.
qz_BSS_block row_of(const qz_BSS& s, u64 a, u64 e, u64 N, u8 asr) {
    qz_BSS_block r;
    r.precision = precision_words(s.range_precision(a, N));
    r.size = s.range_words(a, e);
    r.precision_at_end = precision_words(s.range_precision(e, N));
    r.a = a;
    r.b = e;
    r.ASR = asr;
    return r;
}

// The remainder [e, N): its size is the caller's rest, and precision_at_end is 0 because no block
// follows it.
qz_BSS_block last_row(const qz_BSS& s, u64 e, u64 rest, u64 N, u8 asr) {
    qz_BSS_block r;
    r.precision = precision_words(s.range_precision(e, N));
    r.size = rest;
    r.precision_at_end = 0;
    r.a = e;
    r.b = N;
    r.ASR = asr;
    return r;
}

// Cutting goes on while more than 1000 terms remain, and after that only
// while the remainder's product would be larger than the first block's.
bool go_on(u64 N, u64 e, u64 rest, const qz_BSS_block_plan& plan) {
    return N - e > 1000 || rest > plan.rows[0].size;
}

// An empty plan for W words: its term count and the first block's target.
qz_BSS_block_plan start_plan(const qz_BSS& s, u64 W, double weight, double* T) {
    qz_BSS_block_plan plan;
    plan.precision = W;
    plan.second_count = 0;
    plan.terms = s.terms_for_words(W);
    *T = series::to_f64(W) * weight * series::nats_per_word;
    return plan;
}

} // namespace

// Bisects for a block's end: lo moves only to terms whose cost over a stays under both target and
// the precision left after them, and hi otherwise; the result lies in (a, b], e.g. b = a + 1
// returns b at once.
u64 qz_BSS::block_end(u64 a, u64 b, double target) const {
    const double ca = term_cost(series::to_f64(a));
    u64 lo = a, hi = b;
    while (hi - lo > 1) {
        u64 mid = lo + (hi - lo) / 2;
        double d = term_cost(series::to_f64(mid)) - ca;
        double r = range_precision(mid, b);
        if (std::min(target, r) > d)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

// The same bisection with a fixed cost step and no cap from the remaining precision.
u64 qz_BSS::asr_block_end(u64 a, u64 b, double step) const {
    const double ca = term_cost(series::to_f64(a));
    u64 lo = a, hi = b;
    while (hi - lo > 1) {
        u64 mid = lo + (hi - lo) / 2;
        if (step > term_cost(series::to_f64(mid)) - ca)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

// Blocks of target T are cut from term 0 until go_on stops; what is left after the last cut
// becomes one more row unless the cut reached N.
qz_BSS_block_plan qz_BSS_make_block_plan(const qz_BSS& series, u64 W, double weight) {
    double T;
    qz_BSS_block_plan plan = start_plan(series, W, weight, &T);
    const u64 N = plan.terms;
    u64 a = 0, e = 0, rest = 0;
    do {
        e = series.block_end(a, N, T);
        plan.rows.push_back(row_of(series, a, e, N, 0));
        rest = series.range_words(e, N);
        a = e;
    } while (go_on(N, e, rest, plan));
    if (e != N) plan.rows.push_back(last_row(series, e, rest, N, 0));
    return plan;
}

qz_BSS_block_plan qz_BSS_make_block_plan_ASR(const qz_BSS& series, u64 W, u64 cap, u64 threads,
                                             double weight) {
    double T;
    qz_BSS_block_plan plan = start_plan(series, W, weight, &T);
    const u64 N = plan.terms;
    u64 e = series.block_end(0, N, T);
    plan.rows.push_back(row_of(series, 0, e, N, 0));
    if (e == N) return plan;

    u64 a = e, rest = 0;
    u8 asr = 0;
    double step = 0.0;
    for (;;) {
        e = asr ? series.asr_block_end(a, N, step) : series.block_end(a, N, T);
        qz_BSS_block row = row_of(series, a, e, N, asr);
        if (!asr) {
            u64 words, bytes;
            series.memory_of_range(row.size, 0, threads, &words, &bytes);
            // The block's multiplication scratch plus 40 bytes per product word and 16 per
            // precision word; a cap of 0 counts as no limit.
            u64 need = bytes + 40 * words + 16 * row.precision;
            if (need < cap || cap == 0) {
                // This block fits: it is cut again from the same term, and
                // every further block, at its product size.
                asr = 1;
                // The fitting row is not pushed; its size in nats becomes the fixed step that
                // asr_block_end cuts with.
                step = series::to_f64(row.size) * series::nats_per_word;
                continue;
            }
        }
        plan.rows.push_back(row);
        a = e;
        rest = series.range_words(e, N);
        if (!go_on(N, e, rest, plan)) break;
    }
    // The remainder row carries the ASR flag in force at the last cut.
    if (e != N) plan.rows.push_back(last_row(series, e, rest, N, asr));
    return plan;
}
