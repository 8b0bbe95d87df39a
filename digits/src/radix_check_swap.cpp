// The swap-file check of a radix conversion: B = floor(Ftop R^N) mod p with
// F in a swap file and a fixed budget of memory.
//
// Powering: the steps of the in-memory check run in the work area while a
// step's buffers fit the budget; the power then goes to "qzr_CBR_power.sf"
// and each remaining step squares it through a disk multiplier:
//
//   power --forward--> "qzr_CBR_power_fsqr.sf" --square, inverse--> new power
//   (times R by the swap-file word kernel when the bit is set)
//
// A square of a number whose low zero words were dropped has at most one
// zero word of its own, and R adds its t zero bits, so at most two low zero
// words appear per step. The power is checked against R^N mod p, then
// multiplied by the top v input words through "qzr_Ta.sf" (the power's
// transform) and "qzr_Tb.sf" (the input's, which then takes the product's
// words that reach the integer part).
#include <algorithm>

#include "digits/internal/cbr_check.h"
#include "digits/internal/cbr_disk.h"
#include "digits/internal/cbr_family.h"
#include "digits/radix_check.h"

namespace {

using digits::cbr_disk;
using digits::cbr_family;
using digits::round16;
using digits::sf_owner;

template <class W>
int ap_make(qm_MUL_tables* tables, W R, u64 N, u64 budget, u64 min_io, u64 T,
            qmf_MULv3_multiplier* M, u64* offset_words, u64* memory_bytes, u64* disk_bytes) {
    const digits::check_sizes sz = digits::check_sizes_for(R, N);
    *offset_words = sz.offset;
    int st;
    try {
        st = cbr_disk<W>::select(M, digits::check_product_words(sz), budget, min_io, T, tables);
    } catch (const qm_exception& e) {
        return digits::status_of(e);
    }
    if (st) return st;
    *memory_bytes = M->tp->memory_bytes;
    *disk_bytes = M->tp->file_bytes;
    return 0;
}

template <class W>
int check_memory(W R, u64 N, u64 budget, u64 min_io, u64 T, u64* memory, u64* disk) {
    if (R < 2) return -3;
    qmf_MULv3_multiplier M;
    u64 offset, m, f;
    const int st = ap_make<W>(nullptr, R, N, budget, min_io, T, &M, &offset, &m, &f);
    if (st) return st;
    *memory = m;
    *disk = 2 * f;
    return 0;
}

// The powering steps in memory, from bit b down, while their buffers fit the
// budget; returns the first bit left for the swap files (-1 when none).
template <class W>
int power_in_memory(qm_MUL_tables* tables, W R, u64 N, int b, W* work, u64 budget, u64 T, u64& w,
                    u64& zl, u64& s, qm_status* status, int* st) {
    using F = cbr_family<W>;
    u8* base = reinterpret_cast<u8*>(work);
    for (; b >= 0; --b) {
        qm_MULv3_multiplier M;
        try {
            if (F::select(&M, 2 * w, T, tables) != 0) return b;
        } catch (const qm_exception&) {
            return b;
        }
        u64 tb, sb;
        F::sizes(&M, &tb, &sb);
        const u64 at = round16(sizeof(W) * (2 * w + zl));
        if (at + round16(tb) + sb > budget || sizeof(W) * (2 * w + 1) > budget) return b;
        qm_status_scope step(status);
        step.append_count(digits::status_digits(static_cast<double>(w)), 'Y', 1);
        *st = digits::power_step<W>(&M, work, w, zl, s, (N >> b) & 1, R, base + at,
                                    base + at + round16(tb));
        if (*st) return -1;
    }
    return -1;
}

template <class W>
int check(qm_SFP_sfd* device, qm_MUL_tables* tables, W R, u64 N, qm_SFP_sf* in_file, u64 in_end,
          u64 n, u64* out_hash, void* work_area, u64 budget, u64 T, qm_status* status) {
    using D = cbr_disk<W>;
    if (R < 2) return -3;
    if (N == 0 || n == 0) {
        *out_hash = 0;
        return 0;
    }
    // The word kernels need two words of buffer, the powering one.
    if (budget < 2 * sizeof(W)) return qmd_CBR_status_memory;
    const u64 min_io = qm_sfd_get_min_io(device);
    W* work = static_cast<W*>(work_area);
    const u64 buffer_words = budget / sizeof(W);
    qm_status_scope outer(status);
    outer.restart_timer();
    const u64 expected = digits::expected_power(R, N);
    u64 w = 1, zl = 0, s = 0;
    int st = 0;
    try {
        sf_owner power;
        u64 zw = 0; // low zero words at the start of the power file
        {
            qm_status_scope powering(status);
            powering.append_text("Powering...   ", 'W', 1);
            work[0] = R;
            int b = power_in_memory<W>(tables, R, N, 62 - __builtin_clzll(N), work, budget, T, w,
                                       zl, s, status, &st);
            if (st) return st;
            power = sf_owner(device, sizeof(W) * w, L"qzr_CBR_power.sf");
            digits::write_words<W>(power.get(), 0, w, work + zl);
            for (; b >= 0; --b) {
                qmf_MULv3_multiplier M;
                st = D::select(&M, 2 * w, budget, min_io, T, tables);
                if (st) return st;
                const qmf_MULv3_tp* tp = M.tp;
                if (budget < tp->memory_bytes) return qmd_CBR_status_memory;
                qm_status_scope step(status);
                step.append_count(digits::status_digits(static_cast<double>(w)), 'Y', 0);
                step.append_text("  ", 'W', 1);
                sf_owner fsqr(device, tp->file_bytes, L"qzr_CBR_power_fsqr.sf");
                D::forward(tp, fsqr.get(), 0, power.get(), sizeof(W) * zw, w, work, budget, status);
                // The old power goes before a file of its name is made again.
                power.destroy();
                power = sf_owner(device, sizeof(W) * (2 * w + 1), L"qzr_CBR_power.sf");
                D::sqr_inverse(tp, fsqr.get(), 0, fsqr.get(), 0, power.get(), 0, 0, 2 * w, work,
                               budget, status);
                fsqr.destroy();
                u64 w2 = 2 * w;
                if (digits::word_at<W>(power.get(), sizeof(W) * (w2 - 1)) == 0) --w2;
                if ((N >> b) & 1) {
                    const W carry = D::mul_word(power.get(), 0, w2, R, work, buffer_words, status);
                    if (carry) {
                        digits::write_words<W>(power.get(), sizeof(W) * w2, 1, &carry);
                        ++w2;
                    }
                }
                W low[2];
                digits::read_words<W>(power.get(), 0, 2, low);
                zw = low[0] != 0 ? 0 : low[1] != 0 ? 1 : 2;
                w = w2 - zw;
                s = 2 * s + zw;
            }
        }
        u64 actual;
        {
            qm_status_scope hashing(status);
            hashing.append_text("Hashing Power...  ", 'W', 1);
            actual = qm_m61_mul(D::hash(power.get(), sizeof(W) * zw, w, work, buffer_words, status),
                                digits::shift_weight<W>(s));
        }
        if (actual != expected) return digits::power_hash_mismatch(expected, actual);

        qmf_MULv3_multiplier M;
        u64 offset, memory_bytes, file_bytes;
        st = ap_make<W>(tables, R, N, budget, min_io, T, &M, &offset, &memory_bytes, &file_bytes);
        if (st) return st;
        if (budget < memory_bytes) return qmd_CBR_status_memory;
        const qmf_MULv3_tp* tp = M.tp;
        const u64 v = std::min(offset, n);
        sf_owner Tb;
        {
            qm_status_scope multiplying(status);
            multiplying.append_text("Multiplying...    ", 'W', 0);
            multiplying.append_count(digits::status_digits(static_cast<double>((w + v) >> 1)), 'Y',
                                     1);
            sf_owner Ta;
            {
                qm_status_scope label(status);
                label.append_text("  MA-", 'T', 1);
                Ta = sf_owner(device, file_bytes, L"qzr_Ta.sf");
                D::forward(tp, Ta.get(), 0, power.get(), sizeof(W) * zw, w, work, budget, status);
                power.destroy();
            }
            {
                qm_status_scope label(status);
                label.append_text("  MB-", 'T', 1);
                // Tb later takes the product's words too.
                Tb = sf_owner(device, std::max(file_bytes, sizeof(W) * (w + v)), L"qzr_Tb.sf");
                D::forward(tp, Tb.get(), 0, in_file, in_end - sizeof(W) * v, v, work, budget,
                           status);
            }
            {
                qm_status_scope label(status);
                label.append_text("  MI-", 'T', 1);
                const u64 lo = s > v ? 0 : v - s;
                D::mul_inverse(tp, Ta.get(), 0, Tb.get(), 0, Tb.get(), 0, lo, w + v, work, budget,
                               status);
                Ta.destroy();
            }
        }
        qm_status_scope hashing(status);
        hashing.append_text("Hashing Binary... ", 'W', 1);
        u64 B;
        if (s > v)
            B = qm_m61_mul(D::hash(Tb.get(), 0, w + v, work, buffer_words, status),
                           digits::shift_weight<W>(s - v));
        else
            B = D::hash(Tb.get(), 0, w + s, work, buffer_words, status);
        *out_hash = B;
    } catch (const qm_exception& e) {
        return digits::status_of(e);
    }
    if (status) outer.print_time('T');
    return 0;
}

} // namespace

