// The constants: one class per constant, each the single place that knows
// its names, its algorithms and their texts, the memory and disk each
// algorithm needs at a given precision, and how to run the computation.
//
// The settings record owns one constant object and reaches it only through
// the virtual operations of qzr_Constant; the factory qz_make_constant
// replaces it when the user picks another constant or a checkpoint is
// resumed. Constant IDs (settings, menus, checkpoint file):
//
//   ID  class                        base                        algs colour
//    0  qzr_Constant_Sqrt            qzr_Constant                 1    'P'
//    1  qzr_Constant_GoldenRatio     qzr_Constant_Sqrt            1    'P'
//    2  qzr_Constant_E               qzr_Constant                 2    'G'
//    3  qzr_Constant_Pi              qzr_Constant                 2    'G'
//    4  qzr_Constant_ArcCoth         qzr_Constant                 1    'G'
//    5  qzr_Constant_Log             qzr_Constant                 2    'G'
//    6  qzr_Constant_Zeta3           qzr_Constant                 2    'G'
//    7  qzr_Constant_Lemniscate      qzr_Constant                 2    'G'
//    8  qzr_Constant_Catalan         qzr_Constant                 2    'B'
//    9  qzr_Constant_EulerGamma      qzr_Constant_BrentMcMillan   2    'B'
//   10  qzr_Constant_BrentMcMillan   qzr_Constant                 2    'B'
//
// "words" is the precision in 64-bit words; "alg" a signed algorithm index,
// valid when alg < count in a signed comparison. Texts are returned by value.
#pragma once
#include <memory>
#include <string>

#include "constants/log_formula.h"
#include "support/types.h"

struct qz_job;

class qzr_Constant {
  public:
    u32 count = 0; // algorithms; valid indices 0 .. count - 1

    virtual ~qzr_Constant() = default;

    // Largest decimal digit count the constant accepts.
    virtual u64 get_max_digits() const;
    // Colour letter of the console's colour-by-letter operation.
    virtual char get_colour() const;
    virtual std::string get_name() const = 0;
    virtual std::string get_full_name() const;
    // Used in output file names.
    virtual std::string get_algorithm_short_name(i32 alg, u64 words) const = 0;
    virtual std::string get_algorithm_name(i32 alg, u64 words) const;
    // The line of the algorithm menu.
    virtual std::string get_algorithm_description(i32 alg, u64 words) const;

    // Bytes of working memory of an in-memory run. words = 0 computes
    // nothing and answers whether alg is valid. The base answers false (with
    // a non-fatal error for words != 0).
    virtual bool get_memory_B(i32 alg, u64 words, u64 dec, u64 threads, u64* bytes) const;
    // Memory and disk of a swap-mode run with a memory cap and a minimum I/O
    // size; the memory figure starts from the cap. words = 0 answers whether
    // swap mode exists for alg.
    virtual bool get_memory_S(i32 alg, u64 words, u64 dec, u64 cap, u64 min_io, u64 threads,
                              u64* memory, u64* disk) const;

    // Computes the constant in memory and writes its digits. Base: the fatal
    // stop "qzr_Constant::run_B() - Function not implemented".
    virtual void run_B(i32 alg, qz_job* job);
    // The same in swap mode with checkpoints: the constant's swap-mode
    // driver, which a resumed run calls again to go on from its checkpoint.
    // Base: the fatal stop "qzr_Constant::run_S() - Function not implemented".
    virtual void run_S(i32 alg, qz_job* job);

    // Called whenever the settings' precision changes.
    virtual void set_precision(u64 words);

  protected:
    // True for words = 0 when alg is valid; the estimates' common entry.
    bool valid_algorithm(i32 alg) const { return static_cast<i64>(alg) < static_cast<i64>(count); }
};

// Sqrt(n), n from the job's parameter at run time.
class qzr_Constant_Sqrt : public qzr_Constant {
  public:
    u64 n = 0;

    explicit qzr_Constant_Sqrt(u64 n_);
    char get_colour() const override;
    std::string get_name() const override;
    std::string get_algorithm_short_name(i32 alg, u64 words) const override;
    std::string get_algorithm_name(i32 alg, u64 words) const override;
    std::string get_algorithm_description(i32 alg, u64 words) const override;
    bool get_memory_B(i32 alg, u64 words, u64 dec, u64 threads, u64* bytes) const override;
    bool get_memory_S(i32 alg, u64 words, u64 dec, u64 cap, u64 min_io, u64 threads, u64* memory,
                      u64* disk) const override;
    void run_B(i32 alg, qz_job* job) override;
    void run_S(i32 alg, qz_job* job) override;
};

// (1 + sqrt 5) / 2; n is always 0.
class qzr_Constant_GoldenRatio : public qzr_Constant_Sqrt {
  public:
    qzr_Constant_GoldenRatio();
    std::string get_name() const override;
    void run_B(i32 alg, qz_job* job) override;
    void run_S(i32 alg, qz_job* job) override;
};

// Classes with no field of their own, each overriding the same slots.
#define QZR_CONSTANT_SLOTS                                                                         \
    std::string get_name() const override;                                                         \
    std::string get_algorithm_short_name(i32 alg, u64 words) const override;                       \
    std::string get_algorithm_name(i32 alg, u64 words) const override;                             \
    std::string get_algorithm_description(i32 alg, u64 words) const override;                      \
    bool get_memory_B(i32 alg, u64 words, u64 dec, u64 threads, u64* bytes) const override;        \
    bool get_memory_S(i32 alg, u64 words, u64 dec, u64 cap, u64 min_io, u64 threads, u64* memory,  \
                      u64* disk) const override;                                                   \
    void run_B(i32 alg, qz_job* job) override;                                                     \
    void run_S(i32 alg, qz_job* job) override;

