// The conversions and checks that the decimal digit output calls, behind
// function pointers so that a test can make them fail or corrupt their
// result and watch the output's re-attempts, its fatal stops and its
// clean-up. The program never changes them.
#pragma once
#include "arith/mul_params.h"
#include "support/status.h"

class qm_SFP_sfd;
class qm_SFP_sf;

namespace digits {

using conversion_fn = int (*)(qm_MUL_tables* tables, u64 R, u64* out_end, u64 L, u64* next,
                              const u64* in_end, u64 n, void* workspace, u64 T, qm_status* status);
using check_fn = int (*)(qm_MUL_tables* tables, u64 R, u64 N, const u64* in_end, u64 n,
                         u64* out_hash, void* work, u64 T, qm_status* status);
using swap_conversion_fn = int (*)(qm_SFP_sfd* device, qm_MUL_tables* tables, u64 R,
                                   qm_SFP_sf* out_file, u64 out_end, u64 L, u64* next,
                                   qm_SFP_sf* in_file, u64 in_end, u64 n, void* workspace,
                                   u64 budget, u64 T, qm_status* status);
using swap_check_fn = int (*)(qm_SFP_sfd* device, qm_MUL_tables* tables, u64 R, u64 N,
                              qm_SFP_sf* in_file, u64 in_end, u64 n, u64* out_hash, void* work,
                              u64 budget, u64 T, qm_status* status);

struct output_backend {
    conversion_fn convert;
    check_fn check;
    swap_conversion_fn convert_swap;
    swap_check_fn check_swap;
};

// The backend in use; starts as the conversions and checks of this library.
output_backend& decimal_backend();

} // namespace digits
