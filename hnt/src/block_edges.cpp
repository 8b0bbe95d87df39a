// The edge kernels of the block transforms: 8- and 16-point forward kernels
// that load their operand pieces first, and inverse kernels that store
// their elements as product points last.
//
// A piece is loaded just before the first butterfly that reads its element
// (the kernels' level 1 takes pairs in the order 0/4, 2/6, 1/5, 3/7 for 8
// points), so every element is written once and then stays in cache; the
// points are stored once the inverse kernel is done with the group. No
// separate copy pass over the transform array is needed. The stores may
// run in any order within a group, since the predecessor of each point
// (one array stride back) lies in another group; the scratch elements are
// free once the kernel is done and serve as the stores' scratch.
#include "hnt/internal/block.h"
#include "hnt/internal/radix.h"

void qm_HNT_forward_load8(const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data, u64 E, u64 S,
                          u32* scratch) {
    qm_HNT_forward8_loading(data, E, S, scratch, {in, first, pstep});
}

void qm_HNT_forward_load8_twiddled(const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data,
                                   u64 E, u64 S, u64 o, u32* scratch) {
    qm_HNT_radix8_fwd_loading(data, E, S, o, scratch, {in, first, pstep});
}

void qm_HNT_forward_load16(const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data, u64 E,
                           u64 S, u32* scratch) {
    qm_HNT_forward16_loading(data, E, S, scratch, {in, first, pstep});
}

void qm_HNT_forward_load16_twiddled(const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data,
                                    u64 E, u64 S, u64 o, u32* scratch) {
    qm_HNT_radix16_fwd_loading(data, E, S, o, scratch, {in, first, pstep});
}

u32 qm_HNT_inverse_store8(const qm_HNT_output_ctx* out, u64 first, u64 pstep, u32 chained,
                          u32* data, u64 E, u64 S, u32* scratch) {
    qm_HNT_inverse8(data, E, S, scratch);
    return qm_HNT_store_points(out, first, pstep, chained, data, S, 8, scratch);
}

u32 qm_HNT_inverse_store8_twiddled(const qm_HNT_output_ctx* out, u64 first, u64 pstep, u32 chained,
                                   u32* data, u64 E, u64 S, u64 o, u32* scratch) {
    qm_HNT_radix8_inv(data, E, S, o, scratch);
    return qm_HNT_store_points(out, first, pstep, chained, data, S, 8, scratch);
}

u32 qm_HNT_inverse_store16(const qm_HNT_output_ctx* out, u64 first, u64 pstep, u32 chained,
                           u32* data, u64 E, u64 S, u32* scratch) {
    qm_HNT_inverse16(data, E, S, scratch);
    return qm_HNT_store_points(out, first, pstep, chained, data, S, 16, scratch);
}

u32 qm_HNT_inverse_store16_twiddled(const qm_HNT_output_ctx* out, u64 first, u64 pstep, u32 chained,
                                    u32* data, u64 E, u64 S, u64 o, u32* scratch) {
    qm_HNT_radix16_inv(data, E, S, o, scratch);
    return qm_HNT_store_points(out, first, pstep, chained, data, S, 16, scratch);
}
