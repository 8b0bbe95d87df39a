// The leaf kernels of the m = 3 prime sets (see vst_kernels/internal/leaf_impl.h).
#include "vst_kernels/internal/backend.h"
#include "vst_kernels/internal/leaf_impl.h"

using namespace vstk;

// Each member forwards to the SSE instantiation of the shared leaf templates.
void qm_VST::PrimePair::forward_m3(double* run) const {
    vstk::forward_m3<vsse>(*this, run);
}
void qm_VST::PrimePair::square_m3(double* run) const {
    vstk::square_m3<vsse>(*this, run);
}
void qm_VST::PrimePair::multiply_m3(double* run, const double* other) const {
    vstk::multiply_m3<vsse>(*this, run, other);
}
void qm_VST::PrimePair::multiply_m3_s4(double* run, const double* other) const {
    vstk::multiply_m3_s4<vsse>(*this, run, other);
}

// Selects between the SSE member and the scalar template of multiply_m3_s4; any backend but sse
// takes the scalar one.
void vst_leaf_multiply48_b(vst_backend be, const qm_VST::PrimePair* pair, double* run,
                           const double* other) {
    if (be == vst_backend::sse)
        pair->multiply_m3_s4(run, other);
    else
        vstk::multiply_m3_s4<vscalar>(*pair, run, other);
}
