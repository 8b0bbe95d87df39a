// Writes the reference digit files of tests/data/reference/ with MPFR.
//
//   g++ -O2 -o /tmp/gen_reference tests/data/reference/gen_reference.cpp -lmpfr -lgmp
//   /tmp/gen_reference tests/data/reference [name ...]
//
// Every file holds the integer part, a point and the fraction digits of one
// constant, truncated (never rounded), with no line break: the layout of the
// program's own text digit files. Each value is computed with 256 bits more
// than the digits need and printed with 24 guard digits, which are then
// dropped; a run of guard digits that is all 0s or all 9s (where truncation
// could go either way) stops the program instead of writing a doubtful file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gmp.h>
#include <mpfr.h>

namespace {

constexpr long guard_digits = 24;

enum class kind { pi, e, golden, sqrt_ui, log_ui, arccoth_ui, zeta3, lemniscate, catalan, euler };

struct constant {
    const char* file;
    kind what;
    unsigned long n; // radicand, logarithm or ArcCoth argument
    int base;        // 10 or 16
    long digits;     // fraction digits
};

const constant constants[] = {
    {"pi.txt", kind::pi, 0, 10, 1000000},
    {"e.txt", kind::e, 0, 10, 1000000},
    {"pi_hex.txt", kind::pi, 0, 16, 100000},
    {"e_hex.txt", kind::e, 0, 16, 100000},
    {"golden_ratio.txt", kind::golden, 0, 10, 100000},
    {"sqrt_2.txt", kind::sqrt_ui, 2, 10, 100000},
    {"sqrt_3.txt", kind::sqrt_ui, 3, 10, 100000},
    {"sqrt_10.txt", kind::sqrt_ui, 10, 10, 100000},
    {"sqrt_1000001.txt", kind::sqrt_ui, 1000001, 10, 100000},
    {"log_2.txt", kind::log_ui, 2, 10, 100000},
    {"log_3.txt", kind::log_ui, 3, 10, 100000},
    {"log_10.txt", kind::log_ui, 10, 10, 100000},
    {"log_2147483647.txt", kind::log_ui, 2147483647, 10, 100000},
    {"arccoth_2.txt", kind::arccoth_ui, 2, 10, 100000},
    {"arccoth_3.txt", kind::arccoth_ui, 3, 10, 100000},
    {"arccoth_7.txt", kind::arccoth_ui, 7, 10, 100000},
    {"arccoth_1000.txt", kind::arccoth_ui, 1000, 10, 100000},
    {"zeta3.txt", kind::zeta3, 0, 10, 100000},
    {"lemniscate.txt", kind::lemniscate, 0, 10, 100000},
    {"catalan.txt", kind::catalan, 0, 10, 100000},
    {"euler_mascheroni.txt", kind::euler, 0, 10, 100000},
};

void compute(mpfr_t r, const constant& c) {
    mpfr_prec_t p = mpfr_get_prec(r);
    mpfr_t t, u;
    mpfr_init2(t, p);
    mpfr_init2(u, p);
    switch (c.what) {
    case kind::pi:
        mpfr_const_pi(r, MPFR_RNDN);
        break;
    case kind::e:
        mpfr_set_ui(t, 1, MPFR_RNDN);
        mpfr_exp(r, t, MPFR_RNDN);
        break;
    case kind::golden: // (1 + sqrt(5)) / 2
        mpfr_sqrt_ui(t, 5, MPFR_RNDN);
        mpfr_add_ui(t, t, 1, MPFR_RNDN);
        mpfr_div_2ui(r, t, 1, MPFR_RNDN);
        break;
    case kind::sqrt_ui:
        mpfr_sqrt_ui(r, c.n, MPFR_RNDN);
        break;
    case kind::log_ui:
        mpfr_log_ui(r, c.n, MPFR_RNDN);
        break;
    case kind::arccoth_ui: // atanh(1/n)
        mpfr_set_ui(t, 1, MPFR_RNDN);
        mpfr_div_ui(t, t, c.n, MPFR_RNDN);
        mpfr_atanh(r, t, MPFR_RNDN);
        break;
    case kind::zeta3:
        mpfr_zeta_ui(r, 3, MPFR_RNDN);
        break;
    case kind::lemniscate: // 2 * varpi = 2 * pi / agm(1, sqrt(2))
        mpfr_sqrt_ui(t, 2, MPFR_RNDN);
        mpfr_set_ui(u, 1, MPFR_RNDN);
        mpfr_agm(t, u, t, MPFR_RNDN);
        mpfr_const_pi(u, MPFR_RNDN);
        mpfr_mul_2ui(u, u, 1, MPFR_RNDN);
        mpfr_div(r, u, t, MPFR_RNDN);
        break;
    case kind::catalan:
        mpfr_const_catalan(r, MPFR_RNDN);
        break;
    case kind::euler:
        mpfr_const_euler(r, MPFR_RNDN);
        break;
    }
    mpfr_clear(t);
    mpfr_clear(u);
}

// The digits of r in the constant's base: integer part, '.', exactly
// c.digits fraction digits, truncated.
std::string digits_of(mpfr_t r, const constant& c) {
    mpfr_t ip;
    mpfr_init2(ip, mpfr_get_prec(r));
    mpfr_trunc(ip, r);
    mpz_t z;
    mpz_init(z);
    mpfr_get_z(z, ip, MPFR_RNDZ);
    char* int_text = mpz_get_str(nullptr, c.base, z);
    std::string int_part = int_text;
    void (*free_fn)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &free_fn);
    free_fn(int_text, std::strlen(int_text) + 1);
    mpz_clear(z);
    mpfr_exp_t expo = 0;
    mpfr_sub(ip, r, ip, MPFR_RNDN); // exact: the fraction of r

