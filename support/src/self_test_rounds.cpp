// The console lines of the timed component self-tests.
#include "support/self_test_rounds.h"

#include "support/clock.h"
#include "support/console.h"

// Prints the label, then the failure text in red, then resets the colour so that later console
// output is not tinted.
void qm_self_test_no_memory(const char* label) {
    qm_print(label);
    qm_color_red(true);
    qm_print("Insufficient memory to run this test.\n");
    qm_color_default();
}

// Unlike the outcome line, this line ends without a newline; the iteration count is printed
// grouped, and each colour is reset after use.
void qm_self_test_progress(const char* label, u64 iteration, f64 elapsed) {
    qm_print(label);
    qm_color_green(true);
    qm_print_u64_grouped(iteration, 0);
    qm_color_default();
    qm_print("  Elapsed Time: ");
    qm_color_cyan(true);
    qm_print_seconds(elapsed);
    qm_color_default();
}

// The pass or fail word decides the colour, and the final reset comes after the newline.
void qm_self_test_outcome(const char* label, bool passed, f64 seconds) {
    qm_print(label);
    if (passed) {
        qm_color_green(true);
        qm_print("Passed");
    } else {
        qm_color_red(true);
        qm_print("Failed");
    }
    qm_color_default();
    qm_print("  Test Time: ");
    qm_color_cyan(true);
    qm_print_seconds(seconds);
    qm_print("\n");
    qm_color_default();
}