int qmd_CBRv2_ci_check_ap_make(qm_MUL_tables* tables, u64 R, u64 N, u64 budget, u64 min_io, u64 T,
                               qmf_MULv3_multiplier* M, u64* offset_words, u64* memory_bytes,
                               u64* disk_bytes) {
    return ap_make<u64>(tables, R, N, budget, min_io, T, M, offset_words, memory_bytes, disk_bytes);
}

int qmd_CBRv2_ci_check_ap_make(qm_MUL_tables* tables, u32 R, u64 N, u64 budget, u64 min_io, u64 T,
                               qmf_MULv3_multiplier* M, u64* offset_words, u64* memory_bytes,
                               u64* disk_bytes) {
    return ap_make<u32>(tables, R, N, budget, min_io, T, M, offset_words, memory_bytes, disk_bytes);
}

int qmd_CBRv2_ci_check_memory(u64 R, u64 N, u64 budget, u64 min_io, u64 T, u64* memory, u64* disk) {
    return check_memory<u64>(R, N, budget, min_io, T, memory, disk);
}

int qmd_CBRv2_ci_check_memory(u32 R, u64 N, u64 budget, u64 min_io, u64 T, u64* memory, u64* disk) {
    return check_memory<u32>(R, N, budget, min_io, T, memory, disk);
}

int qmd_CBRv2_ci_check(qm_SFP_sfd* device, qm_MUL_tables* tables, u64 R, u64 N, qm_SFP_sf* in_file,
                       u64 in_end, u64 n, u64* out_hash, void* work, u64 budget, u64 T,
                       qm_status* status) {
    return check<u64>(device, tables, R, N, in_file, in_end, n, out_hash, work, budget, T, status);
}

int qmd_CBRv2_ci_check(qm_SFP_sfd* device, qm_MUL_tables* tables, u32 R, u64 N, qm_SFP_sf* in_file,
                       u64 in_end, u64 n, u64* out_hash, void* work, u64 budget, u64 T,
                       qm_status* status) {
    return check<u32>(device, tables, R, N, in_file, in_end, n, out_hash, work, budget, T, status);
}
