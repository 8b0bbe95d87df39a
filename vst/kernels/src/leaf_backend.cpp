// The leaf kernels on either backend, for tests and benchmarks. The SSE forms
// are the member functions the prime sets install.
#include "vst_kernels/internal/backend.h"
#include "vst_kernels/internal/leaf_impl.h"

using namespace vstk;

void vst_leaf_forward_b(vst_backend be, int m, const qm_VST::PrimePair* p, double* run) {
    if (be == vst_backend::sse) {
        constexpr qm_VST::LeafKernel f[8] = {
            nullptr, &qm_VST::PrimePair::forward_m1, nullptr, &qm_VST::PrimePair::forward_m3,
            nullptr, &qm_VST::PrimePair::forward_m5, nullptr, &qm_VST::PrimePair::forward_m7};
        (p->*f[m])(run);
        return;
    }
    switch (m) {
    case 1:
        forward_m1<vscalar>(*p, run);
        break;
    case 3:
        forward_m3<vscalar>(*p, run);
        break;
    case 5:
        forward_16xM<vscalar, 5>(*p, run);
        break;
    case 7:
        forward_16xM<vscalar, 7>(*p, run);
        break;
    }
}

void vst_leaf_square_b(vst_backend be, int m, const qm_VST::PrimePair* p, double* run) {
    if (be == vst_backend::sse) {
        constexpr qm_VST::LeafKernel f[8] = {
            nullptr, &qm_VST::PrimePair::square_m1, nullptr, &qm_VST::PrimePair::square_m3,
            nullptr, &qm_VST::PrimePair::square_m5, nullptr, &qm_VST::PrimePair::square_m7};
        (p->*f[m])(run);
        return;
    }
    switch (m) {
    case 1:
        square_m1<vscalar>(*p, run);
        break;
    case 3:
        square_m3<vscalar>(*p, run);
        break;
    case 5:
        square_16xM<vscalar, 5>(*p, run);
        break;
    case 7:
        square_16xM<vscalar, 7>(*p, run);
        break;
    }
}

void vst_leaf_multiply_b(vst_backend be, int m, const qm_VST::PrimePair* p, double* run,
                         const double* other) {
    if (be == vst_backend::sse) {
        constexpr qm_VST::LeafKernel2 f[8] = {
            nullptr, &qm_VST::PrimePair::multiply_m1, nullptr, &qm_VST::PrimePair::multiply_m3,
            nullptr, &qm_VST::PrimePair::multiply_m5, nullptr, &qm_VST::PrimePair::multiply_m7};
        (p->*f[m])(run, other);
        return;
    }
    switch (m) {
    case 1:
        multiply_m1<vscalar>(*p, run, other);
        break;
    case 3:
        multiply_m3<vscalar>(*p, run, other);
        break;
    case 5:
        multiply_16xM<vscalar, 5>(*p, run, other);
        break;
    case 7:
        multiply_16xM<vscalar, 7>(*p, run, other);
        break;
    }
}
