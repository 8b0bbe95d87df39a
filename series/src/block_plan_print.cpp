// The printed form of a block plan (diagnostic).
#include <cstdio>

#include "series/block_plan.h"
#include "support/console.h"

// Prints second_count and the term count, then one row per block: index, precision, end term,
// terms in the block, ASR flag and the share of all terms after the block.
void qz_BSS_block_plan::print() const {
    qm_print_u64_grouped(second_count, 0);
    qm_print(" : ");
    qm_print_u64_grouped(terms, 0);
    qm_print("\n");
    qm_print("   #         Precision                 b             Terms  ASR\n");
    for (u64 i = 0; i < rows.size(); ++i) {
        const qz_BSS_block& r = rows[i];
        qm_print_u64_grouped(i, 4);
        qm_print("  ");
        qm_print_u64_grouped(r.precision, 16);
        qm_print("  ");
        qm_print_u64_grouped(r.b, 16);
        qm_print("  ");
        qm_print_u64_grouped(r.b - r.a, 16);
        qm_print("  ");
        qm_print(r.ASR ? "yes" : " no");
        qm_print("  ");
        char share[32];
        // The share in percent, e.g. 1000 terms with b = 250 prints 75.
        std::snprintf(share, sizeof share, "%g",
                      100.0 * series::to_f64(terms - r.b) / series::to_f64(terms));
        qm_print(share);
        qm_print("\n");
    }
}
