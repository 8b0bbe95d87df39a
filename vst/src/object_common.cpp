// What both VST parameter objects share: the in-cache level, the capacity
// stop and the redundancy check.
#include "vst/internal/object_common.h"

#include "arith/mul_params.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"

namespace {
// One thread's elements of residue doubles at the in-cache level.
constexpr u64 cache_bytes = 0x180000;
} // namespace

u32 vst::in_cache_level(u64 block_bytes, u32 most) {
    u32 c = 4;
    if (most > 4 && (block_bytes << 5) <= cache_bytes) {
        c = 5;
        while (c < most && (block_bytes << (c + 1)) <= cache_bytes)
            ++c;
    }
    return c;
}

void vst::out_of_range(u64 bits, u64 capacity) {
    qm_value_limit_fail(bits, capacity, L"VST: Out of Range");
}

void vst::check_product(u64 check, const qmb_VST_tp& params) {
    u32 bm = 0;
    while ((u64(params.m) >> bm) != 0)
        ++bm;
    const u64 limit = u64(1) << (bm + u32(params.s) + u32(params.k));
    if (check < limit) return;
    qm_print_error("VST Redundancy Check Failed:  ");
    qm_color_red(true);
    qm_print_u64(check);
    qm_print(" / ");
    qm_print_u64(limit);
    qm_print("\n\n");
    qm_color_default();
    throw qm_exception(qm_MUL_output_check_failed, nullptr);
}
