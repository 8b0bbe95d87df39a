// Steps shared by the swap-mode drivers.
#include "constants/internal/swap_steps.h"

#include "digits/digit_output.h"
#include "support/console.h"
#include "support/contract.h"
#include "support/heap.h"
#include "support/fatal.h"
#include "support/swap_file.h"

namespace constants {

step_segment::step_segment(qz_job& job, const char* text) : scope(job.swap->status) {
    scope.append_text(text, 'W', 1);
}

void stop_with_elapsed(qz_job& job, const char* label, const qm_time_stamp& start) {
    job.stopwatch.stop();
    qm_print_elapsed(label, start);
    qm_print("\n");
}

void write_digits_S(qz_job& job, const qof_cdi_GFP& x) {
    // The swap context's work buffer lies over the heap's region: no heap
    // block may have been taken while the computation used it.
    QM_ASSERT(job.heap == nullptr || job.heap->peak_count == 0);
    qzr_write_hex_digits_S(job, x);
    qzr_write_dec_digits_S(job, x);
}

void add_half_S(qof_cdi_GFP& x) {
    // A number above 1 with its first fraction word stored (the Golden
    // Ratio's sqrt(5) / 2 has both).
    if (x.exp > -1 || x.mag() < 1) qm_fatal("Internal Error: the half has no word to go to.");
    const u64 w = x.word_at(-1) + (u64(1) << 63);
    qm_sf_write(x.data_file, x.data_offset, 8 * static_cast<u64>(-1 - x.exp), 8, &w);
}

void put_integer_word_S(qof_cdi_GFP& x, u64 w) {
    const u64 top = (x.data_offset - x.alloc_offset) / 8 + x.L;
    if (x.mag() != 0 || top >= x.AL) qm_fatal("Internal Error: no room for the integer word.");
    qm_sf_write(x.data_file, x.data_offset, 8 * x.L, 8, &w);
    x.L += 1;
}

} // namespace constants
