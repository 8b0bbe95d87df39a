// Checks shared by the formula-generator tests.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "common/capture_console.h"
#include "constants/log_formula.h"
#include "log_identity.h"

namespace formula_checks {

using log_identity::terms;

inline terms terms_of(const qz_LogFormula& f) {
    terms t;
    for (u64 i = 0; i < f.count; i++)
        t.push_back({f.terms[i].key, f.terms[i].value});
    return t;
}

inline std::string show(const qz_LogFormula& f) {
    std::string s;
    for (u64 i = 0; i < f.count; i++)
        s += std::to_string(f.terms[i].key) + ":" + std::to_string(f.terms[i].value) + " ";
    return s;
}

// Everything a generated pair must satisfy: both exact (by GMP and by the
// generator's own check), at most 16 terms, sorted, no zero coefficient, and
// no term (argument and coefficient) of the primary repeated in the secondary.
inline void expect_sound_pair(u64 n, double D) {
    SCOPED_TRACE(testing::Message() << "n = " << n << ", D = " << D);
    qz_LogFormula primary, secondary;
    capture_console console;
    ASSERT_EQ(qz_LogFormula_generate_pair(primary, secondary, n, D), nullptr) << console.text();
    for (const qz_LogFormula* f : {&primary, &secondary}) {
        SCOPED_TRACE(show(*f));
        EXPECT_GE(f->count, 1u);
        EXPECT_LE(f->count, 16u);
        for (u64 i = 0; i < f->count; i++) {
            EXPECT_NE(f->terms[i].value, 0);
            EXPECT_GE(f->terms[i].key, 2u);
            EXPECT_LE(f->terms[i].key, 4294967295u);
            if (i > 0) {
                EXPECT_LT(f->terms[i - 1].key, f->terms[i].key);
            }
        }
        EXPECT_TRUE(log_identity::is_log_of(terms_of(*f), n));
        EXPECT_EQ(qz_LogFormula_verify(*f, n), 0);
    }
    for (u64 i = 0; i < primary.count; i++)
        for (u64 j = 0; j < secondary.count; j++)
            EXPECT_FALSE(primary.terms[i].key == secondary.terms[j].key &&
                         primary.terms[i].value == secondary.terms[j].value)
                << "repeated term " << primary.terms[i].value << "*ArcCoth[" << primary.terms[i].key
                << "]\n primary " << show(primary) << "\n secondary " << show(secondary);
}

} // namespace formula_checks
