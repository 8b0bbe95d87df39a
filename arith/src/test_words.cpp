// Test words: a cubic polynomial in the word index modulo 2^64, cheap to
// generate at any index, so each part of a long test operand can be filled
// independently (and in parallel) of the rest.
#include "arith/test_words.h"
#include "support/thread.h"

namespace {
constexpr u64 index_offset = 0x282C8833B79;  // 2760733047673
constexpr u64 cube_factor = 0x282C82B9175;   // 2760727302517
constexpr u64 constant_term = 0x282C857661B; // 2760730175003
} // namespace

u64 qm_rand_word64(u64 i) {
    u64 x = i + index_offset;
    return x * x * x * cube_factor + constant_term;
}

u32 qm_rand_word32(u64 i) {
    return (u32)qm_rand_word64(i);
}

void qm_rand_fill32(u32* array, u64 count, u64 start) {
    for (u64 k = 0; k < count; k++)
        array[k] = qm_rand_word32(start + k);
}

void qm_rand_fill64(u64* array, u64 count, u64 start) {
    for (u64 k = 0; k < count; k++)
        array[k] = qm_rand_word64(start + k);
}

u64 qm_rand_fill32_task(qm_thread* t) {
    auto* p = static_cast<qm_rand_fill32_params*>(t->param);
    qm_rand_fill32(p->array, p->count, p->start);
    t->finished = 1;
    return 0;
}

u64 qm_rand_fill64_task(qm_thread* t) {
    auto* p = static_cast<qm_rand_fill64_params*>(t->param);
    qm_rand_fill64(p->array, p->count, p->start);
    t->finished = 1;
    return 0;
}
