// The leaf kernels of the m = 1 prime sets (see vst_kernels/internal/leaf_impl.h).
#include "vst_kernels/internal/backend.h"
#include "vst_kernels/internal/leaf_impl.h"

using namespace vstk;

void qm_VST::PrimePair::forward_m1(double* run) const {
    vstk::forward_m1<vsse>(*this, run);
}
void qm_VST::PrimePair::square_m1(double* run) const {
    vstk::square_m1<vsse>(*this, run);
}
void qm_VST::PrimePair::multiply_m1(double* run, const double* other) const {
    vstk::multiply_m1<vsse>(*this, run, other);
}
