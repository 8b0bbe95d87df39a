// The table of powers of an in-memory conversion: entry i is the forward
// transform of P'i = R^(L0 << i) / 2^(bits z[i]), the power without its low
// zero words, made with a multiplier of table_threads threads for P[i]
// words; the level's own multiplier object (level_threads[i] threads) goes
// to slot i of plan->multipliers.
//
// Each power is the square of the one below. The square is formed from the
// transform already in the table: entry i - 1 is copied into entry i's place
// and the copy is squared (a square consumes its transform), so entry i - 1
// stays intact and no power is transformed twice.
#include <cmath>
#include <cstring>
#include <new>

#include "digits/internal/cbr_family.h"
#include "digits/radix_convert.h"

namespace {

using digits::cbr_family;

template <class W>
int table_make(qm_MUL_tables* tables, qmp_CBRv2_ci_btrf_ap_t<W>* plan, u8* table, u64* out_words,
               W* temp, void* scratch, qm_status* status) {
    using F = cbr_family<W>;
    const i32 d = plan->depth;
    if (d == 0) return 0;
    qm_MULv3_multiplier* slots = plan->multipliers;
    qm_MULv3_multiplier power;
    try {
        int st = F::select(new (&slots[0]) qm_MULv3_multiplier, plan->product_words[0],
                           plan->level_threads[0], tables);
        if (st) return st;
        st = F::select(&power, plan->product_words[0], plan->table_threads, tables);
        if (st) return st;
        const u64 z0 = plan->leaf_power_zero_words;
        F::forward(&power, table, plan->leaf_power + z0, plan->leaf_power_words, scratch);

        u64 n = plan->leaf_power_words, z = z0;
        for (i32 i = 1; i < d; ++i) {
            qm_status_scope sc(status);
            sc.append_count(digits::status_digits(static_cast<double>(2 * n)), 'Y', 1);
            u64 tb, sb;
            F::sizes(&power, &tb, &sb);
            u8* entry = table + plan->table_offset[i];
            std::memcpy(entry, table + plan->table_offset[i - 1], tb);
            st = F::sqr(&power, entry, temp, 0, 2 * n, scratch);
            if (st) return st;
            u64 n2 = 2 * n;
            if (temp[n2 - 1] == 0) --n2;
            u64 z2 = 2 * z;
            const W* words = temp;
            if (temp[0] == 0) {
                ++z2;
                --n2;
                ++words;
            }
            if (z2 != plan->power_zero_words[i]) return qmp_CBR_status_zero_words;
            st = F::select(new (&slots[i]) qm_MULv3_multiplier, plan->product_words[i],
                           plan->level_threads[i], tables);
            if (st) return st;
            st = F::select(&power, plan->product_words[i], plan->table_threads, tables);
            if (st) return st;
            F::forward(&power, entry, words, n2, scratch);
            n = n2;
            z = z2;
        }
        if (out_words) *out_words = n;
    } catch (const qm_exception& e) {
        return digits::status_of(e);
    }
    return 0;
}

} // namespace

int qmp_CBRv2_ci_btrf_table_make(qm_MUL_tables* tables, qmp_CBRv2_ci_btrf_ap* plan, void* table,
                                 u64* out_words, u64* temp, void* scratch, qm_status* status) {
    return table_make<u64>(tables, plan, static_cast<u8*>(table), out_words, temp, scratch, status);
}

int qmp_CBRv2_ci_btrf_table_make(qm_MUL_tables* tables, qmp_CBRv2_ci_btrf_ap32* plan, void* table,
                                 u64* out_words, u32* temp, void* scratch, qm_status* status) {
    return table_make<u32>(tables, plan, static_cast<u8*>(table), out_words, temp, scratch, status);
}
