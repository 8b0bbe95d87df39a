// The heap table as text: sizes, counts, peaks, and every block with the
// holes between them.
#include "support/heap.h"

#include "support/internal/heap_table.h"
#include "support/console.h"

// Entries are visited in table index order, and each gap is measured from the end of the entry
// before it, or from base for the first; for example, base 0x1000 and a first block at 0x1010 of
// size 0x20 print a hole of 16 and move previous_end to 0x1030.
void qm_heap_dump(const qm_heap* heap) {
    qm_print("Heap Table Dump:\n");
    if (!heap) {
        qm_print("Heap is NULL\n\n");
        return;
    }
    auto line_u64 = [](const char* label, u64 x) {
        qm_print(label);
        qm_print_u64_grouped(x, 0);
        qm_print("\n");
    };
    auto line_ptr = [](const char* label, const void* p) {
        qm_print(label);
        qm_print_pointer(p);
        qm_print("\n");
    };
    line_ptr("Parent              : ", heap->parent);
    line_u64("Total Size          : ", static_cast<u64>(heap->end - heap->base));
    line_u64("Active Allocations  : ", heap->live_count);
    line_u64("Peak Allocations    : ", heap->peak_count);
    // Usage runs from base up to top, so holes below top count as used here.
    line_u64("Current Usage       : ", static_cast<u64>(heap->top - heap->base));
    line_u64("Peak Heap Usage     : ", static_cast<u64>(heap->peak_top - heap->base));
    line_ptr("Start : ", heap->base);
    line_ptr("End   : ", heap->end);
    // With nothing live, the table limit and fragmentation lines are skipped.
    if (heap->live_count == 0) {
        qm_print("No Active Allocations\n\n");
        return;
    }
    u64 previous_end = reinterpret_cast<u64>(heap->base);
    u64 holes = 0;
    for (u64 i = 0; i < heap->live_count; i++) {
        const qm_heap_entry* e = support::heap_entry_at(heap, i);
        if (e->start != previous_end) {
            const u64 hole = e->start - previous_end;
            holes += hole;
            qm_print("Free Space:   ( ");
            qm_print_u64_grouped(hole, 0);
            qm_print(" )\n");
        }
        qm_print("Base: ");
        qm_print_pointer(reinterpret_cast<const void*>(e->start));
        qm_print("   Size: ");
        // The size is printed twice, once through the pointer printer and once grouped.
        qm_print_pointer(reinterpret_cast<const void*>(e->size));
        qm_print("   ( ");
        qm_print_u64_grouped(e->size, 0);
        qm_print(" )\n");
        previous_end = e->start + e->size;
    }
    line_ptr("Table Limit         : ", heap->table_limit);
    // Only gaps before each block are summed; the space between the last block and end is not
    // counted.
    line_u64("Fragmentation       : ", holes);
    qm_print("\n");
}
