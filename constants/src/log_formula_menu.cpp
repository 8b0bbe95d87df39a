// The Advanced Options screen "Log(n) Formula Generator".
#include <cstdint>

#include "constants/log_formula.h"
#include "support/console.h"
#include "support/fatal.h"

void qz_LogFormula_generator_menu() {
    qm_color_purple(true);
    qm_print("Log(n) Formula Generator\n\n");
    qm_color_default();

    qm_print("\nLog(n)\n");
    // n is read in the range 2 to 2^31 - 1.
    const u64 n = qm_read_int(L"n = ", 2, 2147483647);
    qm_print("\nDecimal Digits\n");
    const u64 dec = qm_read_int(L"dec = ", 1, UINT64_MAX);
    qm_print("\n\n");

    const double digits = static_cast<double>(dec);
    qz_LogFormula primary, secondary;
    // On failure the pair generator returns the error text; null means both formulas were derived
    // and verified. Any error is fatal here.
    if (const char* error = qz_LogFormula_generate_pair(primary, secondary, n,
                                                        digits * constants::log_units_per_digit)) {
        qm_color_yellow(true);
        qm_print("Error: ");
        qm_print(error);
        qm_print("\n\n");
        qm_color_default();
        qm_fatal("Please report this as a bug.");
    }

    // Digits to 64-bit words: 1 / 19.265919722494796 digits per word.
    const u64 words = static_cast<u64>(digits * 0.051905126482615034);
    qm_print("\n\n");
    qm_print("Primary Formula:\n\n");
    qm_color_cyan(true);
    qm_print("        ");
    // Both formulas are printed with the same word count.
    qm_print(qz_LogFormula_to_text(n, primary, words));
    qm_color_default();
    qm_print("Secondary Formula:\n\n");
    qm_color_cyan(true);
    qm_print("        ");
    qm_print(qz_LogFormula_to_text(n, secondary, words));
    qm_color_default();
}
