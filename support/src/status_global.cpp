// The program's one status line.
#include "support/status.h"

qm_status* qz_global_status() {
    // Built on first use and destroyed among the exit handlers; the
    // initializer below makes that first use happen before main, so the
    // line's clock starts with the process.
    static qm_status line(false, 79, 1.0);
    return &line;
}

namespace {
[[maybe_unused]] qm_status* const qz_static_init = qz_global_status();
}