class qzr_Constant_E : public qzr_Constant {
  public:
    qzr_Constant_E();
    QZR_CONSTANT_SLOTS
};

class qzr_Constant_Pi : public qzr_Constant {
  public:
    qzr_Constant_Pi();
    QZR_CONSTANT_SLOTS
};

class qzr_Constant_ArcCoth : public qzr_Constant {
  public:
    u64 n = 0; // the argument, 2 .. 2^32 - 1

    explicit qzr_Constant_ArcCoth(u64 n_);
    QZR_CONSTANT_SLOTS
};

// Log(n) by a Machin-like formula: algorithm 0 the primary formula, 1 the
// secondary one, both rebuilt whenever the precision changes.
class qzr_Constant_Log : public qzr_Constant {
  public:
    u64 n = 0;
    qz_LogFormula primary;
    qz_LogFormula secondary;

    // Fatal stop "Parameter out of range" for n outside 2 .. 2^31 - 1.
    qzr_Constant_Log(u64 n_, u64 words);
    QZR_CONSTANT_SLOTS
    void set_precision(u64 words) override;

    const qz_LogFormula& formula(i32 alg) const { return alg == 1 ? secondary : primary; }
};

class qzr_Constant_Zeta3 : public qzr_Constant {
  public:
    qzr_Constant_Zeta3();
    QZR_CONSTANT_SLOTS
    std::string get_full_name() const override;
};

class qzr_Constant_Lemniscate : public qzr_Constant {
  public:
    qzr_Constant_Lemniscate();
    QZR_CONSTANT_SLOTS
};

class qzr_Constant_Catalan : public qzr_Constant {
  public:
    qzr_Constant_Catalan();
    QZR_CONSTANT_SLOTS
    char get_colour() const override;
    std::string get_full_name() const override;
};

#undef QZR_CONSTANT_SLOTS

// The Euler-Mascheroni constant by the Brent-McMillan method with n = 2^k
// (the refined algorithm 0 runs with n = 2^(k-1)); k given (ID 10).
class qzr_Constant_BrentMcMillan : public qzr_Constant {
  public:
    u32 k = 0;

    explicit qzr_Constant_BrentMcMillan(u32 k_);
    char get_colour() const override;
    std::string get_name() const override;
    std::string get_full_name() const override;
    std::string get_algorithm_short_name(i32 alg, u64 words) const override;
    std::string get_algorithm_name(i32 alg, u64 words) const override;
    bool get_memory_B(i32 alg, u64 words, u64 dec, u64 threads, u64* bytes) const override;
    bool get_memory_S(i32 alg, u64 words, u64 dec, u64 cap, u64 min_io, u64 threads, u64* memory,
                      u64* disk) const override;
    // Run the parameter check, then the refined driver with k - 1 or the
    // plain one with k.
    void run_B(i32 alg, qz_job* job) override;
    void run_S(i32 alg, qz_job* job) override;
};

// ID 9: k derived from the precision, so that 4 * 2^k always exceeds it.
class qzr_Constant_EulerGamma : public qzr_Constant_BrentMcMillan {
  public:
    explicit qzr_Constant_EulerGamma(u64 words);
    std::string get_full_name() const override;
    void set_precision(u64 words) override;
};

// Warns (and waits for ENTER) when 4 * 2^k is below the precision's target
// size; the computation goes on either way.
void qzr_BrentMcMillan_check_parameter(u32 k, u64 words);

namespace constants {

// The catalogue's size limit: 90,000,000,000,050 decimal digits.
inline constexpr u64 max_digits = 90000000000050ull;
// Target size of a precision in natural-log units (64 ln 2 per word).
inline constexpr double nats_per_word = 44.3614195558365;

// The Brent-McMillan k that the precision asks for: the smallest k >= 3
// with 2^k >= words 16 ln 2 + 10.
u32 euler_gamma_k(u64 words);

// What keeps an in-memory run from starting, or null: "Internal Error:
// Maximum Size Exceeded" when its estimate `bytes` (of get_memory_B) is all
// ones, because no multiplication algorithm takes a size the run needs, or
// when the radix conversion of `dec` digits or its check has no plan (the
// estimate cannot count that memory). The settings show the text where the
// memory figure would be and refuse to start the run.
const char* memory_estimate_error(u64 dec, u64 threads, u64 bytes);

// The fields of the settings record that the factory reads and writes, in
// the record's order: the settings record derives from it. It owns the
// constant object.
struct constant_settings {
    i32 constant_id = 3;
    std::unique_ptr<qzr_Constant> constant;
    i64 param = 2;
    i32 algorithm = 0;
    i32 mode = 0; // 0 RAM, 1 swap mode
    u64 p = 0;    // precision in words
    u64 dec = 0;  // decimal digits
    u64 hex = 0;  // hexadecimal digits, 0 = none

    virtual ~constant_settings() = default;
    // dec := digits; hex := floor(digits log 10 / log 16) + 1; p := hex / 16
    // + 2; then the constant's set_precision(p). No checks.
    virtual void apply_decimal_digits(u64 digits);
};

} // namespace constants

// Replaces the settings' constant by a new object for `id` with `param`
// (fatal stop "Unknown Constant ID" for id > 10), stores id and param, resets
// an algorithm index the new constant lacks to 0, cuts the decimal digits to
// its limit and leaves RAM mode when it has no swap mode for the algorithm.
void qz_make_constant(constants::constant_settings& settings, i32 id, i64 param);
