// Heap creation, allocation, freeing and guard-word checks.
//
// Allocation is first fit over the address-sorted block table: the hole below
// entry 0, then the holes between consecutive entries, then the space above
// the last block. A heap holds a few dozen large buffers, so the linear scan
// costs nothing next to the work done on them.
#include "support/heap.h"

#include <cassert>
#include <cstdlib>
#include <vector>

#include "support/internal/heap_table.h"
#include "support/console.h"
#include "support/fatal.h"

namespace {

// Header words right below the returned address, in ascending order.
constexpr int header_start = -3;
constexpr int header_rounded = -2;
constexpr int header_guard = -1;

// rounded = bytes rounded up to 8; total = rounded + align + 40. False when
// either overflows 64 bits: such a request can never be satisfied, and
// wrapping would hand out a block smaller than asked for.
bool block_sizes(u64 bytes, u64 align, u64* rounded, u64* total) {
    if (bytes > UINT64_MAX - 7) return false;
    *rounded = (bytes + 7) & ~u64{7};
    if (*rounded > UINT64_MAX - qm_heap_block_overhead - align) return false;
    *total = *rounded + align + qm_heap_block_overhead;
    return true;
}

u64 owner_word(qm_heap* h) {
    return reinterpret_cast<u64>(h);
}

[[noreturn]] void guard_damaged(u64 found, const wchar_t* what) {
    qm_print("\n\n");
    qm_print_u64(found);
    qm_assert_fail(L"Array Bounds Checking: ", L"", what);
}

} // namespace

u8* support::heap_place(qm_heap* h, u64 total) {
    if (static_cast<u64>(h->table_limit - h->top) < qm_heap_entry_bytes) qm_alloc_failure();
    // Holes between blocks, lowest first.
    u8* below = h->base;
    for (u64 i = 0; i < h->live_count; i++) {
        const qm_heap_entry* e = support::heap_entry_at(h, i);
        if (total <= e->start - reinterpret_cast<u64>(below)) {
            qm_heap_insert_entry(h, i, reinterpret_cast<u64>(below), total);
            return below;
        }
        below = reinterpret_cast<u8*>(e->start + e->size);
    }
    // Above the last block: the block and its new table entry must fit.
    const u64 room = static_cast<u64>(h->table_limit - below);
    if (room < qm_heap_entry_bytes || total > room - qm_heap_entry_bytes) qm_alloc_failure();
    qm_heap_insert_entry(h, h->live_count, reinterpret_cast<u64>(below), total);
    return below;
}

i32 qm_heap_create(qm_heap* parent, qm_heap* heap, u64 bytes) {
    if (bytes > UINT64_MAX - 7) {
        if (parent) qm_alloc_failure();
        qm_fatal("Insufficient Memory or address space.");
    }
    bytes = (bytes + 7) & ~u64{7};
    *heap = qm_heap{};
    if (parent) {
        // The block's first word names the parent, like any heap block.
        if (bytes < 8) qm_alloc_failure();
        u8* start = support::heap_place(parent, bytes);
        reinterpret_cast<u64*>(start)[0] = owner_word(parent);
        heap->parent = parent;
        heap->base = start + 8;
        heap->end = start + bytes;
    } else {
        // Zeroed memory from calloc rather than zeros written here: fresh
        // pages come zeroed from the kernel and untouched, so each page is
        // first touched by the thread that first writes it (the transform
        // passes, spread over all threads) instead of by one zero fill on
        // this thread. Huge pages (MADV_HUGEPAGE) were measured and left out:
        // with the kernel compacting memory on demand for them, the first
        // product into a fresh 1.3 GB heap took 1.1 to 1.6 times longer, and
        // warm products gained nothing.
        u8* m = static_cast<u8*>(std::calloc(bytes, 1));
        if (!m && bytes)
            qm_fatal("Insufficient Memory or address space.", support::stop_cause::system);
        heap->base = m;
        heap->end = m + bytes;
        heap->owns_memory = true;
    }
    heap->top = heap->base;
    heap->table_limit = heap->end;
    heap->peak_top = heap->base;
    return 0;
}

void qm_heap_init(qm_heap* heap, void* address, u64 bytes) {
    if (reinterpret_cast<uintptr_t>(address) % 8 != 0) qm_fatal("Alignment Error");
    *heap = qm_heap{};
    heap->base = static_cast<u8*>(address);
    heap->end = heap->base + (bytes & ~u64{7});
    heap->top = heap->base;
    heap->table_limit = heap->end;
    heap->peak_top = heap->base;
}

