// The residue operations on either backend, for tests.
#include "vst_kernels/internal/backend.h"
#include "vst_kernels/internal/residue_impl.h"

using namespace vstk;

namespace {

// Same lane copy as the SSE-only file, but templated so the scalar results leave through it as
// well.
template <class V> vst::residue_pair out(V v) {
    vst::residue_pair r;
    v.store(r.lane);
    return r;
}

} // namespace

// The sse backend goes straight to the exported SSE functions, and any other value repeats the
// same steps on the vscalar instantiation. This lets a test compare the two backends on identical
// pairs.
vst::residue_pair vst_mod_mul_b(vst_backend be, const qm_VST::PrimePair* pair, vst::residue_pair a,
                                vst::residue_pair b) {
    if (be == vst_backend::sse) return qm_VST_mod_mul(pair, a, b);
    pair_k<vscalar> k(*pair);
    return out(mul(k, ld<vscalar>(a), ld<vscalar>(b)));
}

vst::residue_pair vst_mod_sqr_b(vst_backend be, const qm_VST::PrimePair* pair,
                                vst::residue_pair a) {
    if (be == vst_backend::sse) return qm_VST_mod_sqr(pair, a);
    pair_k<vscalar> k(*pair);
    return out(sqr(k, ld<vscalar>(a)));
}

vst::residue_pair vst_reduce_b(vst_backend be, const qm_VST::PrimePair* pair, vst::residue_pair x) {
    if (be == vst_backend::sse) return qm_VST_reduce(pair, x);
    pair_k<vscalar> k(*pair);
    return out(red(k, ld<vscalar>(x)));
}
