// Modular check of a range's results against their carried hashes.
#include "series/modular_check.h"

#include <initializer_list>
#include <string>

#include "support/console.h"
#include "support/exception.h"
#include "support/strings.h"
#include "support/thread_profile.h"

namespace {

// check_hash returns a difference that is 0 for a matching hash. Every result is checked, even
// after a mismatch, so that the report lists all of them. diff holds four, the most any wrapper
// passes.
void check(qz_EventLog* log, u64 a, u64 b, std::initializer_list<const qob_cdi_EFPh*> results) {
    qm_profile_region region("series check");
    u64 diff[4];
    bool intact = true;
    u64 n = 0;
    for (const qob_cdi_EFPh* x : results) {
        diff[n] = x->check_hash();
        intact = intact && diff[n] == 0;
        n++;
    }
    if (intact) return;
    // The failing range [a, b) is logged first, when there is a log.
    if (log) log->append_modular_check_failure(a, b);
    std::string report = "Modular Redundancy Check Failed:";
    report += "\na = " + qm_u64_to_string_grouped(a);
    report += "\nb = " + qm_u64_to_string_grouped(b);
    // Labels follow argument order, so hashA is always the first result passed.
    static const char* const names[4] = {"\nhashA = ", "\nhashB = ", "\nhashC = ", "\nhashD = "};
    for (u64 i = 0; i < n; ++i)
        report += names[i] + std::to_string(diff[i]);
    report += "\n";
    qm_color_red(true);
    qm_print("\n");
    qm_print(report);
    qm_color_default();
    // Throws instead of returning a status, so the failure unwinds through every caller.
    throw qz_BSRModularCheckFailed(2, nullptr, report);
}

} // namespace

// The wrappers fix the count at two, three or four.
void qz_BSR_modular_check2(qz_EventLog* log, u64 a, u64 b, const qob_cdi_EFPh& A,
                           const qob_cdi_EFPh& B) {
    check(log, a, b, {&A, &B});
}

void qz_BSR_modular_check3(qz_EventLog* log, u64 a, u64 b, const qob_cdi_EFPh& A,
                           const qob_cdi_EFPh& B, const qob_cdi_EFPh& C) {
    check(log, a, b, {&A, &B, &C});
}

void qz_BSR_modular_check4(qz_EventLog* log, u64 a, u64 b, const qob_cdi_EFPh& A,
                           const qob_cdi_EFPh& B, const qob_cdi_EFPh& C, const qob_cdi_EFPh& D) {
    check(log, a, b, {&A, &B, &C, &D});
}
