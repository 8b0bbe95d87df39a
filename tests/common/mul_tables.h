// The run's multiplication twiddle tables for the tests: built once per size
// and kept for the life of the test program.
#pragma once
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "arith_mul/mul_sizing.h"

namespace test_kit {

// Twiddle tables for products up to `bits` bits.
inline qm_MUL_tables* tables_for(u64 bits) {
    static std::map<u64, std::pair<std::vector<u64>, std::unique_ptr<qm_MUL_tables>>> built;
    auto& slot = built[bits];
    if (!slot.second) {
        slot.first.assign(qm_transform_tables_memory(bits) / 8 + 2, 0);
        slot.second = std::make_unique<qm_MUL_tables>();
        qm_MUL_build_tables(slot.second.get(), slot.first.data(), bits);
    }
    return slot.second.get();
}

// Twiddle tables for products of at least `bits` bits: one set for the run,
// built once and rebuilt larger when a later test needs more.
inline qm_MUL_tables* tables_at_least(u64 bits) {
    static std::vector<u64> block;
    static qm_MUL_tables tables;
    if (tables.bits < bits) {
        tables = qm_MUL_tables{};
        block.assign(qm_transform_tables_memory(bits) / 8 + 2, 0);
        qm_MUL_build_tables(&tables, block.data(), bits);
    }
    return &tables;
}

} // namespace test_kit
