// Block-table helpers shared by the heap sources.
//
// Entry i of a heap's table occupies the (i+1)-th 16-byte slot below `end`;
// entries are sorted by start address, entry 0 being the lowest block.
#pragma once
#include <cstring>

#include "support/heap.h"

namespace support {

inline qm_heap_entry* heap_entry_at(const qm_heap* h, u64 i) {
    return reinterpret_cast<qm_heap_entry*>(h->end - qm_heap_entry_bytes * (i + 1));
}

inline u8* heap_entry_end(const qm_heap* h, u64 i) {
    const qm_heap_entry* e = heap_entry_at(h, i);
    return reinterpret_cast<u8*>(e->start + e->size);
}

// Sets top to the end of the last entry (base when none) and raises the peak.
inline void heap_update_top(qm_heap* h) {
    h->top = h->live_count == 0 ? h->base : heap_entry_end(h, h->live_count - 1);
    if (h->top > h->peak_top) h->peak_top = h->top;
}

} // namespace support

// Inserts {start, size} as entry i; entries from i on move one slot down.
// The caller has checked that the table has room for one more entry.
inline void qm_heap_insert_entry(qm_heap* h, u64 i, u64 start, u64 size) {
    u8* lowest = h->end - qm_heap_entry_bytes * h->live_count;
    std::memmove(lowest - qm_heap_entry_bytes, lowest, qm_heap_entry_bytes * (h->live_count - i));
    qm_heap_entry* e = support::heap_entry_at(h, i);
    e->start = start;
    e->size = size;
    h->table_limit -= qm_heap_entry_bytes;
    h->live_count++;
    if (h->live_count > h->peak_count) h->peak_count = h->live_count;
    support::heap_update_top(h);
}

// Removes entry i; entries above it move one slot up.
inline void qm_heap_remove_entry(qm_heap* h, u64 i) {
    u8* lowest = h->end - qm_heap_entry_bytes * h->live_count;
    std::memmove(lowest + qm_heap_entry_bytes, lowest,
                 qm_heap_entry_bytes * (h->live_count - 1 - i));
    h->table_limit += qm_heap_entry_bytes;
    h->live_count--;
    h->top = h->live_count == 0 ? h->base : support::heap_entry_end(h, h->live_count - 1);
}

namespace support {

// Index of the entry that starts at `start` (binary search); live_count >= 1.
inline u64 heap_find_entry(const qm_heap* h, u64 start) {
    u64 lo = 0, hi = h->live_count;
    while (hi - lo >= 2) {
        const u64 mid = lo + (hi - lo) / 2;
        if (start < heap_entry_at(h, mid)->start)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

// Finds room for `total` bytes (plus one table entry) by first fit in address
// order and inserts its entry; returns the block's start. Fatal "Memory
// Allocation Failure." when there is no room.
u8* heap_place(qm_heap* h, u64 total);

} // namespace support
