// The base of every constant: the defaults of its slots, and the unimplemented
// estimates and run methods a derived class must replace.
#include <algorithm>

#include "constants/constant.h"
#include "support/fatal.h"

u64 qzr_Constant::get_max_digits() const {
    return constants::max_digits;
}

char qzr_Constant::get_colour() const {
    return 'G';
}

std::string qzr_Constant::get_full_name() const {
    return get_name();
}

// The texts fall back in a chain: the description falls back to the algorithm name, which falls
// back to the short name. A class that defines only the short name gets it in all three.
std::string qzr_Constant::get_algorithm_name(i32 alg, u64 words) const {
    return get_algorithm_short_name(alg, words);
}

std::string qzr_Constant::get_algorithm_description(i32 alg, u64 words) const {
    return get_algorithm_name(alg, words);
}

// Zero words is the validity query, and the base answers false for every index; with words it also
// prints an error and leaves *bytes unwritten.
bool qzr_Constant::get_memory_B(i32, u64 words, u64, u64, u64*) const {
    if (words != 0) qm_print_error("qzr_Constant::get_memory_B() - Function not implemented");
    return false;
}

bool qzr_Constant::get_memory_S(i32, u64 words, u64, u64, u64, u64, u64*, u64*) const {
    if (words != 0) qm_print_error("qzr_Constant::get_memory_S() - Function not implemented");
    return false;
}

void qzr_Constant::run_B(i32, qz_job*) {
    qm_fatal("qzr_Constant::run_B() - Function not implemented");
}

void qzr_Constant::run_S(i32, qz_job*) {
    qm_fatal("qzr_Constant::run_S() - Function not implemented");
}

// Nothing here follows the precision; a class whose parameter is derived from it, such as
// qzr_Constant_EulerGamma, replaces this.
void qzr_Constant::set_precision(u64) {}
