// The Pi benchmark: Pi in RAM by the Chudnovsky formula to one of a fixed
// set of sizes, judged by the last ten decimal digits known for that size.
#pragma once
#include "support/types.h"

// One row of a size table; the last ten digits are the number they form,
// so leading zeros are dropped (0187751592 is 187,751,592).
struct qzr_benchmark_size {
    u64 digits;
    u64 last_ten;
};

// The fifteen standard sizes, options 1 to 15, then a row of 0 digits.
extern const qzr_benchmark_size qzr_benchmark_standard_sizes[16];
// The powers of two: entry k holds 2^k digits for k = 20..37; entry 38 is
// the end marker (all ones); entries below 20 are unused.
extern const qzr_benchmark_size qzr_benchmark_pow2_sizes[39];

// The menus, then one run. False when the run's digits were wrong or a
// multiplication error had to be corrected (the benchmark failed).
bool qzr_benchmark_pi_menu();
// One benchmark computation and its verdict; true when it succeeded.
bool qzr_benchmark_pi_run(u64 digits, u64 threads, u64 expected);

namespace app {

// The number formed by the last ten characters of a last-digits text; 0
// when it holds fewer than ten.
u64 last_ten_digits(const char* last_digits);

} // namespace app
