// Pieces every block loop shares: a block's memory and its progress.
#include "series/block_plan.h"
#include "series/internal/bsr.h"

namespace series {

block_memory memory_of_block(const qz_BSS& series, const qz_BSS_block_plan& plan, u64 s, u64 i,
                             u64 threads, u64 area) {
    const auto& rows = plan.rows;
    block_memory m;
    // Depth is 1 when row s is at most twice row i's size, e.g. sizes 10 and 5 give 1, while 10
    // and 4 give 0.
    m.depth = rows[s].size <= 2 * rows[i].size ? 1 : 0;
    u64 own;
    // Only the word count is kept; the second output is discarded.
    series.memory_of_range(rows[i].size, m.depth, threads, &m.words, &own);
    m.bytes = area;
    return m;
}

void show_block(qz_EventLog* log, const char* label, qm_status_scope& scope, u64 i, u64 terms,
                u64 b) {
    // The log is optional; progress is reported as terms - b out of terms.
    if (log) log->append_progress(label, i, terms - b, terms);
    scope.append_percent(terms - b, static_cast<i64>(terms), 'G', 0);
    scope.append_text("  ", 'P', 0);
    scope.append_count(static_cast<i64>(i), 'P', 0);
    scope.append_text(" ", 'P', 0);
}

} // namespace series
