// Contracts of kernels and engine entries, checked in debug builds.
//
// QM_ASSERT(cond) states what a routine's header comment promises about its
// arguments (sizes, ranges, aliasing). It costs nothing under NDEBUG (the
// release build); the Debug and sanitizer builds check it and stop with the
// failed condition, its file and line. QM_OVERLAP(a, na, b, nb) tells whether
// the word ranges {a, na} and {b, nb} share a word; QM_ALIGNED(p, bytes)
// whether p is a multiple of `bytes`.
//
//     QM_ASSERT(n >= 1);
//     QM_ASSERT(!QM_OVERLAP(out, na + nb, a, na));
#pragma once
#include "support/types.h"

[[noreturn]] void qm_contract_fail(const char* condition, const char* file, int line);

#ifdef NDEBUG
#define QM_ASSERT(cond) ((void)0)
#else
#define QM_ASSERT(cond) ((cond) ? (void)0 : qm_contract_fail(#cond, __FILE__, __LINE__))
#endif

// True when p is a multiple of `bytes` (a power of two) from address 0.
constexpr bool QM_ALIGNED(const void* p, u64 bytes) {
    return (reinterpret_cast<std::uintptr_t>(p) & (bytes - 1)) == 0;
}

// True when the element ranges [a, a + na) and [b, b + nb) share a byte (an
// empty range shares none). Compares addresses as integers, which is defined
// for unrelated pointers.
template <class T, class U> constexpr bool QM_OVERLAP(const T* a, u64 na, const U* b, u64 nb) {
    auto pa = reinterpret_cast<std::uintptr_t>(a), pb = reinterpret_cast<std::uintptr_t>(b);
    return na != 0 && nb != 0 && pa < pb + nb * sizeof(U) && pb < pa + na * sizeof(T);
}
