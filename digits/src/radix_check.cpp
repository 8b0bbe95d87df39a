// The in-memory check of a radix conversion: B = floor(Ftop R^N) mod p.
//
// Powering, from the top bit of N down, in the work area:
//
//   work: [ zl zero words | Y (w words) | ... ]  transform | scratch
//
// each step transforms Y, squares it into work[0, 2w), multiplies by R when
// the bit is set, drops the top zero words and counts the low ones (s, the
// exponent of 2^bits that Y is shifted by, grows as s = 2s + zl). The power
// is then checked against R^N mod p. The product takes the power's
// transform at work[offset] and the input's transform after it, and writes
// only the words that reach the integer part of Ftop R^N into work[0, ...),
// below the transforms (w + s <= wall + 1 < offset).
#include <algorithm>
#include <cmath>

#include "arith/hash.h"
#include "digits/internal/cbr_check.h"
#include "digits/internal/cbr_family.h"
#include "digits/radix_check.h"
#include "support/console.h"
#include "support/contract.h"
#include "support/fatal.h"

namespace {

using digits::cbr_family;
using digits::expected_power;
using digits::power_hash;
using digits::round16;
using digits::shift_weight;

constexpr u64 all_ones = ~u64(0);

template <class W>
int ap_make(qm_MUL_tables* tables, W R, u64 N, u64 T, qm_MULv3_multiplier* M, u64* offset_words,
            u64* work_bytes, u64* transform_bytes, u64* scratch_bytes) {
    using F = cbr_family<W>;
    QM_ASSERT(R >= 2);
    const digits::check_sizes sz = digits::check_sizes_for(R, N);
    *offset_words = sz.offset;
    try {
        const u64 half = static_cast<u64>(0.5 * sz.wodd);
        constexpr u64 slack = sizeof(W) == 8 ? 63 : 39;
        const u64 mm = F::mul_memory(half + 4, T);
        if (mm == all_ones) {
            *work_bytes = all_ones;
            return -1;
        }
        const u64 m1 = ((sizeof(W) * half + slack) & ~u64(15)) + mm;
        const int st = F::select(M, digits::check_product_words(sz), T, tables);
        if (st) return st;
        u64 tb, sb;
        F::sizes(M, &tb, &sb);
        // The input's transform follows the power's: whole 16-byte units keep
        // both aligned.
        tb = round16(tb);
        *transform_bytes = tb;
        *scratch_bytes = sb;
        *work_bytes = std::max(m1, sizeof(W) * sz.offset + 2 * tb + sb + sizeof(W) * N);
    } catch (const qm_exception& e) {
        return digits::status_of(e);
    }
    return 0;
}

template <class W> u64 check_memory(W R, u64 N, u64 T) {
    if (R < 2) return all_ones;
    qm_MULv3_multiplier M;
    u64 offset, work, tb, sb;
    if (ap_make<W>(nullptr, R, N, T, &M, &offset, &work, &tb, &sb) != 0) return all_ones;
    return work;
}

template <class W>
int check(qm_MUL_tables* tables, W R, u64 N, const W* in_end, u64 n, u64* out_hash, void* work_area,
          u64 T, qm_status* status) {
    using F = cbr_family<W>;
    if (R < 2) return -3;
    if (N == 0 || n == 0) {
        *out_hash = 0;
        return 0;
    }
    u8* base = static_cast<u8*>(work_area);
    W* work = static_cast<W*>(work_area);
    qm_status_scope outer(status);
    outer.restart_timer();
    const u64 expected = expected_power(R, N);
    u64 w = 1, zl = 0, s = 0;
    try {
        {
            qm_status_scope powering(status);
            powering.append_text("Powering...   ", 'W', 1);
            work[0] = R;
            for (int b = 62 - __builtin_clzll(N); b >= 0; --b) {
                qm_MULv3_multiplier M;
                int st = F::select(&M, 2 * w, T, tables);
                if (st) return st;
                u64 tb, sb;
                F::sizes(&M, &tb, &sb);
                u8* transform = base + round16(sizeof(W) * (2 * w + zl));
                u8* scratch = transform + round16(tb);
                qm_status_scope step(status);
                step.append_count(digits::status_digits(static_cast<double>(w)), 'Y', 1);
                st = digits::power_step<W>(&M, work, w, zl, s, (N >> b) & 1, R, transform, scratch);
                if (st) return st;
            }
        }
        const u64 actual = qm_m61_mul(power_hash(work + zl, w), shift_weight<W>(s));
        if (actual != expected) return digits::power_hash_mismatch(expected, actual);

        qm_MULv3_multiplier M;
        u64 offset, work_bytes, tb, sb;
        int st = ap_make<W>(tables, R, N, T, &M, &offset, &work_bytes, &tb, &sb);
        if (st) return st;
        const u64 v = std::min(offset, n);
        u8* power_transform = base + sizeof(W) * offset;
        u8* input_transform = power_transform + tb;
        u8* scratch = input_transform + tb;
        qm_status_scope multiplying(status);
        multiplying.append_text("Multiplying...    ", 'W', 0);
        multiplying.append_count(digits::status_digits(static_cast<double>((w + v) >> 1)), 'Y', 1);
        F::forward(&M, power_transform, work + zl, w, scratch);
        F::forward(&M, input_transform, in_end - v, v, scratch);
        u64 B;
        if (s > v) {
            st = F::mul(&M, input_transform, power_transform, work, 0, w + v, scratch);
            B = qm_m61_mul(power_hash(work, w + v), shift_weight<W>(s - v));
        } else {
            st = F::mul(&M, input_transform, power_transform, work, v - s, w + v, scratch);
            B = power_hash(work, w + s);
        }
        *out_hash = B;
        if (st) return st;
    } catch (const qm_exception& e) {
        return digits::status_of(e);
    }
    if (status) outer.print_time('T');
    return 0;
}

} // namespace

