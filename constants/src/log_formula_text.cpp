// The printed form of a Log(n) formula, shared by the generator screen and
// the Log constant's algorithm description.
#include <cstdio>

#include "constants/log_formula.h"

std::string qz_LogFormula_to_text(u64 n, const qz_LogFormula& formula, u64 words) {
    char buf[64];
    std::string text = "Log[";
    std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(n));
    text += buf;
    text += "] = \n";
    for (u64 i = 0; i < formula.count; i++) {
        const i64 c = formula.terms[i].value;
        // The magnitude as unsigned, so that the most negative value prints too.
        const u64 magnitude = c < 0 ? 0 - static_cast<u64>(c) : static_cast<u64>(c);
        std::snprintf(buf, sizeof buf, "%s%lu", c < 0 ? "- " : "+ ",
                      static_cast<unsigned long>(magnitude));
        text += "                    ";
        text += buf;
        std::snprintf(buf, sizeof buf, " * ArcCoth[%lu]\n",
                      static_cast<unsigned long>(formula.terms[i].key));
        text += buf;
    }
    const double D = static_cast<double>(words) * constants::log_units_per_word;
    std::snprintf(buf, sizeof buf, "%0.3f", constants::log_formula_cost(formula, D));
    text += "\n        Cost = ";
    text += buf;
    text += "\n\n";
    return text;
}
