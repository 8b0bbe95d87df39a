// The recursion of the HNT transform and its thread tasks.
//
// A group of 2^L elements is transformed in one in-cache call below 9
// levels; above, it splits into columns of d levels (d from
// qm_HNT_split_depth, so that a column of 2^d elements with a thread's two
// spare elements stays within 3 MiB) and rows of L - d levels, by the
// decomposition rule of the block transforms: forward columns then rows,
// inverse rows then columns, the columns carrying offsets o + c*step_L and
// the rows o*2^d.
//
// The tasks halve their work onto threads while it is large enough: blocks
// or columns in two halves, or a single block into its columns and rows.
//
// An inverse may carry a pointwise pass (qm_HNT_inverse_fused): its rows go
// first at every level, so the leaf rows, runs of consecutive elements, are
// where every element is first read; each leaf row is multiplied there, by
// the thread that transforms it, with that thread's slice of the element
// scratch.
#include "hnt/internal/block.h"
#include "hnt/internal/pointwise.h"
#include "hnt/internal/transform.h"
#include "support/fatal.h"
#include "support/fork_join.h"

namespace {

// The pointwise pass an inverse carries, and the transform it runs on.
struct products {
    const qm_HNT_pointwise_fusion* pw;
    u32* A;
    u64 stride;
};

// The products of the elements of one leaf row (count consecutive elements).
void leaf_products(const products* p, u32* first, u64 count, u8* scratch) {
    const u64 i = (u64)(first - p->A) / p->stride;
    const u32* b = p->pw->B ? p->pw->B + i * p->stride : nullptr;
    qm_HNT_pointwise_serial(first, b, p->pw->ctx->E, p->stride, count,
                            reinterpret_cast<u32*>(scratch), p->pw->ctx);
}

// One task record serves the row, column and twisted tasks.
struct task {
    u32* T;                       // first block or column
    u64 E;                        // element words
    u64 S;                        // element stride inside a block or column
    u32 L;                        // levels of every block or column
    u64 o;                        // offset of the first block or column
    u64 step;                     // words from one block or column to the next
    u64 ostep;                    // offset step between columns (0 for blocks)
    u64 count;                    // blocks or columns
    u32* scratch;                 // 2(E+1)*2^depth words
    u32 depth;                    // thread levels left
    const products* pw = nullptr; // inverse rows: the pass they carry
    u8* pw_scratch = nullptr;     // its 2^depth element scratch slices
};

// The first half of the blocks or columns on a new thread, the second here.
void fork(qm_thread_entry entry, task* R) {
    qm_fork_join(entry, *R, 2 * R->E + 2, [R](task& a, task& b) {
        const u64 half = R->count / 2;
        a.count = half;
        b.T = R->T + half * R->step;
        b.o = R->o + half * R->ostep;
        b.count = R->count - half;
        if (R->pw) b.pw_scratch = R->pw_scratch + (R->pw->pw->slice << (R->depth - 1));
    });
}

// A task on the calling thread.
void run(qm_thread_entry entry, task R) {
    qm_thread_run_inline(entry, &R);
}

inline u64 block_work(u64 E, u32 L) {
    return E * ((u64)1 << L) * L;
}

// The split of a task of `count` blocks of L levels with `depth` thread
// levels left: halve the blocks onto two threads while their work together
// is large enough; a single large block is cut into its columns and rows,
// each stage on the task's threads.
enum class split { none, halves, block };
inline split split_of(u64 E, u32 L, u64 count, u32 depth) {
    if (depth == 0) return split::none;
    if (count >= 2)
        return count * block_work(E, L) > qm_HNT_task_split_work ? split::halves : split::none;
    return L >= qm_HNT_task_split_levels && block_work(E, L) > qm_HNT_task_split_work ? split::block
                                                                                      : split::none;
}

task rows_task(u32* T, u64 E, u64 S, u32 L, u64 o, u64 count, u32* scratch, u32 t) {
    return task{T, E, S, L, o, S << L, 0, count, scratch, t};
}

u64 forward_twisted_task(qm_thread* th);
u64 inverse_twisted_task(qm_thread* th);

u64 forward_rows_task(qm_thread* th) {
    task* R = static_cast<task*>(th->param);
    const split how = split_of(R->E, R->L, R->count, R->depth);
    if (how != split::none) {
        if (how == split::halves) {
            fork(forward_rows_task, R);
        } else {
            const u32 d = qm_HNT_split_depth(R->L, R->E);
            qm_HNT_forward_columns(R->T, R->E, R->S, R->S << (R->L - d), d, 0,
                                   qm_HNT_step(R->E, R->L), (u64)1 << (R->L - d), R->scratch,
                                   R->depth);
            run(forward_rows_task,
                rows_task(R->T, R->E, R->S, R->L - d, 0, (u64)1 << d, R->scratch, R->depth));
        }
    } else {
        for (u64 j = 0; j < R->count; ++j)
            qm_HNT_forward_rec(R->T + j * R->step, R->E, R->S, R->L, R->scratch);
    }
    th->finished = 1;
    return 0;
}

void inverse_rec(u32* T, u64 E, u64 S, u32 L, u32* scratch, const products* pw, u8* pw_scratch);

u64 inverse_rows_task(qm_thread* th) {
    task* R = static_cast<task*>(th->param);
    const split how = split_of(R->E, R->L, R->count, R->depth);
    if (how != split::none) {
        if (how == split::halves) {
            fork(inverse_rows_task, R);
        } else {
            const u32 d = qm_HNT_split_depth(R->L, R->E);
            task rows = rows_task(R->T, R->E, R->S, R->L - d, 0, (u64)1 << d, R->scratch, R->depth);
            rows.pw = R->pw;
            rows.pw_scratch = R->pw_scratch;
            run(inverse_rows_task, rows);
            qm_HNT_inverse_columns(R->T, R->E, R->S, R->S << (R->L - d), d, 0,
                                   qm_HNT_step(R->E, R->L), (u64)1 << (R->L - d), R->scratch,
                                   R->depth);
        }
    } else {
        for (u64 j = 0; j < R->count; ++j)
            inverse_rec(R->T + j * R->step, R->E, R->S, R->L, R->scratch, R->pw, R->pw_scratch);
    }
    th->finished = 1;
    return 0;
}

// Columns: step between columns, S the group stride inside a column.
u64 forward_columns_task(qm_thread* th) {
    task* R = static_cast<task*>(th->param);
    if (R->depth > 0 && R->count * block_work(R->E, R->L) > qm_HNT_task_split_work) {
        if (R->count >= 2) {
            fork(forward_columns_task, R);
        } else {
            const u32 t = R->depth < R->L ? R->depth : R->L;
            run(forward_twisted_task, rows_task(R->T, R->E, R->S, R->L, R->o, 1, R->scratch, t));
        }
    } else {
        u64 o = R->o;
        for (u64 c = 0; c < R->count; ++c, o += R->ostep)
            qm_HNT_forward_rec_twisted(R->T + c * R->step, R->E, R->S, R->L, o, R->scratch);
    }
    th->finished = 1;
    return 0;
}

u64 inverse_columns_task(qm_thread* th) {
    task* R = static_cast<task*>(th->param);
    if (R->depth > 0 && R->count * block_work(R->E, R->L) > qm_HNT_task_split_work) {
        if (R->count >= 2) {
            fork(inverse_columns_task, R);
        } else {
            const u32 t = R->depth < R->L ? R->depth : R->L;
            run(inverse_twisted_task, rows_task(R->T, R->E, R->S, R->L, R->o, 1, R->scratch, t));
        }
    } else {
        u64 o = R->o;
        for (u64 c = 0; c < R->count; ++c, o += R->ostep)
            qm_HNT_inverse_rec_twisted(R->T + c * R->step, R->E, R->S, R->L, o, R->scratch);
    }
    th->finished = 1;
    return 0;
}

// Blocks of L levels that all carry the same offset o.
u64 forward_twisted_task(qm_thread* th) {
    task* R = static_cast<task*>(th->param);
    const split how = split_of(R->E, R->L, R->count, R->depth);
    if (how != split::none) {
        if (how == split::halves) {
            fork(forward_twisted_task, R);
        } else {
            const u32 d = qm_HNT_split_depth(R->L, R->E);
            qm_HNT_forward_columns(R->T, R->E, R->S, R->S << (R->L - d), d, R->o,
                                   qm_HNT_step(R->E, R->L), (u64)1 << (R->L - d), R->scratch,
                                   R->depth);
            run(forward_twisted_task, rows_task(R->T, R->E, R->S, R->L - d, R->o << d, (u64)1 << d,
                                                R->scratch, R->depth));
        }
    } else {
        for (u64 j = 0; j < R->count; ++j)
            qm_HNT_forward_rec_twisted(R->T + j * R->step, R->E, R->S, R->L, R->o, R->scratch);
    }
    th->finished = 1;
    return 0;
}

u64 inverse_twisted_task(qm_thread* th) {
    task* R = static_cast<task*>(th->param);
    const split how = split_of(R->E, R->L, R->count, R->depth);
    if (how != split::none) {
        if (how == split::halves) {
            fork(inverse_twisted_task, R);
        } else {
            const u32 d = qm_HNT_split_depth(R->L, R->E);
            run(inverse_twisted_task, rows_task(R->T, R->E, R->S, R->L - d, R->o << d, (u64)1 << d,
                                                R->scratch, R->depth));
            qm_HNT_inverse_columns(R->T, R->E, R->S, R->S << (R->L - d), d, R->o,
                                   qm_HNT_step(R->E, R->L), (u64)1 << (R->L - d), R->scratch,
                                   R->depth);
        }
    } else {
        for (u64 j = 0; j < R->count; ++j)
            qm_HNT_inverse_rec_twisted(R->T + j * R->step, R->E, R->S, R->L, R->o, R->scratch);
    }
    th->finished = 1;
    return 0;
}

} // namespace