    // Fraction f in [0, 1): print f * base^0 with digits + guard significant
    // digits after scaling so that leading zeros of the fraction are kept.
    mpfr_t scaled;
    mpfr_init2(scaled, mpfr_get_prec(r) + 64);
    mpfr_add_ui(scaled, ip, 1, MPFR_RNDN); // 1.fff...: keeps leading zeros
    size_t want = static_cast<size_t>(c.digits + guard_digits + 1);
    char* text = mpfr_get_str(nullptr, &expo, c.base, want, scaled, MPFR_RNDZ);
    if (expo != 1 || text[0] != '1') {
        std::fprintf(stderr, "%s: unexpected fraction form\n", c.file);
        std::exit(1);
    }
    std::string frac(text + 1, static_cast<size_t>(c.digits));
    std::string guard(text + 1 + c.digits, guard_digits);
    mpfr_free_str(text);
    mpfr_clear(scaled);
    mpfr_clear(ip);
    char hi = c.base == 16 ? 'f' : '9';
    if (guard.find_first_not_of('0') == std::string::npos ||
        guard.find_first_not_of(hi) == std::string::npos) {
        std::fprintf(stderr, "%s: guard digits %s leave the truncation in doubt\n", c.file,
                     guard.c_str());
        std::exit(1);
    }
    return int_part + "." + frac;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output_dir [file ...]\n", argv[0]);
        return 2;
    }
    for (const constant& c : constants) {
        bool chosen = argc == 2;
        for (int i = 2; i < argc; ++i)
            chosen |= std::strcmp(argv[i], c.file) == 0;
        if (!chosen) continue;
        double bits_per_digit = c.base == 16 ? 4.0 : 3.3219280948873623;
        mpfr_t r;
        mpfr_init2(r, static_cast<mpfr_prec_t>(c.digits * bits_per_digit) + 256);
        compute(r, c);
        std::string out = digits_of(r, c);
        mpfr_clear(r);
        std::string path = std::string(argv[1]) + "/" + c.file;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", c.file, out.size());
        std::fflush(stdout);
    }
    return 0;
}
