// The committed reference digit files: each one whole and in the layout of
// the program's text digit files. Their first 50 digits are compared with
// values worked out apart from the files (Python's decimal module for the
// roots, logarithms and e; mpmath at 80 digits for the others).
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/reference_digits.h"

namespace {

// One reference file: its name as passed to load, the exact count of fraction digits it must hold,
// and a prefix it must begin with.
struct reference_case {
    const char* name;
    u64 digits;
    const char* first; // leading digits, worked out independently
};

const reference_case cases[] = {
    {"pi", 1000000, "3.14159265358979323846264338327950288419716939937510"},
    {"e", 1000000, "2.71828182845904523536028747135266249775724709369995"},
    {"pi_hex", 100000, "3.243f6a8885a308d313198a2e03707344a4093822299f31d008"},
    {"e_hex", 100000, "2.b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a7"},
    {"golden_ratio", 100000, "1.61803398874989484820458683436563811772030917980576"},
    {"sqrt_2", 100000, "1.41421356237309504880168872420969807856967187537694"},
    {"sqrt_3", 100000, "1.73205080756887729352744634150587236694280525381038"},
    {"sqrt_10", 100000, "3.16227766016837933199889354443271853371955513932521"},
    {"sqrt_1000001", 100000, "1000.00049999987500006249996093752734372949220361"},
    {"log_2", 100000, "0.69314718055994530941723212145817656807550013436025"},
    {"log_3", 100000, "1.09861228866810969139524523692252570464749055782274"},
    {"log_10", 100000, "2.30258509299404568401799145468436420760110148862877"},
    {"log_2147483647", 100000, "21.4875625968926433045180362901087651016385741045"},
    {"arccoth_2", 100000, "0.54930614433405484569762261846126285232374527891137"},
    {"arccoth_3", 100000, "0.34657359027997265470861606072908828403775006718012"},
    {"arccoth_7", 100000, "0.14384103622589046371960950299691371575175485544888"},
    {"arccoth_1000", 100000, "0.00100000033333353333347619058730167821075513382180"},
    {"zeta3", 100000, "1.20205690315959428539973816151144999076498629234049"},
    {"lemniscate", 100000, "5.24411510858423962092967917978223882736550990286324"},
    {"catalan", 100000, "0.91596559417721901505460351493238411077414937428167"},
    {"euler_mascheroni", 100000, "0.57721566490153286060651209008240243104215933593992"},
};

TEST(ReferenceDigits, FilesAreWholeAndBeginWithThePublishedDigits) {
    for (const reference_case& c : cases) {
        // Names the file in every failure reported during this pass of the loop.
        SCOPED_TRACE(c.name);
        const std::string& text = reference_digits::load(c.name);
        EXPECT_EQ(reference_digits::available(c.name), c.digits);
        const u64 point = text.find('.');
        // Names containing "_hex" hold lowercase hexadecimal digits, and all others hold decimal
        // digits.
        const std::string digits = std::string(c.name).find("_hex") != std::string::npos
                                       ? "0123456789abcdef"
                                       : "0123456789";
        // Nothing after the point falls outside the digit set, which also rules out a trailing
        // line break or a second '.'.
        EXPECT_EQ(text.find_first_not_of(digits, point + 1), std::string::npos);
        // Only digits come before the point, so the first non-digit is the point itself.
        EXPECT_EQ(text.find_first_not_of(digits), point);
        // With zero fraction digits the prefix still keeps the '.'.
        EXPECT_EQ(reference_digits::prefix(c.name, 0), text.substr(0, point + 1));
        const std::string first = c.first;
        // The digit count comes from the expected string, so integer parts of any length work:
        // pi's string has 52 characters with the point at 1, so 50 digits are requested.
        EXPECT_EQ(reference_digits::prefix(c.name, first.size() - point - 1), first);
    }
    // The millionth decimals of Pi end in these ten digits.
    const std::string& pi = reference_digits::load("pi");
    // Taken from the cached text's end, so this also fails if anything follows the digits.
    EXPECT_EQ(pi.substr(pi.size() - 10), "5779458151");
}

TEST(ReferenceDigits, AskingBeyondAFileOrForAMissingOneThrows) {
    // zeta3 holds 100,000 fraction digits, so asking for one more is refused.
    EXPECT_THROW(reference_digits::prefix("zeta3", 100001), std::runtime_error);
    // A missing file throws from load itself, before anything is added to the cache.
    EXPECT_THROW(reference_digits::load("no_such_constant"), std::runtime_error);
}

} // namespace
