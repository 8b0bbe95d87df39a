// The primary and the secondary formula of Log(n), each timed and verified.
#include "constants/log_formula.h"
#include "support/clock.h"
#include "support/console.h"

namespace {

// Generates one formula, printing the seconds taken; null or the reason it
// cannot be used.
const char* generate_one(const char* label, qz_LogFormula& formula, u64 n,
                         const qz_LogFormula* excluded, double D) {
    qm_print(label);
    const qm_time_stamp start = qm_now();
    const double cost = qz_LogFormula_generate(formula, n, excluded, D);
    qm_print_f3(qm_seconds_since(start));
    qm_print(" seconds\n");
    if (cost >= constants::log_formula_no_cost) return "Unable to derive formula.";
    if (qz_LogFormula_verify(formula, n) != 0) return "Unable to verify correctness of formula.";
    return nullptr;
}

} // namespace

const char* qz_LogFormula_generate_pair(qz_LogFormula& primary, qz_LogFormula& secondary, u64 n,
                                        double D) {
    if (const char* error =
            generate_one("Generating Primary Formula...       ", primary, n, nullptr, D))
        return error;
    return generate_one("Generating Secondary Formula...     ", secondary, n, &primary, D);
}
