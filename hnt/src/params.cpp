// Parameter lookups over the two HNT tables.
#include "hnt/params.h"

#include "arith/mul_params.h"
#include "support/exception.h"

// Binary search for the first row whose capacity holds bits; it is correct only if capacities
// never decrease with the row index. hi is one past the last row until a fitting row is found, so
// a return of false means no row fits. With rows = 1 the loop does not run and only the check
// below tests row 0.
bool qm_HNT_find_row(qmb_HNT_tp& out, u64 bits, const qm_HNT_row* table, u64 rows) {
    u64 lo = 0;
    u64 hi = rows;
    while (hi - lo > 1) {
        u64 mid = (lo + hi) / 2;
        if (bits <= qm_HNT_row_capacity(table[mid].s, table[mid].m))
            hi = mid;
        else
            lo = mid;
    }
    // The loop never probes row 0.
    if (hi == 1 && bits <= qm_HNT_row_capacity(table[0].s, table[0].m)) hi = 0;
    if (hi >= rows) return false;
    out.s = table[hi].s;
    out.m = table[hi].m;
    return true;
}

// Table A is tried before table B, so a row in A wins even if B also fits. If neither fits, the
// size-limit exception is thrown.
void qm_HNT_params_for_bits(qmb_HNT_tp& out, u64 bits) {
    if (!qm_HNT_find_row(out, bits, qm_HNT_table(qm_HNT_table_A), qm_HNT_table_A_rows) &&
        !qm_HNT_find_row(out, bits, qm_HNT_table(qm_HNT_table_B), qm_HNT_table_B_rows))
        throw qm_exception(qm_MUL_size_limit, nullptr);
    qm_HNT_set_row(out, out.s, out.m);
}

// Tracks the largest 32·E over rows in order, up to and including the first row whose capacity
// covers bits. If no row covers bits, all rows count, and an empty table gives 0.
u64 qm_HNT_max_element_bits_in(u64 bits, qm_HNT_table_id id) {
    const qm_HNT_row* table = qm_HNT_table(id);
    u64 rows = qm_HNT_table_rows(id);
    u64 best = 0;
    for (u64 i = 0; i < rows; ++i) {
        u64 k = 32 * qm_HNT_row_E(table[i].s, table[i].m);
        if (k > best) best = k;
        if (qm_HNT_row_capacity(table[i].s, table[i].m) >= bits) break;
    }
    return best;
}

u64 qm_HNT_max_element_bits(u64 bits) {
    u64 a = qm_HNT_max_element_bits_in(bits, qm_HNT_table_A);
    u64 b = qm_HNT_max_element_bits_in(bits, qm_HNT_table_B);
    return a > b ? a : b;
}
