// Aligned blocks straight from malloc, without guard words. The word right
// below the returned address holds malloc's pointer for the release.
#include "support/heap.h"

#include <cstdlib>

#include "support/fatal.h"

namespace {
constexpr u64 max_alignment = 128;
}

void* qm_aligned_malloc(u64 bytes, u64 align) {
    if (align > max_alignment) qm_invalid_parameters_fail();
    if (align < 8) align = 8;
    if (bytes > UINT64_MAX - align - 8) return nullptr;
    void* m = std::malloc(bytes + align + 8);
    if (!m) return nullptr;
    const u64 a = reinterpret_cast<u64>(m);
    u64* p = reinterpret_cast<u64*>(((a + 8) & ~(align - 1)) + align);
    p[-1] = a;
    return p;
}

void qm_aligned_free(void* p) {
    if (!p) return;
    std::free(reinterpret_cast<void*>(static_cast<u64*>(p)[-1]));
}
