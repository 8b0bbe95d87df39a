// Owners of the I/O analysis's memory blocks and swap files, so that a
// failure that leaves the analysis frees them.
#pragma once
#include <memory>

#include "support/heap.h"
#include "support/swap_file.h"

namespace app {

struct heap_free {
    void operator()(void* p) const { qm_free(p); }
};
using heap_block = std::unique_ptr<void, heap_free>;

struct swap_file_destroy {
    void operator()(qm_SFP_sf* f) const { qm_sf_destroy(f, 0); }
};
using swap_file_owner = std::unique_ptr<qm_SFP_sf, swap_file_destroy>;

} // namespace app