u32 qm_HNT_split_depth(u32 s, u64 E) {
    if (s < 4) qm_invalid_parameters_fail();
    const u64 e = E + 1;
    if (s / 2 == 2 || 40 * e > qm_HNT_cache_block_bytes - 1) return 2;
    u32 d = 3;
    while (d + 1 <= s / 2 && 4 * ((e << (d + 1)) + 2 * e) < qm_HNT_cache_block_bytes)
        ++d;
    return d;
}

void qm_HNT_forward_rec_twisted(u32* T, u64 E, u64 S, u32 L, u64 o, u32* scratch) {
    QM_ASSERT(L >= 2 && o < qm_HNT_step(E, L));
    if (L < qm_HNT_in_cache_levels) {
        qm_HNT_forward_block(T, E, S, L, o, scratch);
        return;
    }
    const u32 d = qm_HNT_split_depth(L, E);
    const u64 cols = (u64)1 << (L - d);
    const u64 step = qm_HNT_step(E, L);
    u64 off = o;
    for (u64 c = 0; c < cols; ++c, off += step)
        qm_HNT_forward_rec_twisted(T + c * S, E, S * cols, d, off, scratch);
    for (u64 r = 0; r < ((u64)1 << d); ++r)
        qm_HNT_forward_rec_twisted(T + r * S * cols, E, S, L - d, o << d, scratch);
}

