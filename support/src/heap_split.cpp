// Splitting a heap into two child heaps, joining them back, and sliding a
// block down into the hole below it.
//
// A split gives two halves of a computation one child heap each. Both halves
// would, in a sequential run of either, reach the larger child's peak, so the
// join counts the parent's peak as the split point plus twice that peak.
#include "support/heap.h"

#include <cstring>

#include "support/internal/heap_table.h"
#include "support/fatal.h"

namespace {
// Table room the caller keeps per reserved block, and for the two children.
constexpr u64 reserve_bytes_per_block = 32;
constexpr u64 children_table_bytes = 32;
} // namespace

void qm_heap_split(qm_heap* heap, u64 reserve) {
    u8* const peak_before = heap->peak_top;
    qm_heap* children = static_cast<qm_heap*>(qm_heap_alloc(heap, 2 * sizeof(qm_heap), 8));
    const u64 free = qm_heap_free_space(heap);
    if (reserve > (UINT64_MAX - children_table_bytes) / reserve_bytes_per_block) qm_alloc_failure();
    const u64 kept = reserve_bytes_per_block * reserve + children_table_bytes;
    if (kept > free) qm_alloc_failure();
    const u64 half = ((free - kept) / 2) & ~u64{7};
    heap->saved_top = heap->top;
    qm_heap_create(heap, &children[0], half);
    qm_heap_create(heap, &children[1], half);
    heap->children = children;
    heap->peak_top = peak_before;
}

void qm_heap_join(qm_heap* heap) {
    qm_heap* c = heap->children;
    const u64 u0 = static_cast<u64>(c[0].peak_top - c[0].base);
    const u64 u1 = static_cast<u64>(c[1].peak_top - c[1].base);
    const u64 u = u0 > u1 ? u0 : u1;
    // The upper child first: while it exists the parent's top stands at its
    // end, and blocks handed over by the lower child would lift the peak there.
    qm_heap_destroy(&c[1]);
    qm_heap_destroy(&c[0]);
    u8* const modelled = heap->saved_top + 2 * u;
    if (modelled > heap->peak_top) heap->peak_top = modelled;
    heap->children = nullptr;
    qm_free(c);
}

void* qm_heap_slide_down(void* address, u64 align) {
    u64* p = static_cast<u64*>(address);
    const u64 start = p[-3];
    qm_heap* h = reinterpret_cast<qm_heap*>(reinterpret_cast<u64*>(start)[0]);
    if (!h) return address;
    if (h->children) qm_invalid_parameters_fail();
    if (align < 8) align = 8;
    const u64 i = support::heap_find_entry(h, start);
    qm_heap_entry* e = support::heap_entry_at(h, i);
    const u64 below = i == 0 ? reinterpret_cast<u64>(h->base)
                             : reinterpret_cast<u64>(support::heap_entry_end(h, i - 1));
    const u64 d = (e->start - below) & ~(align - 1);
    if (d == 0) return address;
    p[-3] = start - d;
    e->start = start - d;
    // The block moves down onto memory it may overlap.
    std::memmove(reinterpret_cast<void*>(start - d), reinterpret_cast<const void*>(start), e->size);
    h->top = support::heap_entry_end(h, h->live_count - 1);
    return reinterpret_cast<u8*>(address) - d;
}
