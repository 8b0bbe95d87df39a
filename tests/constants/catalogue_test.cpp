// The constant catalogue: every ID's names, colour, algorithm texts and
// validity answers as one table; the factory's effect on the settings; the
// Brent-McMillan parameter and its check; the Log(n) constant's formulas as
// texts; and the fatal stops, in a real process.
#include <gtest/gtest.h>

#include <string>

#include "common/capture_console.h"
#include "common/run_process.h"
#include "constants/constant.h"

namespace {

// The three texts that each algorithm index answers, checked for exact equality by expect_texts.
struct texts {
    const char* short_name;
    const char* name;
    const char* description;
};

// One row per ID and parameter. `count` is the number of algorithms: the validity loop accepts an
// index only below it, and it decides whether index 2 must answer empty texts or repeat alg0.
struct catalogue_case {
    i32 id;
    i64 param;
    const char* name;
    const char* full_name;
    char colour;
    u32 count;
    texts alg0, alg1; // alg1 of a one-algorithm class: the same as alg0
};

// Shared by the one-algorithm rows Sqrt and Golden Ratio, whose index 1 repeats index 0.
const texts newton = {"Newton", "Newton's Method", "1st order Newton's Method"};
const texts taylor = {"Taylor", "Taylor Series", "Taylor Series of ArcCoth(x)"};

// Rows 9 and 10 show how n follows k: k = 10 gives n = 2^10 for the plain formula and 2^9 for the
// refined one. A parameter of (1 << 32) + 20 keeps only 20, so n = 2^20 and 2^19.
const catalogue_case catalogue[] = {
    {0, 10, "Sqrt(10)", "Sqrt(10)", 'P', 1, newton, newton},
    // The parameter is stored signed and read unsigned.
    {0, -1, "Sqrt(18446744073709551615)", "Sqrt(18446744073709551615)", 'P', 1, newton, newton},
    {1, 77, "Golden Ratio", "Golden Ratio", 'P', 1, newton, newton},
    {2,
     0,
     "e",
     "e",
     'G',
     2,
     {"exp(1)", "Taylor Series of exp(1)", "Taylor Series of exp(1)"},
     {"exp(-1)", "Taylor Series of exp(-1)", "Taylor Series of exp(-1)   (same speed)"}},
    {3,
     0,
     "Pi",
     "Pi",
     'G',
     2,
     {"Chudnovsky", "Chudnovsky Formula", "Chudnovsky Formula      (fastest)\n"},
     {"Ramanujan", "Ramanujan's Formula", "Ramanujan's Formula     (~40% slower)\n"}},
    {4, 4294967295, "ArcCoth(4294967295)", "ArcCoth(4294967295)", 'G', 1, taylor, taylor},
    {6,
     0,
     "Zeta(3)",
     "Zeta(3) - Apery's Constant",
     'G',
     2,
     {"Amdeberhan-Zeiberger 2", "Amdeberhan-Zeiberger Formula 2",
      "Amdeberhan-Zeiberger Formula 2      (fastest)"},
     {"Amdeberhan-Zeiberger 1", "Amdeberhan-Zeiberger Formula 1",
      "Amdeberhan-Zeiberger Formula 1      (slightly slower)"}},
    {7,
     0,
     "Lemniscate",
     "Lemniscate",
     'G',
     2,
     {"Gauss", "Gauss formula",
      "Gauss Formula       (fastest)\n\n"
      "            Lemniscate = 8 * ArcSinlemn(1/2) + 4 * ArcSinLemn(7/23)\n"},
     {"Sebah", "Sebah's formula",
      "Sebah's Formula     (20% slower)\n\n"
      "            Lemniscate = 8 * ArcSinlemn(2/3) - 4 * ArcSinLemn(7/137)\n"}},
    {8,
     0,
     "Catalan",
     "Catalan's Constant",
     'B',
     2,
     {"Lupas", "Lupas Formula", "Lupas Formula       (fastest)"},
     {"Huvent", "Huvent's Formula", "Huvent's Formula    (20% slower)"}},
    // 1000 digits: p = 53 words, so ID 9 derives k = 10 (2^10 >= 53 * 16 ln 2 + 10).
    {9,
     0,
     "Euler's Constant",
     "Euler-Mascheroni Constant",
     'B',
     2,
     {"Brent-McMillan (Refined)", "Brent-McMillan with Refinement ( n = 2^9 )",
      "Brent-McMillan with Refinement ( n = 2^9 )"},
     {"Brent-McMillan", "Brent-McMillan ( n = 2^10 )", "Brent-McMillan ( n = 2^10 )"}},
    // The parameter's low 32 bits are k.
    {10,
     (1ll << 32) + 20,
     "Euler's Constant",
     "Euler-Mascheroni Constant (parameter override)",
     'B',
     2,
     {"Brent-McMillan (Refined)", "Brent-McMillan with Refinement ( n = 2^19 )",
      "Brent-McMillan with Refinement ( n = 2^19 )"},
     {"Brent-McMillan", "Brent-McMillan ( n = 2^20 )", "Brent-McMillan ( n = 2^20 )"}},
};

// Settings of 1000 digits (p = 53 words) holding the constant.
struct settings_for : constants::constant_settings {
    // The digits are set first, so the constant is made for a precision already in the settings.
    // At 1000 digits that is p = 53 words, which is where ID 9 gets k = 10.
    settings_for(i32 id, i64 param) {
        apply_decimal_digits(1000);
        qz_make_constant(*this, id, param);
    }
};

// Each getter is asked at the same index and word count; the message names the index because the
// helper runs for 0, 1 and 2.
void expect_texts(const qzr_Constant& c, i32 alg, u64 words, const texts& want) {
    EXPECT_EQ(c.get_algorithm_short_name(alg, words), want.short_name) << "alg " << alg;
    EXPECT_EQ(c.get_algorithm_name(alg, words), want.name) << "alg " << alg;
    EXPECT_EQ(c.get_algorithm_description(alg, words), want.description) << "alg " << alg;
}

// Every row, whatever its ID, must report the same digit limit, 90000000000050, the one the
// factory cuts to below.
TEST(Catalogue, NamesColoursAlgorithmTextsAndValidity) {
    for (const catalogue_case& k : catalogue) {
        SCOPED_TRACE(k.name + std::string(" (ID ") + std::to_string(k.id) + ")");
        settings_for s(k.id, k.param);
        const qzr_Constant& c = *s.constant;
        EXPECT_EQ(s.constant_id, k.id);
        EXPECT_EQ(s.param, k.param);
        EXPECT_EQ(c.get_name(), k.name);
        EXPECT_EQ(c.get_full_name(), k.full_name);
        EXPECT_EQ(c.get_colour(), k.colour);
        EXPECT_EQ(c.count, k.count);
        EXPECT_EQ(c.get_max_digits(), 90000000000050u);
        expect_texts(c, 0, s.p, k.alg0);
        expect_texts(c, 1, s.p, k.alg1);
        // Beyond the last algorithm: two-algorithm classes answer the empty
        // text, one-algorithm classes ignore the index.
        expect_texts(c, 2, s.p, k.count == 2 ? texts{"", "", ""} : k.alg0);
        // words = 0 asks only whether the index is valid (a signed compare),
        // for RAM and swap mode alike.
        for (i32 alg : {-1, 0, 1, 2}) {
            // With count 2, indices -1, 0 and 1 count as valid and 2 does not. With count 1, -1
            // and 0 are valid. The cast keeps -1 negative rather than wrapping it to a huge
            // unsigned value.
            const bool valid = alg < static_cast<i64>(k.count);
            EXPECT_EQ(c.get_memory_B(alg, 0, 0, 1, nullptr), valid) << "alg " << alg;
            EXPECT_EQ(c.get_memory_S(alg, 0, 0, 0, 0, 1, nullptr, nullptr), valid) << "alg " << alg;
        }
    }
}

// ID 5 with parameter 2 builds Log(2). Its two algorithms are the primary and secondary
// Machin-like formulas.
TEST(Catalogue, LogNamesItsFormulasAndTheirCost) {
    settings_for s(5, 2);
    const auto& log = dynamic_cast<const qzr_Constant_Log&>(*s.constant);
    EXPECT_EQ(log.get_name(), "Log(2)");
    EXPECT_EQ(log.get_colour(), 'G');
    EXPECT_EQ(log.get_algorithm_short_name(0, s.p), "Machin 1");
    EXPECT_EQ(log.get_algorithm_short_name(1, s.p), "Machin 2");
    // ln 2 = 18 ArcCoth(26) - 2 ArcCoth(4801) + 8 ArcCoth(8749).
    EXPECT_EQ(log.get_algorithm_name(0, s.p), "Primary Machin-like Formula (3 terms)");
    // Only the text up to "Cost = " is fixed; the cost after it depends on the precision, so the
    // check compares the prefix and then the ending.
    const std::string lines = "Log[2] = \n"
                              "                    + 18 * ArcCoth[26]\n"
                              "                    - 2 * ArcCoth[4801]\n"
                              "                    + 8 * ArcCoth[8749]\n"
                              "\n        Cost = ";
    const std::string small = log.get_algorithm_description(0, s.p);
    EXPECT_EQ(small.substr(0, lines.size()), lines);
    EXPECT_EQ(small.substr(small.size() - 2), "\n\n");
    // The cost follows the precision asked for.
    EXPECT_NE(log.get_algorithm_description(0, 1000000), small);
    // The secondary formula: its own term count, and none of the primary's
    // terms.
    EXPECT_EQ(log.get_algorithm_name(1, s.p),
              "Secondary Machin-like Formula (" + std::to_string(log.secondary.count) + " terms)");
    // The count must be nonzero, or the overlap loop below would check nothing.
    EXPECT_GT(log.secondary.count, 0u);
    // No (key, value) pair may appear in both formulas. Each secondary term is compared with each
    // primary term.
    for (u64 i = 0; i < log.secondary.count; ++i)
        for (u64 j = 0; j < log.primary.count; ++j)
            EXPECT_FALSE(log.secondary.terms[i].key == log.primary.terms[j].key &&
                         log.secondary.terms[i].value == log.primary.terms[j].value);
    // Indices out of range on either side answer the empty text here, unlike the validity check
    // above, which accepts -1.
    EXPECT_EQ(log.get_algorithm_name(2, s.p), "");
    EXPECT_EQ(log.get_algorithm_description(-1, s.p), "");
}

// The Log constant builds its formulas again whenever the precision changes
// (its argument is changed behind its back here, so that the new formulas
// show that they were built anew).
TEST(Catalogue, LogFormulasFollowThePrecision) {
    settings_for s(5, 2);
    // The argument is changed after the constant was built for 2. Descriptions that match formulas
    // for 1000003 can therefore only come from a rebuild at the new precision.
    auto& log = dynamic_cast<qzr_Constant_Log&>(*s.constant);
    log.n = 1000003;
    for (u64 digits : {1000ull, 1000000000ull}) {
        s.apply_decimal_digits(digits);
        qz_LogFormula primary, secondary;
        // The expected pair is made independently, with the same argument and the precision in
        // nats, p words times nats_per_word.
        qz_LogFormula_generate_pair(primary, secondary, 1000003,
                                    static_cast<double>(s.p) * constants::nats_per_word);
        EXPECT_EQ(log.get_algorithm_description(0, s.p),
                  qz_LogFormula_to_text(1000003, primary, s.p));
        EXPECT_EQ(log.get_algorithm_description(1, s.p),
                  qz_LogFormula_to_text(1000003, secondary, s.p));
        // Both rebuilt formulas must verify with the result 0 against 1000003.
        EXPECT_EQ(qz_LogFormula_verify(log.primary, 1000003), 0);
        EXPECT_EQ(qz_LogFormula_verify(log.secondary, 1000003), 0);
    }
}

// `alg_after` is the index the settings must hold once the constant is switched from `from_id` to
// `to_id`.
struct switch_case {
    const char* what;
    i32 from_id, from_alg, to_id;
    i32 alg_after;
};

TEST(Factory, KeepsAnAlgorithmIndexOnlyWhenTheNewConstantHasIt) {
    // Pi's index 1 falls to 0 on ArcCoth, which has one algorithm, and stays 1 on Zeta(3), which
    // has two. Index 0 stays 0 everywhere.
    const switch_case cases[] = {
        {"Pi 1 to ArcCoth", 3, 1, 4, 0},     {"Pi 1 to Zeta(3)", 3, 1, 6, 1},
        {"Catalan 1 to Sqrt", 8, 1, 0, 0},   {"e 1 to Euler", 2, 1, 9, 1},
        {"Lemniscate 0 to Log", 7, 0, 5, 0},
    };
    for (const switch_case& k : cases) {
        settings_for s(k.from_id, 2);
        // The index and mode are set before the switch, so the check sees what the factory keeps
        // of them.
        s.algorithm = k.from_alg;
        s.mode = 1;
        qz_make_constant(s, k.to_id, 3);
        EXPECT_EQ(s.algorithm, k.alg_after) << k.what;
        EXPECT_EQ(s.constant_id, k.to_id) << k.what;
        // Every algorithm has a swap mode: the mode stays.
        EXPECT_EQ(s.mode, 1) << k.what;
    }
}

TEST(Factory, CutsTheDigitsToTheConstantsLimit) {
    constants::constant_settings s;
    // One digit above the limit.
    s.apply_decimal_digits(90000000000051);
    qz_make_constant(s, 3, 0);
    EXPECT_EQ(s.dec, 90000000000050u);
    EXPECT_EQ(s.hex, 74743382135008u); // floor(dec log 10 / log 16) + 1
    // As a check on the arithmetic, 74743382135008 / 16 = 4671461383438, two words below p.
    EXPECT_EQ(s.p, 4671461383440u);

    // A request exactly at the limit stays as it is, here for e, so the limit is inclusive.
    s.apply_decimal_digits(90000000000050);
    qz_make_constant(s, 2, 0);
    EXPECT_EQ(s.dec, 90000000000050u);
}

TEST(EulerGamma, DerivesKFromThePrecision) {
    const struct {
        u64 words;
        u32 k;
    } cases[] = {{0, 4}, {1, 5}, {3, 6}, {53, 10}, {1000000, 24}};
    for (auto c : cases) {
        EXPECT_EQ(constants::euler_gamma_k(c.words), c.k) << c.words << " words";
        // The constructor must derive the same k as the free function, and set_precision must
        // derive it again for the new word count.
        qzr_Constant_EulerGamma g(c.words);
        EXPECT_EQ(g.k, c.k);
        g.set_precision(c.words + 1000000);
        EXPECT_EQ(g.k, constants::euler_gamma_k(c.words + 1000000));
    }
}

TEST(EulerGamma, ParameterCheckWarnsOnlyWhenTooSmall) {
    {
        capture_console console(L"\n");
        // k = 10 at 100 words is the case that must warn. The warning shows both a target and a
        // limit.
        qzr_BrentMcMillan_check_parameter(10, 100); // 4436.14 > 4096
        const std::string text = console.text();
        EXPECT_NE(text.find("Warning:\nThe current parameter is too small to meet the target "
                            "precision.\nTarget: 1,926\nLimit : 1,778\n\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Press ENTER to continue . . ."), std::string::npos);
    }
    // Larger k at the same 100 words must print nothing at all.
    for (u32 k : {11u, 30u}) {
        capture_console console;
        qzr_BrentMcMillan_check_parameter(k, 100);
        EXPECT_EQ(console.text(), "") << "k = " << k;
    }
    // The k that ID 9 derives never warns.
    for (u64 words : {5ull, 1000ull, 123456789ull}) {
        capture_console console;
        qzr_BrentMcMillan_check_parameter(constants::euler_gamma_k(words), words);
        EXPECT_EQ(console.text(), "") << words << " words";
    }
}

TEST(Catalogue, FatalStops) {
    // Three of the stops come from the Log constant: a parameter of 1, one of 2^31, and a
    // precision of 2^31. Each stop runs in the probe process, so ending it does not end the test.
    const fatal_stop_case cases[] = {
        {"unknown_id", "Unknown Constant ID"},
        {"log_1", "Parameter out of range"},
        {"log_2^31", "Parameter out of range"},
        {"log_precision_2^31", "Parameter out of range"},
        {"swap_run", "qzr_Constant::run_S() - Function not implemented"},
    };
    expect_fatal_stops("tests/constants/constants_probe", cases);
}

} // namespace