void qm_HNT_forward_rec(u32* T, u64 E, u64 S, u32 L, u32* scratch) {
    if (L < qm_HNT_in_cache_levels) {
        qm_HNT_forward_small(T, E, S, L, scratch);
        return;
    }
    const u32 d = qm_HNT_split_depth(L, E);
    const u64 cols = (u64)1 << (L - d);
    const u64 step = qm_HNT_step(E, L);
    u64 off = 0;
    for (u64 c = 0; c < cols; ++c, off += step)
        qm_HNT_forward_rec_twisted(T + c * S, E, S * cols, d, off, scratch);
    for (u64 r = 0; r < ((u64)1 << d); ++r)
        qm_HNT_forward_rec(T + r * S * cols, E, S, L - d, scratch);
}

void qm_HNT_inverse_rec_twisted(u32* T, u64 E, u64 S, u32 L, u64 o, u32* scratch) {
    QM_ASSERT(L >= 2 && o < qm_HNT_step(E, L));
    if (L < qm_HNT_in_cache_levels) {
        qm_HNT_inverse_block(T, E, S, L, o, scratch);
        return;
    }
    const u32 d = qm_HNT_split_depth(L, E);
    const u64 cols = (u64)1 << (L - d);
    const u64 step = qm_HNT_step(E, L);
    for (u64 r = 0; r < ((u64)1 << d); ++r)
        qm_HNT_inverse_rec_twisted(T + r * S * cols, E, S, L - d, o << d, scratch);
    u64 off = o;
    for (u64 c = 0; c < cols; ++c, off += step)
        qm_HNT_inverse_rec_twisted(T + c * S, E, S * cols, d, off, scratch);
}

