// Runs one scenario of the constants named by argv[1] in a real process, so
// that their fatal stops are tested with their texts and exit status. Prints
// "returned normally" when the scenario did not stop.
#include <cstdio>
#include <string>

#include "constants/constant.h"
#include "constants/job.h"
#include "constants/log_formula.h"

namespace {

// A constant with nothing but its names: the base's run methods.
struct bare_constant : qzr_Constant {
    std::string get_name() const override { return "bare"; }
    std::string get_algorithm_short_name(i32, u64) const override { return "none"; }
};

} // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    constants::constant_settings settings;
    settings.apply_decimal_digits(1000);
    if (what == "log0") {
        qz_LogFormula f;
        qz_LogFormula_generate(f, 0, nullptr, 1000);
    } else if (what == "unknown_id") {
        qz_make_constant(settings, 11, 0);
    } else if (what == "log_1") {
        qz_make_constant(settings, 5, 1);
    } else if (what == "log_2^31") {
        qz_make_constant(settings, 5, 2147483648);
    } else if (what == "log_precision_2^31") {
        qzr_Constant_Log log(2, 100);
        log.n = 2147483648;
        log.set_precision(200);
    } else if (what == "swap_run") {
        qz_job job;
        bare_constant().run_S(0, &job);
    } else {
        std::printf("unknown scenario\n");
        return 2;
    }
    std::printf("\nreturned normally\n");
    return 0;
}