int digits::power_hash_mismatch(u64 expected, u64 actual) {
    qm_print_error("Radix Conversion: Power Hash Mismatch");
    qm_print("\nExpected: ");
    qm_print_u64(expected);
    qm_print("\nActual  : ");
    qm_print_u64(actual);
    qm_print("\n");
    return qmp_CBR_status_power_hash;
}

int qmp_CBRv2_ci_check_ap_make(qm_MUL_tables* tables, u64 R, u64 N, u64 T, qm_MULv3_multiplier* M,
                               u64* offset_words, u64* work_bytes, u64* transform_bytes,
                               u64* scratch_bytes) {
    return ap_make<u64>(tables, R, N, T, M, offset_words, work_bytes, transform_bytes,
                        scratch_bytes);
}

int qmp_CBRv2_ci_check_ap_make(qm_MUL_tables* tables, u32 R, u64 N, u64 T, qm_MULv3_multiplier* M,
                               u64* offset_words, u64* work_bytes, u64* transform_bytes,
                               u64* scratch_bytes) {
    return ap_make<u32>(tables, R, N, T, M, offset_words, work_bytes, transform_bytes,
                        scratch_bytes);
}

u64 qmp_CBRv2_ci_check_memory(u64 R, u64 N, u64 T) {
    return check_memory<u64>(R, N, T);
}

u64 qmp_CBRv2_ci_check_memory(u32 R, u64 N, u64 T) {
    return check_memory<u32>(R, N, T);
}

int qmp_CBRv2_ci_check(qm_MUL_tables* tables, u64 R, u64 N, const u64* in_end, u64 n, u64* out_hash,
                       void* work, u64 T, qm_status* status) {
    return check<u64>(tables, R, N, in_end, n, out_hash, work, T, status);
}

int qmp_CBRv2_ci_check(qm_MUL_tables* tables, u32 R, u64 N, const u32* in_end, u64 n, u64* out_hash,
                       void* work, u64 T, qm_status* status) {
    return check<u32>(tables, R, N, in_end, n, out_hash, work, T, status);
}