namespace {

// The plain inverse recursion, carrying the leaf rows' products when pw is
// set (rows first: the columns only see elements a leaf row has read).
void inverse_rec(u32* T, u64 E, u64 S, u32 L, u32* scratch, const products* pw, u8* pw_scratch) {
    if (L < qm_HNT_in_cache_levels) {
        if (pw) leaf_products(pw, T, (u64)1 << L, pw_scratch);
        qm_HNT_inverse_small(T, E, S, L, scratch);
        return;
    }
    const u32 d = qm_HNT_split_depth(L, E);
    const u64 cols = (u64)1 << (L - d);
    const u64 step = qm_HNT_step(E, L);
    for (u64 r = 0; r < ((u64)1 << d); ++r)
        inverse_rec(T + r * S * cols, E, S, L - d, scratch, pw, pw_scratch);
    u64 off = 0;
    for (u64 c = 0; c < cols; ++c, off += step)
        qm_HNT_inverse_rec_twisted(T + c * S, E, S * cols, d, off, scratch);
}

void inverse_rows(u32* T, u64 E, u64 S, u32 L, u32* scratch, u64 count, u32 t, const products* pw,
                  u8* pw_scratch) {
    if (count == 0) qm_invalid_parameters_fail();
    if (t > L) t = L;
    if (t > 0) {
        task R = rows_task(T, E, S, L, 0, count, scratch, t);
        R.pw = pw;
        R.pw_scratch = pw_scratch;
        run(inverse_rows_task, R);
        return;
    }
    for (u64 j = 0; j < count; ++j)
        inverse_rec(T + j * (S << L), E, S, L, scratch, pw, pw_scratch);
}

// Threads of the rows stage of inverse_rows_task for count blocks of L
// levels: the same splits, counted.
u64 row_threads(u64 E, u32 L, u64 count, u32 depth) {
    const split how = split_of(E, L, count, depth);
    if (how == split::none) return 1;
    if (how == split::halves)
        return row_threads(E, L, count / 2, depth - 1) +
               row_threads(E, L, count - count / 2, depth - 1);
    const u32 d = qm_HNT_split_depth(L, E);
    return row_threads(E, L - d, (u64)1 << d, depth);
}

} // namespace

void qm_HNT_inverse_rec(u32* T, u64 E, u64 S, u32 L, u32* scratch) {
    inverse_rec(T, E, S, L, scratch, nullptr, nullptr);
}

void qm_HNT_inverse_rows_fused(u32* T, u64 E, u64 S, u32 L, u32* scratch, u64 count, u32 t,
                               const qm_HNT_pointwise_fusion* pw) {
    const products p{pw, T, S};
    inverse_rows(T, E, S, L, scratch, count, t, &p, pw->scratch);
}

u64 qm_HNT_inverse_row_threads(u32 s, u64 E, u32 t) {
    if (s <= qm_HNT_whole_levels) return 1;
    if (t > s) t = s;
    if (t > s - 2) t = s - 2;
    return row_threads(E, s - 2, 4, t);
}

void qm_HNT_forward_rows(u32* T, u64 E, u64 S, u32 L, u32* scratch, u64 count, u32 t) {
    if (count == 0) qm_invalid_parameters_fail();
    if (t > L) t = L;
    if (t > 0) {
        run(forward_rows_task, rows_task(T, E, S, L, 0, count, scratch, t));
        return;
    }
    for (u64 j = 0; j < count; ++j)
        qm_HNT_forward_rec(T + j * (S << L), E, S, L, scratch);
}

void qm_HNT_inverse_rows(u32* T, u64 E, u64 S, u32 L, u32* scratch, u64 count, u32 t) {
    inverse_rows(T, E, S, L, scratch, count, t, nullptr, nullptr);
}

void qm_HNT_forward_columns(u32* T, u64 E, u64 step, u64 S2, u32 d, u64 o, u64 ostep, u64 count,
                            u32* scratch, u32 t) {
    if (t > 0) {
        run(forward_columns_task, task{T, E, S2, d, o, step, ostep, count, scratch, t});
        return;
    }
    for (u64 c = 0; c < count; ++c, o += ostep)
        qm_HNT_forward_rec_twisted(T + c * step, E, S2, d, o, scratch);
}

void qm_HNT_inverse_columns(u32* T, u64 E, u64 step, u64 S2, u32 d, u64 o, u64 ostep, u64 count,
                            u32* scratch, u32 t) {
    if (t > 0) {
        run(inverse_columns_task, task{T, E, S2, d, o, step, ostep, count, scratch, t});
        return;
    }
    for (u64 c = 0; c < count; ++c, o += ostep)
        qm_HNT_inverse_rec_twisted(T + c * step, E, S2, d, o, scratch);
}
