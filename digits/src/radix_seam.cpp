// Seam reconciliation of the radix conversion (the rules are in
// digits/internal/cbr_seam.h).
#include "digits/internal/cbr_seam.h"
#include "digits/radix_convert.h"
#include "support/console.h"
#include "support/fatal.h"

namespace digits {

// Prints the title, then RL, the expected word E and the actual next digit s in red, and restores
// the default colour; the status it returns becomes the caller's result.
int overlap_mismatch(const char* title, u64 RL, u64 E, u64 s) {
    qm_print_error(title);
    qm_color_red(true);
    qm_print("RL       = ");
    qm_print_u64_grouped(RL, 0);
    qm_print("\nExpected = ");
    qm_print_u64_grouped(E, 0);
    qm_print("\nActual   = ");
    qm_print_u64_grouped(s, 0);
    qm_print("\n");
    qm_color_default();
    return qmp_CBR_status_overlap;
}

// The upper block is the m words ending at out_end, and E is the top word of the block below it. E
// is checked against the upper block's next digit s, and any fix is applied to the upper block
// only.
template <class W> int reconcile_seam(W R, W* out_end, u64 m, W s, u64 RL, const char* title) {
    W* up = out_end - m;
    const W E = up[-1];
    const seam_fix fix = classify_seam<W>(R, E, s);
    if (fix == seam_fix::mismatch) return overlap_mismatch(title, RL, E, s);
    if (fix != seam_fix::none) apply_seam<W>(fix, R, up, m);
    return 0;
}

template int reconcile_seam<u64>(u64, u64*, u64, u64, u64, const char*);
template int reconcile_seam<u32>(u32, u32*, u64, u32, u64, const char*);

} // namespace digits
