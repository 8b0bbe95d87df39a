// Heaps with guard words and aligned allocation.
//
// A qm_heap is an arena: one region of memory whose blocks lie upward from
// `base` and whose block table grows downward from `end`. Every block, from a
// heap or from malloc (null heap), carries a header and a guard word on each
// side of the caller's area; both guards are checked when the block is freed,
// so an under-run or over-run ends in a clear fatal stop.
//
// Block layout (size = bytes rounded up to 8, plus the alignment, plus 40):
//
//   start                                      returned address p
//   | owner | ... | start | rounded | guard | user area (rounded bytes) | guard | ...
//
// where p = ((start + 32) rounded down to the alignment) + alignment.
//
// A heap has no lock: one heap is used from one thread at a time. Blocks from
// the null heap (malloc) may be allocated and freed from any thread.
#pragma once
#include <memory>

#include "support/types.h"

struct qm_heap {
    qm_heap* parent = nullptr;   // heap this one was carved from, or null
    u8* base = nullptr;          // first usable address
    u8* end = nullptr;           // one past the last usable address
    u8* top = nullptr;           // one past the highest block (base when empty)
    u8* table_limit = nullptr;   // lowest address of the block table
    qm_heap* children = nullptr; // the two children of a split, or null
    u8* saved_top = nullptr;     // top at the moment of the split
    u64 live_count = 0;          // live blocks
    u64 peak_count = 0;          // highest live_count seen
    u8* peak_top = nullptr;      // highest top seen
    // True when destroy gives the memory back to free(): heaps made by
    // qm_heap_create without a parent. A heap on caller memory (qm_heap_init)
    // leaves the memory to its owner.
    bool owns_memory = false;
};

// One entry of the block table: {start, size} of a live block.
struct qm_heap_entry {
    u64 start;
    u64 size;
};

// The empty sentinel: the address with all bits set, used for zero-length
// buffers. qm_free ignores it and null.
inline void* const qm_heap_empty = reinterpret_cast<void*>(~static_cast<uintptr_t>(0));

// The guard word at both ends of every block's user area.
constexpr u64 qm_heap_guard_word = 0xC3A5E10F7B2D4996ull;

// Bytes of bookkeeping a block needs beyond its rounded size and alignment.
constexpr u64 qm_heap_block_overhead = 40;
// Bytes of block-table entry per live block.
constexpr u64 qm_heap_entry_bytes = 16;

// A heap of `bytes` rounded up to 8. Without a parent: fresh malloc memory
// filled with zeros (failure: fatal "Insufficient Memory or address space.").
// With a parent: one block of the parent (failure: fatal "Memory Allocation
// Failure."). Returns 0.
i32 qm_heap_create(qm_heap* parent, qm_heap* heap, u64 bytes);

// A heap on memory the caller owns; `address` must be a multiple of 8 (else
// fatal "Alignment Error"); bytes are rounded down to a multiple of 8.
void qm_heap_init(qm_heap* heap, void* address, u64 bytes);

// A block of at least `bytes` bytes aligned to `align` (a power of two; below
// 8 counts as 8), from `heap` or from malloc when heap is null. Never returns
// null: no room, a failed malloc or a size whose bookkeeping overflows 64 bits
// is the fatal stop "Memory Allocation Failure.".
void* qm_heap_alloc(qm_heap* heap, u64 bytes, u64 align);

// The empty sentinel for zero bytes, else qm_heap_alloc.
void* qm_heap_alloc_or_empty(qm_heap* heap, u64 bytes, u64 align);

// Frees a block of qm_heap_alloc after checking both guard words (damage is
// an assertion-failure stop). Null and the empty sentinel are ignored.
void qm_free(void* p);
// qm_free of *p.
void qm_free_at(void** p);
// The guard-word checks of qm_free without freeing.
void qm_check_guards(const void* p);

namespace support {

// Owns a block of qm_heap_alloc and frees it when it goes, also when an
// exception passes: a step that fails (a digit file on a full disk) then
// leaves no block behind in a heap its caller destroys.
struct heap_free {
    void operator()(void* p) const { qm_free(p); }
};
template <class T> using heap_owner = std::unique_ptr<T, heap_free>;

} // namespace support

// end - base when the heap holds no block, else table_limit - top.
u64 qm_heap_free_space(const qm_heap* heap);

// Splits the free space into two child heaps of equal size, keeping
// 32 * reserve bytes (plus 32) for later blocks of the heap itself.
// The children are heap->children[0] and heap->children[1].
void qm_heap_split(qm_heap* heap, u64 reserve);
// Destroys the two children (their live blocks pass to this heap) and
// counts both halves at the larger child's peak.
void qm_heap_join(qm_heap* heap);

// Moves the block at p down into the hole below it (by a multiple of align)
// and returns its new address; p itself for a malloc block. The contents move
// with it. The owning heap must not be split.
void* qm_heap_slide_down(void* p, u64 align);

// Releases the heap's memory. A top-level heap that still holds blocks prints
// "Memory leak detected\n" first. A child heap returns its block to its parent
// and hands its live blocks to the parent. Null does nothing.
void qm_heap_destroy(qm_heap* heap);

// Prints the heap table.
void qm_heap_dump(const qm_heap* heap);

// An aligned block straight from malloc, without guard words; align at most
// 128 (larger is a fatal invalid-parameters stop). Null when malloc fails or
// the size overflows. Release it with qm_aligned_free.
void* qm_aligned_malloc(u64 bytes, u64 align);
// Releases a block of qm_aligned_malloc; null is ignored.
void qm_aligned_free(void* p);
