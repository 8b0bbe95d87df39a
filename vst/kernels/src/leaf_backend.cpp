// The leaf kernels on either backend, for tests and benchmarks. The SSE forms
// are the member functions the prime sets install.
#include "vst_kernels/internal/backend.h"
#include "vst_kernels/internal/leaf_impl.h"

using namespace vstk;

namespace {

// The forward, square and multiply leaves of length factor m.
struct leaf_triple {
    // Member pointers serve the SSE path and are called through a PrimePair; the plain functions
    // taking a PrimePair reference serve the scalar path.
    qm_VST::LeafKernel forward, square;
    qm_VST::LeafKernel2 multiply;
    void (*forward_s)(const qm_VST::PrimePair&, double*);
    void (*square_s)(const qm_VST::PrimePair&, double*);
    void (*multiply_s)(const qm_VST::PrimePair&, double*, const double*);
};

// m values 1, 3 and 5 have their own entries, and every other m gets the m = 7 kernels. For m = 5
// and 7 the scalar side uses the shared forward_16xM, square_16xM and multiply_16xM templates with
// M as the factor.
leaf_triple triple(int m) {
    switch (m) {
    case 1:
        return {&qm_VST::PrimePair::forward_m1,
                &qm_VST::PrimePair::square_m1,
                &qm_VST::PrimePair::multiply_m1,
                forward_m1<vscalar>,
                square_m1<vscalar>,
                multiply_m1<vscalar>};
    case 3:
        return {&qm_VST::PrimePair::forward_m3,
                &qm_VST::PrimePair::square_m3,
                &qm_VST::PrimePair::multiply_m3,
                forward_m3<vscalar>,
                square_m3<vscalar>,
                multiply_m3<vscalar>};
    case 5:
        return {&qm_VST::PrimePair::forward_m5,  &qm_VST::PrimePair::square_m5,
                &qm_VST::PrimePair::multiply_m5, forward_16xM<vscalar, 5>,
                square_16xM<vscalar, 5>,         multiply_16xM<vscalar, 5>};
    default:
        return {&qm_VST::PrimePair::forward_m7,  &qm_VST::PrimePair::square_m7,
                &qm_VST::PrimePair::multiply_m7, forward_16xM<vscalar, 7>,
                square_16xM<vscalar, 7>,         multiply_16xM<vscalar, 7>};
    }
}

} // namespace

// Looks up the triple on every call; the SSE path calls the member on p, and the scalar path
// passes *p.
void vst_leaf_forward_b(vst_backend be, int m, const qm_VST::PrimePair* p, double* run) {
    const leaf_triple t = triple(m);
    // Any backend other than sse runs the scalar kernel.
    if (be == vst_backend::sse)
        (p->*t.forward)(run);
    else
        t.forward_s(*p, run);
}

void vst_leaf_square_b(vst_backend be, int m, const qm_VST::PrimePair* p, double* run) {
    const leaf_triple t = triple(m);
    if (be == vst_backend::sse)
        (p->*t.square)(run);
    else
        t.square_s(*p, run);
}

void vst_leaf_multiply_b(vst_backend be, int m, const qm_VST::PrimePair* p, double* run,
                         const double* other) {
    const leaf_triple t = triple(m);
    if (be == vst_backend::sse)
        (p->*t.multiply)(run, other);
    else
        t.multiply_s(*p, run, other);
}
