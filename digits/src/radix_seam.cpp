// Seam reconciliation of the radix conversion (the rules are in
// digits/internal/cbr_seam.h).
#include "digits/internal/cbr_seam.h"
#include "digits/radix_convert.h"
#include "support/console.h"
#include "support/fatal.h"

namespace digits {

// Seam reconciliation over the upper block of m words below out_end, whose
// next digit is s; E is the lower block's top digit, just below it.
template <class W> int reconcile_seam(W R, W* out_end, u64 m, W s, u64 RL, const char* title) {
    W* up = out_end - m;
    const W E = up[-1];
    if (s == E) return 0;
    if (s == R - 1 && E == 0) { // the upper block is one too small
        for (u64 i = 0; i < m; ++i) {
            if (up[i] != R - 1) {
                ++up[i];
                break;
            }
            up[i] = 0;
        }
        return 0;
    }
    if (s == 0 && E == R - 1) { // one too large
        for (u64 i = 0; i < m; ++i) {
            if (up[i] != 0) {
                --up[i];
                break;
            }
            up[i] = R - 1;
        }
        return 0;
    }
    if (static_cast<W>(s - E) == 1 || static_cast<W>(E - s) == 1) return 0;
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

template int reconcile_seam<u64>(u64, u64*, u64, u64, u64, const char*);
template int reconcile_seam<u32>(u32, u32*, u64, u32, u64, const char*);

} // namespace digits
