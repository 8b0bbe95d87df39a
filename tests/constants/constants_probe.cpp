// Runs one formula-generator scenario named by argv[1] in a real process, so
// that its fatal stops are tested with their texts and exit status. Prints
// "returned normally" when the scenario did not stop.
#include <cstdio>
#include <string>

#include "constants/log_formula.h"

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "log0") {
        qz_LogFormula f;
        qz_LogFormula_generate(f, 0, nullptr, 1000);
    } else {
        std::printf("unknown scenario\n");
        return 2;
    }
    std::printf("\nreturned normally\n");
    return 0;
}
