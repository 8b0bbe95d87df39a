// The in-memory VST parameter object: its plan and sizes, its transform
// operations over the entries of vst/threaded.h, and the memory figure.
#include "vst/vst_tp.h"

#include <cstring>
#include <new>

#include "support/console.h"
#include "support/contract.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "vst/internal/object_common.h"
#include "vst/operands.h"
#include "vst/prime_tables.h"
#include "vst/threaded.h"

namespace {

// The scratch regions of one operation.
struct regions {
    u8* S;
    u8* A;
    u8* D;
    i64* records;
};

// Lays out S, A, D and the records in that order from the start of scratch. Their sizes are the
// four terms that compute_sizes sums into scratch_bytes.
regions split(const qmp_VST_tp& tp, void* scratch) {
    u8* s = static_cast<u8*>(scratch);
    QM_ASSERT(reinterpret_cast<std::uintptr_t>(s) % 16 == 0);
    regions r;
    r.S = s;
    r.A = r.S + tp.element_scratch_bytes;
    r.D = r.A + tp.block_buffer_bytes;
    r.records = reinterpret_cast<i64*>(r.D + tp.twiddle_scratch_bytes);
    return r;
}

const qm_VST::PrimeSet* prime_set(const qmp_VST_tp& tp) {
    const qm_VST::PrimeSet* set = tp.tables ? qm_VST_get_primeset(tp.tables->vst, &tp) : nullptr;
    // An object built without the run's VST tables cannot transform.
    if (!set) qm_invalid_parameters_fail();
    return set;
}

template <class W> void forward(const qmp_VST_tp& tp, void* T, const W* A, u64 n, void* scratch) {
    if (n > tp.capacity / (8 * sizeof(W))) vst::out_of_range(8 * sizeof(W) * n, tp.capacity);
    // The transform output must not share bytes with the scratch regions the transform writes.
    QM_ASSERT(!QM_OVERLAP(static_cast<const u8*>(T), tp.transform_bytes,
                          static_cast<const u8*>(scratch), tp.scratch_bytes));
    const qm_VST::PrimeSet* set = prime_set(tp);
    const regions r = split(tp, scratch);
    // The reader type depends on p, so the call is written once and given either reader.
    auto run = [&](const qm_VST::RawOperandIn& reader) {
        qm_VST_forward(set, &reader, 0, 1, r.A, tp.packed_block_bytes / 16, tp.k, i32(tp.inner), T,
                       r.S, tp.ck, r.D, tp.threads);
    };
    if (tp.p == 4)
        run(vst::operand_reader<W, 4>(set, A, n));
    else
        run(vst::operand_reader<W, 8>(set, A, n));
}

template <class W>
void inverse(const qmp_VST_tp& tp, void* TA, const void* TB, W* R, u64 lo, u64 hi, void* scratch) {
    QM_ASSERT(lo <= hi);
    if (hi > tp.capacity / (8 * sizeof(W))) vst::out_of_range(8 * sizeof(W) * hi, tp.capacity);
    const qm_VST::PrimeSet* set = prime_set(tp);
    const regions r = split(tp, scratch);
    // The writer adds carries into these records, so they start at zero for each product.
    std::memset(r.records, 0, tp.carry_bytes);
    const u64 B = tp.packed_block_bytes / 16;
    auto run = [&](qm_VST::RawOperandOut& writer) {
        // A null TB means squaring TA. Otherwise TA is multiplied by TB.
        const u64 check = TB ? qm_VST_multiply(set, &writer, 0, 1, r.A, B, tp.k, i32(tp.inner), TA,
                                               TB, r.S, tp.ck, r.D, tp.threads)
                             : qm_VST_square(set, &writer, 0, 1, r.A, B, tp.k, i32(tp.inner), TA,
                                             r.S, tp.ck, r.D, tp.threads);
        // Carries are passed across the records only after every block has been stored.
        writer.propagate_carries();
        return check;
    };
    const u32 levels = u32(tp.k), length_log = u32(tp.s + tp.k);
    u64 check;
    if (tp.p == 4) {
        // thread_bits and inner become the writer's thread and split levels. Their sum is the
        // carry-group shift, matching carry_bytes.
        vst::operand_writer<W, 4> w(set, R, lo, hi, levels, length_log, u64(tp.m), tp.thread_bits,
                                    tp.inner, r.records);
        check = run(w);
    } else {
        vst::operand_writer<W, 8> w(set, R, lo, hi, levels, length_log, u64(tp.m), tp.thread_bits,
                                    tp.inner, r.records);
        check = run(w);
    }
    vst::check_product(check, tp);
}

} // namespace

