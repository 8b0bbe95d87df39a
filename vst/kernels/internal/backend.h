// Backend-selectable entries of the VST kernels, for tests and benchmarks: the
// SSE4.1 build that the public functions use and its scalar twin of the same
// operation order (bit-identical results).
#pragma once
#include "vst_kernels/prime_set.h"

enum class vst_backend { sse, scalar };

// Residue arithmetic on one pair.
vst::residue_pair vst_mod_mul_b(vst_backend be, const qm_VST::PrimePair* pair, vst::residue_pair a,
                                vst::residue_pair b);
vst::residue_pair vst_mod_sqr_b(vst_backend be, const qm_VST::PrimePair* pair, vst::residue_pair a);
vst::residue_pair vst_reduce_b(vst_backend be, const qm_VST::PrimePair* pair, vst::residue_pair x);

// Leaf kernels of a pair with length factor m (1, 3, 5, 7) on one run.
void vst_leaf_forward_b(vst_backend be, int m, const qm_VST::PrimePair* pair, double* run);
void vst_leaf_square_b(vst_backend be, int m, const qm_VST::PrimePair* pair, double* run);
void vst_leaf_multiply_b(vst_backend be, int m, const qm_VST::PrimePair* pair, double* run,
                         const double* other);
// The 48-point multiply leaf of an m = 3 pair.
void vst_leaf_multiply48_b(vst_backend be, const qm_VST::PrimePair* pair, double* run,
                           const double* other);

// Whole-element operations, as the public functions of vst_kernels/kernels.h.
void vst_pack48_b(vst_backend be, const qm_VST::PrimeSet* set, const double* element, void* packed);
void vst_unpack48_b(vst_backend be, const qm_VST::PrimeSet* set, double* element,
                    const void* packed);
void vst_scale_each_b(vst_backend be, const qm_VST::PrimeSet* set, double* element, u32 level);
void vst_input_residues_b(vst_backend be, const qm_VST::PrimeSet* set, double* element,
                          const u64* limbs);
void vst_crt_b(vst_backend be, const qm_VST::PrimeSet* set, double* element, bool window);