void* qm_heap_alloc(qm_heap* heap, u64 bytes, u64 align) {
    assert((align & (align - 1)) == 0 && "alignment must be a power of two");
    if (align < 8) align = 8;
    u64 rounded, total;
    if (!block_sizes(bytes, align, &rounded, &total)) qm_alloc_failure();
    u8* start;
    if (heap) {
        start = support::heap_place(heap, total);
    } else {
        start = static_cast<u8*>(std::malloc(total));
        if (!start) qm_alloc_failure(support::stop_cause::system);
    }
    reinterpret_cast<u64*>(start)[0] = owner_word(heap);
    const u64 s = reinterpret_cast<u64>(start);
    u64* p = reinterpret_cast<u64*>(((s + 32) & ~(align - 1)) + align);
    p[header_start] = s;
    p[header_rounded] = rounded;
    p[header_guard] = qm_heap_guard_word;
    p[rounded / 8] = qm_heap_guard_word;
    return p;
}

void* qm_heap_alloc_or_empty(qm_heap* heap, u64 bytes, u64 align) {
    if (bytes == 0) return qm_heap_empty;
    return qm_heap_alloc(heap, bytes, align);
}

void qm_check_guards(const void* address) {
    if (!address || address == qm_heap_empty) return;
    const u64* p = static_cast<const u64*>(address);
    if (p[header_guard] != qm_heap_guard_word)
        guard_damaged(p[header_guard], L"An array under-run has been detected.");
    const u64 after = p[p[header_rounded] / 8];
    if (after != qm_heap_guard_word) guard_damaged(after, L"An array over-run has been detected.");
}

void qm_free(void* address) {
    if (!address || address == qm_heap_empty) return;
    qm_check_guards(address);
    const u64 start = static_cast<u64*>(address)[header_start];
    qm_heap* owner = reinterpret_cast<qm_heap*>(reinterpret_cast<u64*>(start)[0]);
    if (!owner) {
        std::free(reinterpret_cast<void*>(start));
        return;
    }
    // A block freed twice still carries intact guard words, so only the table
    // can tell: the entry found must be this block's, or the search lands on
    // a neighbour (whose removal would hand its memory out again) or on an
    // empty table.
    const u64 i = owner->live_count == 0 ? 0 : support::heap_find_entry(owner, start);
    if (owner->live_count == 0 || support::heap_entry_at(owner, i)->start != start)
        qm_assert_fail(L"Array Bounds Checking: ", L"",
                       L"A block that is not allocated has been freed (freed twice?).");
    qm_heap_remove_entry(owner, i);
}

void qm_free_at(void** p) {
    qm_free(*p);
}

u64 qm_heap_free_space(const qm_heap* heap) {
    if (heap->live_count == 0) return static_cast<u64>(heap->end - heap->base);
    return static_cast<u64>(heap->table_limit - heap->top);
}

void qm_heap_destroy(qm_heap* heap) {
    if (!heap) return;
    qm_heap* parent = heap->parent;
    if (!parent) {
        if (heap->live_count != 0) qm_print("Memory leak detected\n");
        if (heap->owns_memory) std::free(heap->base);
        *heap = qm_heap{};
        return;
    }
    // A child heap is one block of its parent: remove that block and give the
    // child's live blocks to the parent at the same place in address order.
    const u64 own_start = reinterpret_cast<u64>(heap->base - 8);
    const u64 at = support::heap_find_entry(parent, own_start);
    qm_heap_remove_entry(parent, at);
    // The child's table lies at the top of its block, where the parent's
    // table may grow into: read it before inserting.
    std::vector<qm_heap_entry> entries(heap->live_count);
    for (u64 i = 0; i < heap->live_count; i++)
        entries[i] = *support::heap_entry_at(heap, i);
    for (u64 i = 0; i < entries.size(); i++) {
        const u64 start = entries[i].start, size = entries[i].size;
        reinterpret_cast<u64*>(start)[0] = owner_word(parent);
        if (static_cast<u64>(parent->table_limit - parent->top) < qm_heap_entry_bytes)
            qm_fatal("Critical Internal Assertion Failure: APIs-448");
        qm_heap_insert_entry(parent, at + i, start, size);
    }
    *heap = qm_heap{};
}
