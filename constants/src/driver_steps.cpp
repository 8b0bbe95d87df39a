// Steps shared by the in-memory drivers.
#include "constants/internal/driver_steps.h"

#include <cstring>

#include "digits/digit_output.h"
#include "support/console.h"
#include "support/contract.h"
#include "support/heap.h"
#include "support/thread_profile.h"

namespace constants {

void settle_number(qob_cdi_GFP& x) {
    if (!x.base) return;
    u64* moved = static_cast<u64*>(qm_heap_slide_down(x.base, 16));
    x.words = moved + (x.words - x.base);
    x.base = moved;
}

void put_integer_word(qob_cdi_GFP& x, u64 w) {
    QM_ASSERT(x.mag() == 0 && x.L < x.AL);
    if (static_cast<u64>(x.words - x.base) + x.L >= x.AL) {
        std::memmove(x.base, x.words, 8 * x.L);
        x.words = x.base;
    }
    x.words[x.L++] = w;
}

driver_phase::driver_phase(qz_job& job, const char* announcement, const char* event,
                           const char* status_text)
    : scope(qz_global_status()), label(event ? event : announcement) {
    qm_print(announcement);
    if (event) qz_EventLog::append(&job.log, event);
    scope.restart_timer();
    if (status_text) scope.append_text(status_text, 'W', 0);
}

void driver_phase::pop() {
    for (; scope.count > 0; --scope.count)
        scope.status->pop_segment();
}

void driver_phase::end() {
    pop();
    if (scope.status) scope.print_time('T');
    qm_profile_report(label);
}

void finish_driver(qz_job& job, const char* label, const qm_time_stamp& start,
                   qob_cdi_GFP& result) {
    job.stopwatch.stop();
    qm_print_elapsed(label, start);
    qm_print("\n");
    settle_number(result);
    // A digit file that cannot be written throws: the result goes before
    // the run's heap does, as on the way out of a run that wrote them.
    try {
        qzr_write_hex_digits_B(job, result);
        qzr_write_dec_digits_B(job, result);
    } catch (...) {
        release_number(result);
        throw;
    }
    release_number(result);
}

} // namespace constants
