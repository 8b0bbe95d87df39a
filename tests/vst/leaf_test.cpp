// The leaf kernels of every m against a naive O(N^2) transform modulo each
// lane's prime (unsigned __int128), in their leaf order; forward then square
// or multiply against N times the cyclic convolution; SSE against the scalar
// twins bit for bit.
#include "vst_harness.h"
#include "vst_kernels/internal/backend.h"

namespace {

using namespace vt;

// The leaf order: position q holds frequency k(q).
u64 leaf_frequency(int m, u64 q) {
    // kappa8 and beta4 are indexed by the outer group of q and may hold negative entries; rev3 and
    // rev2 are the 3-bit and 2-bit bit reversals. k is built as a signed integer and folded into
    // [0, N) at the end.
    static const int kappa8[8] = {0, 4, 2, -2, 1, -3, 3, -1};
    static const int rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    static const int rev2[4] = {0, 2, 1, 3};
    static const int beta4[4] = {0, 2, 1, -1};
    i64 k = 0, N = 0;
    switch (m) {
    case 1:
        N = 64;
        // For m = 1, q / 8 picks a signed base from kappa8, and q % 8 is bit-reversed and scaled
        // by 8. For q = 24: kappa8[3] = -2 and rev3[0] = 0, so k = -2, which folds to 62, as in
        // the table below.
        k = kappa8[q / 8] + 8 * rev3[q % 8];
        break;
    case 3:
        N = 96;
        // Position q = 37 gives kappa8[3] = -2, rev2[1 / 3] = rev2[0] = 0 and q % 3 = 1. So k = -2
        // + 8 * (0 + 4) = 30, the {3, 37, 30} entry below.
        k = kappa8[q / 12] + 8 * (rev2[q % 12 / 3] + 4 * i64(q % 3));
        break;
    case 48: // the 48-point multiply leaf (m = 3, s = 4)
        N = 48;
        // This is the same split as m = 3 with base 4 and beta4. For q = 37: beta4[3] = -1 and 4 *
        // (0 + 4 * 1) = 16, so k = 15, matching {48, 37, 15}.
        k = beta4[q / 12] + 4 * (rev2[q % 12 / 3] + 4 * i64(q % 3));
        break;
    default: { // 5 and 7: q = 4M B + 2M c + M e + f
        const i64 M = m;
        // Any m other than 1, 3 and 48 lands here with N = 16m. For m = 5 and q = 65: beta4[65 /
        // 20] = -1, (65 % 20) / 10 = 0, (65 % 10) / 5 = 1 adds 8, and 65 % 5 = 0, so k = 7.
        N = 16 * M;
        k = beta4[q / (4 * M)] + 4 * i64(q % (4 * M) / (2 * M)) + 8 * i64(q % (2 * M) / M) +
            16 * i64(q % M);
    }
    }
    // In C++ the remainder of a negative k is negative, so N is added before the second remainder.
    // For example, -2 % 64 is -2, and adding 64 gives 62.
    return u64((k % N + N) % N);
}

// Entries of each leaf order worked out by hand.
TEST(VstLeaf, LeafOrderFormulas) {
    struct entry {
        int m;
        u64 q, k;
    };
    // Each entry is (m, position, frequency). A failure message names the m and the position.
    const entry e[] = {{1, 1, 32},   {1, 3, 48},   {1, 7, 56},   {1, 24, 62},  {1, 32, 1},
                       {1, 40, 61},  {1, 56, 63},  {1, 63, 55},  {3, 1, 32},   {3, 5, 80},
                       {3, 11, 88},  {3, 36, 94},  {3, 37, 30},  {3, 38, 62},  {3, 48, 1},
                       {3, 60, 93},  {3, 84, 95},  {48, 1, 16},  {48, 11, 44}, {48, 36, 47},
                       {48, 37, 15}, {48, 38, 31}, {5, 4, 64},   {5, 20, 2},   {5, 24, 66},
                       {5, 40, 1},   {5, 60, 79},  {5, 65, 7},   {5, 70, 3},   {7, 6, 96},
                       {7, 28, 2},   {7, 56, 1},   {7, 84, 111}, {7, 90, 95},  {7, 98, 3}};
    for (const entry& x : e)
        EXPECT_EQ(leaf_frequency(x.m, x.q), x.k) << "m " << x.m << " position " << x.q;
}

// There is one parametrized case per leaf kernel, with the prime sets, size and root index it is
// checked against.
struct leaf_case {
    int m;     // 1, 3, 5, 7, or 48 for the 48-point multiply
    // These are indices into set() and set_names. The forward and square/multiply tests run every
    // pair of both sets.
    int slot4; // the 4-prime and 8-prime sets of that m
    int slot8;
    u64 N;
    // This indexes each pair's root table and picks the root of order N that lane_ring hands to
    // the naive transform.
    int s;
    // This is the factor in the forward magnitude bound. It is 0 for m = 48, whose forward test is
    // skipped.
    double fwd_terms; // outputs: signed sums of at most this many reduced values
};
const leaf_case leaf_cases[] = {{1, 0, 4, 64, 6, 8},
                                {3, 1, 5, 96, 5, 6},
                                {5, 2, 6, 80, 4, 8},
                                {7, 3, 7, 112, 4, 12},
                                {48, 1, 5, 48, 4, 0}};

// GoogleTest uses this overload to print the parameter in failure messages.
void PrintTo(const leaf_case& c, std::ostream* os) {
    *os << "m " << c.m << ", " << c.N << " points";
}

class VstLeafKernels : public ::testing::TestWithParam<leaf_case> {};

// One lane of a pair: its prime and the root of order N.
struct lane_ring {
    u64 q, w, iw;
    // q is the lane's prime. The root for index s is read from that lane and reduced into [0, q).
    lane_ring(const qm_VST::PrimePair& p, int lane, int s) : q(prime(p, lane)) {
        w = mod(as_int(p.root[s].lane[lane]), q);
        // Since q is prime, w^(q-2) is the inverse of w modulo q by Fermat's little theorem.
        iw = powmod(w, q - 2, q);
    }
};

// X[k] = sum_n x[n] w^(n k), for every k.
std::vector<u64> naive_dft(const std::vector<u64>& x, u64 w, u64 q) {
    // For each k, t steps through wk^0, wk^1, ..., so every term costs one mulmod. That is N^2
    // products in all, which is 12544 for m = 7.
    const u64 N = x.size();
    std::vector<u64> X(N);
    for (u64 k = 0; k < N; ++k) {
        const u64 wk = powmod(w, k, q);
        u64 acc = 0, t = 1;
        for (u64 n = 0; n < N; ++n, t = mulmod(t, wk, q))
            acc = (acc + mulmod(x[n], t, q)) % q;
        X[k] = acc;
    }
    return X;
}

// The output index wraps modulo N. For example, with N = 48, i = 40 and j = 10 add into c[2].
std::vector<u64> cyclic(const std::vector<u64>& a, const std::vector<u64>& b, u64 q) {
    const u64 N = a.size();
    std::vector<u64> c(N, 0);
    for (u64 i = 0; i < N; ++i)
        for (u64 j = 0; j < N; ++j)
            c[(i + j) % N] = (c[(i + j) % N] + mulmod(a[i], b[j], q)) % q;
    return c;
}

enum class shape { random, max, alternating };

// A run of N vectors of reduced residues.
void fill_run(double* x, u64 N, const qm_VST::PrimePair& p, shape sh, std::mt19937_64& rng) {
    // The two lanes are interleaved: element j keeps lane l at x[2j + l].
    for (u64 j = 0; j < N; ++j)
        for (int l = 0; l < 2; ++l) {
            // h = (q - 1) / 2, so every value lies in [-h, h], the balanced residues of that
            // lane's prime.
            const i64 h = i64((prime(p, l) - 1) / 2);
            // The max shape puts h everywhere. The alternating shape gives h at even j and -h at
            // odd j. The random shape starts at 0 and is replaced on the next line by a uniform
            // draw over the 2h + 1 values.
            i64 v = sh == shape::max ? h : sh == shape::alternating ? (j % 2 ? -h : h) : 0;
            if (sh == shape::random) v = i64(rng() % u64(2 * h + 1)) - h;
            x[2 * j + l] = as_residue(v);
        }
}

// Values are reduced into [0, q), so later comparisons hold modulo q whatever representative the
// kernel left.
std::vector<u64> lane_of(const double* x, u64 N, int lane, u64 q) {
    std::vector<u64> v(N);
    for (u64 j = 0; j < N; ++j)
        v[j] = mod(as_int(x[2 * j + lane]), q);
    return v;
}

TEST_P(VstLeafKernels, ForwardIsTheTransformInLeafOrder) {
    const leaf_case c = GetParam();
    if (c.m == 48) GTEST_SKIP() << "the 48-point leaf has no forward kernel";
    std::mt19937_64 rng(30 + c.m);
    for (int slot : {c.slot4, c.slot8}) {
        const qm_VST::PrimeSet& st = set(slot);
        for (u64 i = 0; i < st.pair_count; ++i) {
            const qm_VST::PrimePair& p = *st.pairs[i];
            for (shape sh : {shape::random, shape::max, shape::alternating}) {
                SCOPED_TRACE(std::string(set_names[slot]) + " pair " + std::to_string(i) +
                             " shape " + std::to_string(int(sh)));
                // x goes through the SSE kernel and xs through the scalar one from the same input.
                // 16 * N bytes is N pairs of doubles.
                doubles x(2 * c.N), xs(2 * c.N);
                fill_run(x.data(), c.N, p, sh, rng);
                std::memcpy(xs.data(), x.data(), 16 * c.N);
                // This snapshots the input before the kernels overwrite x in place; the naive
                // transform reads this copy.
                const std::vector<double> in = x.words();
                vst_leaf_forward_b(vst_backend::sse, c.m, &p, x.data());
                vst_leaf_forward_b(vst_backend::scalar, c.m, &p, xs.data());
                // The twins must agree bit for bit, not just modulo q.
                EXPECT_EQ(std::memcmp(x.data(), xs.data(), 16 * c.N), 0) << "SSE vs scalar";
                for (int l = 0; l < 2; ++l) {
                    const lane_ring r(p, l, c.s);
                    const std::vector<u64> X = naive_dft(lane_of(in.data(), c.N, l, r.q), r.w, r.q);
                    for (u64 q = 0; q < c.N; ++q) {
                        // Position q must hold frequency leaf_frequency(c.m, q) of the naive
                        // transform, compared modulo the lane's prime.
                        ASSERT_EQ(mod(as_int(x[2 * q + l]), r.q), X[leaf_frequency(c.m, q)])
                            << "lane " << l << " position " << q;
                        // A reduced value is at most about 0.55q.
                        ASSERT_LT(std::fabs(double(as_int(x[2 * q + l]))),
                                  0.55 * c.fwd_terms * double(r.q))
                            << "lane " << l << " position " << q;
                    }
                }
                // The guard words around x must be untouched by either kernel.
                EXPECT_GUARDS(x);
            }
        }
    }
}

// The inverse leaves: forward of x and y, then square / multiply, give N times
// the cyclic (self-)convolution in natural order. The 48-point multiply takes
// transforms made by the naive DFT in its own leaf order.
TEST_P(VstLeafKernels, SquareAndMultiplyGiveNTimesTheCyclicConvolution) {
    const leaf_case c = GetParam();
    std::mt19937_64 rng(40 + c.m);
    for (int slot : {c.slot4, c.slot8}) {
        const qm_VST::PrimeSet& st = set(slot);
        for (u64 i = 0; i < st.pair_count; ++i) {
            const qm_VST::PrimePair& p = *st.pairs[i];
            SCOPED_TRACE(std::string(set_names[slot]) + " pair " + std::to_string(i));
            for (shape sh : {shape::random, shape::max}) {
                doubles a(2 * c.N), b(2 * c.N), sq(2 * c.N), a_s(2 * c.N), sq_s(2 * c.N);
                fill_run(a.data(), c.N, p, sh, rng);
                fill_run(b.data(), c.N, p, shape::random, rng);
                const std::vector<double> xa = a.words(), xb = b.words();
                // The 48-point leaf has no forward kernel, so both operands are built by the naive
                // transform and permuted into leaf order.
                if (c.m == 48) {
                    // Transforms in the leaf order, as reduced residues.
                    for (int l = 0; l < 2; ++l) {
                        const lane_ring r(p, l, c.s);
                        const std::vector<u64> A = naive_dft(lane_of(xa.data(), c.N, l, r.q), r.w,
                                                             r.q),
                                               B = naive_dft(lane_of(xb.data(), c.N, l, r.q), r.w,
                                                             r.q);
                        for (u64 q = 0; q < c.N; ++q) {
                            // Entry q takes frequency leaf_frequency(48, q), converted to a signed
                            // residue before it is stored as a double.
                            a[2 * q + l] = as_residue(balanced(A[leaf_frequency(48, q)], r.q));
                            b[2 * q + l] = as_residue(balanced(B[leaf_frequency(48, q)], r.q));
                        }
                    }
                } else {
                    vst_leaf_forward_b(vst_backend::sse, c.m, &p, a.data());
                    vst_leaf_forward_b(vst_backend::sse, c.m, &p, b.data());
                }
                // The multiply and square overwrite their first operand, so sq, a_s and sq_s each
                // start from their own copy of the forward of a.
                std::memcpy(sq.data(), a.data(), 16 * c.N);
                std::memcpy(a_s.data(), a.data(), 16 * c.N);
                std::memcpy(sq_s.data(), a.data(), 16 * c.N);
                // This snapshot of b lets the test check that the multiply only reads its second
                // run.
                const std::vector<double> b_before = b.words();
                if (c.m == 48) {
                    vst_leaf_multiply48_b(vst_backend::sse, &p, a.data(), b.data());
                    vst_leaf_multiply48_b(vst_backend::scalar, &p, a_s.data(), b.data());
                } else {
                    vst_leaf_multiply_b(vst_backend::sse, c.m, &p, a.data(), b.data());
                    vst_leaf_multiply_b(vst_backend::scalar, c.m, &p, a_s.data(), b.data());
                    vst_leaf_square_b(vst_backend::sse, c.m, &p, sq.data());
                    vst_leaf_square_b(vst_backend::scalar, c.m, &p, sq_s.data());
                    EXPECT_EQ(std::memcmp(sq.data(), sq_s.data(), 16 * c.N), 0) << "square twins";
                }
                EXPECT_EQ(std::memcmp(a.data(), a_s.data(), 16 * c.N), 0) << "multiply twins";
                EXPECT_EQ(b.words(), b_before) << "the multiply wrote its second run";
                for (int l = 0; l < 2; ++l) {
                    const lane_ring r(p, l, c.s);
                    const std::vector<u64> va = lane_of(xa.data(), c.N, l, r.q),
                                           vb = lane_of(xb.data(), c.N, l, r.q);
                    // The expected values come from the original inputs xa and xb, not from their
                    // transforms.
                    const std::vector<u64> ab = cyclic(va, vb, r.q), aa = cyclic(va, va, r.q);
                    for (u64 t = 0; t < c.N; ++t) {
                        // The inverse leaves are unnormalized, so the result is N times the
                        // convolution. N is reduced mod q first; for example, 96 % q is 96 for any
                        // prime above 96.
                        ASSERT_EQ(mod(as_int(a[2 * t + l]), r.q), mulmod(ab[t], c.N % r.q, r.q))
                            << "multiply, lane " << l << " position " << t;
                        // Outputs stay inside what the scaling accepts (8q).
                        ASSERT_LT(std::fabs(double(as_int(a[2 * t + l]))), 8.0 * double(r.q));
                        // The 48-point leaf has only a multiply, so sq is checked only for the
                        // other m.
                        if (c.m != 48) {
                            ASSERT_EQ(mod(as_int(sq[2 * t + l]), r.q),
                                      mulmod(aa[t], c.N % r.q, r.q))
                                << "square, lane " << l << " position " << t;
                        }
                    }
                }
                EXPECT_GUARDS(a);
                EXPECT_GUARDS(b);
                EXPECT_GUARDS(sq);
            }
        }
    }
}

// A zero lane stays zero through every kernel, whatever the other lane holds.
TEST_P(VstLeafKernels, LanesAreIndependent) {
    const leaf_case c = GetParam();
    if (c.m == 48) GTEST_SKIP();
    std::mt19937_64 rng(50 + c.m);
    // Pair index 3 of the 8-prime set is used, so that set must hold at least four pairs.
    const qm_VST::PrimePair& p = *set(c.slot8).pairs[3];
    doubles x(2 * c.N), y(2 * c.N);
    fill_run(x.data(), c.N, p, shape::random, rng);
    fill_run(y.data(), c.N, p, shape::random, rng);
    // Lane 1 is zeroed in both runs while lane 0 keeps random values.
    for (u64 j = 0; j < c.N; ++j)
        x[2 * j + 1] = y[2 * j + 1] = 0;
    vst_leaf_forward_b(vst_backend::sse, c.m, &p, x.data());
    vst_leaf_forward_b(vst_backend::sse, c.m, &p, y.data());
    // The multiply writes its product into x, and y is then squared in place.
    vst_leaf_multiply_b(vst_backend::sse, c.m, &p, x.data(), y.data());
    vst_leaf_square_b(vst_backend::sse, c.m, &p, y.data());
    // Lane 1 of both runs must be exactly integer zero, not just zero modulo its prime.
    for (u64 j = 0; j < c.N; ++j) {
        EXPECT_EQ(as_int(x[2 * j + 1]), 0) << j;
        EXPECT_EQ(as_int(y[2 * j + 1]), 0) << j;
    }
}

// The test names come out as m1, m3, m5, m7 and m48.
INSTANTIATE_TEST_SUITE_P(EachM, VstLeafKernels, ::testing::ValuesIn(leaf_cases),
                         [](const auto& info) { return "m" + std::to_string(info.param.m); });

} // namespace