// Bounds the threads twice, first by 2^(k / 2) and then by 2^(k - inner). With k = 20 and 16
// requested threads, h = 10 and ck is chosen for at most 10 levels. If ck = 6, then inner = 6, and
// threads stay 16 with thread_bits = 4.
void qmp_VST_tp::plan(u32 sk, u64 threads_) {
    const i32 L = qm_VST_twiddle_levels(i32(sk), p, m);
    block_bytes = u64(p) * u64(m) * 8 << s;
    threads = threads_ ? threads_ : 1;
    const u32 h = u32(k) >> 1;
    if ((u64(1) << h) < threads) threads = u64(1) << h;
    ck = vst::in_cache_level(block_bytes, u32(L < k - i32(h) ? L : k - i32(h)));
    inner = ck < h ? ck : h;
    if ((u64(1) << (u32(k) - inner)) < threads) threads = u64(1) << (u32(k) - inner);
    thread_bits = 0;
    while ((u64(1) << thread_bits) < threads)
        ++thread_bits;
}

void qmp_VST_tp::compute_sizes() {
    block_bytes = u64(p) * u64(m) * 8 << s;
    packed_block_bytes = block_bytes * 3 / 4;
    const u64 V = block_bytes / 16, n = (u64(1) << ck) + 1, pairs = u64(p) / 2;
    element_scratch_bytes = threads * 16 * (V * n + (n >> 2));
    twiddle_scratch_bytes = threads * 80 * pairs << ck;
    block_buffer_bytes = 2 * threads * block_bytes;
    // One group of (pairs + 1) 8-byte entries for each of the 2^(thread_bits + inner) carry
    // groups.
    carry_bytes = (pairs + 1) * 8 << (thread_bits + inner);
    transform_bytes = packed_block_bytes << k;
    scratch_bytes =
        element_scratch_bytes + block_buffer_bytes + twiddle_scratch_bytes + carry_bytes;
}

void qmp_VST_tp::forward_c32(void* T, const u32* A, u64 n, void* scratch) const {
    forward(*this, T, A, n, scratch);
}
void qmp_VST_tp::forward_c64(void* T, const u64* A, u64 n, void* scratch) const {
    forward(*this, T, A, n, scratch);
}
void qmp_VST_tp::sqr_inverse_c32(void* T, u32* R, u64 lo, u64 hi, void* scratch) const {
    inverse<u32>(*this, T, nullptr, R, lo, hi, scratch);
}
void qmp_VST_tp::sqr_inverse_c64(void* T, u64* R, u64 lo, u64 hi, void* scratch) const {
    inverse<u64>(*this, T, nullptr, R, lo, hi, scratch);
}
void qmp_VST_tp::mul_inverse_c32(void* TA, const void* TB, u32* R, u64 lo, u64 hi,
                                 void* scratch) const {
    inverse(*this, TA, TB, R, lo, hi, scratch);
}
void qmp_VST_tp::mul_inverse_c64(void* TA, const void* TB, u64* R, u64 lo, u64 hi,
                                 void* scratch) const {
    inverse(*this, TA, TB, R, lo, hi, scratch);
}

bool qmp_VST_tp::same_params(const qmb_MULv3_tp& other) const {
    const auto* o = dynamic_cast<const qmp_VST_tp*>(&other);
    return o != nullptr && vst::same_params(*this, *o);
}

// Builds the object in caller storage by placement new. The tables are set before the row is
// copied into the base part, so the copy leaves them untouched.
qmp_VST_tp* qm_VST_params_for_bits(void* storage, u64 bits, u64 threads, qm_MUL_tables* tables) {
    qmb_VST_tp row;
    qm_VST_find_params(&row, bits);
    auto* tp = new (storage) qmp_VST_tp();
    tp->tables = tables;
    static_cast<qmb_VST_tp&>(*tp) = row;
    tp->plan(vst::run_scale, threads);
    tp->compute_sizes();
    return tp;
}

// This path sets no tables. Its object serves for sizing, as qm_VST_memory uses it.
qmp_VST_tp* qm_VST_params_explicit(void* storage, i32 p, i32 m, i32 s, i32 k, u64 threads) {
    auto* tp = new (storage) qmp_VST_tp();
    tp->p = p;
    tp->m = m;
    tp->s = s;
    tp->k = k;
    tp->plan(vst::run_scale, threads);
    tp->compute_sizes();
    return tp;
}

// Walks the parameter rows in order, keeping the largest need seen so far (scratch plus two
// transforms). It returns that once a row's capacity reaches bits. If no row does, it returns all
// ones.
u64 qm_VST_memory(u64 bits, u64 threads) {
    u64 best = 0;
    for (u64 row = 0; row < vst::param_row_count; ++row) {
        qmb_VST_tp r;
        qm_VST_param_row(&r, row);
        alignas(16) unsigned char storage[sizeof(qmp_VST_tp)];
        const qmp_VST_tp* tp = qm_VST_params_explicit(storage, r.p, r.m, r.s, r.k, threads);
        const u64 need = tp->scratch_bytes + 2 * tp->transform_bytes;
        if (need > best) best = need;
        if (bits <= r.capacity) return best;
    }
    return ~u64(0);
}
