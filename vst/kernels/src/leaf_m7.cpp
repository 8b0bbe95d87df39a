// The leaf kernels of the m = 7 prime sets: 16 x 7 points (see
// vst_kernels/internal/leaf_impl.h).
#include "vst_kernels/internal/leaf_impl.h"

using namespace vstk;

void qm_VST::PrimePair::forward_m7(double* run) const {
    forward_16xM<vsse, 7>(*this, run);
}
void qm_VST::PrimePair::square_m7(double* run) const {
    square_16xM<vsse, 7>(*this, run);
}
void qm_VST::PrimePair::multiply_m7(double* run, const double* other) const {
    multiply_16xM<vsse, 7>(*this, run, other);
}
