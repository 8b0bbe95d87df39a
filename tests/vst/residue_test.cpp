// The modular product, square, reduction and power against unsigned __int128
// arithmetic, and the packed 48-bit form; SSE against scalar bit for bit.
#include <bit>

#include "vst_harness.h"
#include "vst_kernels/internal/backend.h"
#include "vst_kernels/kernels.h"
#include "vst_kernels/residue.h"

namespace {

using namespace vt;

// All pairs of the block (two per 4-prime set, four per 8-prime set).
std::vector<const qm_VST::PrimePair*> all_pairs() {
    // Walks the eight sets in slot order and appends each set's pair pointers, so the tests below
    // visit the pairs set by set, with two pairs from a 4-prime set and four from an 8-prime set.
    std::vector<const qm_VST::PrimePair*> v;
    for (int s = 0; s < 8; ++s)
        for (u64 i = 0; i < set(s).pair_count; ++i)
            v.push_back(set(s).pairs[i]);
    return v;
}

// Compares the raw bit patterns of both lanes rather than using ==, so the SSE and scalar results
// must agree even in the sign of a zero.
bool same_bits(const vst::residue_pair& a, const vst::residue_pair& b) {
    return std::bit_cast<u64>(a.lane[0]) == std::bit_cast<u64>(b.lane[0]) &&
           std::bit_cast<u64>(a.lane[1]) == std::bit_cast<u64>(b.lane[1]);
}

// A value of magnitude up to `span` * q, random, or at the edge.
i64 draw(std::mt19937_64& rng, u64 q, double span) {
    // The edge is span * q truncated; for example, q = 101 with span 0.5 gives top = 50.
    const i64 top = i64(span * double(q));
    // Cases 0 and 1 together take half of the draws and land within two of +top or -top, which
    // exercises the bounds. The other half is uniform.
    switch (rng() % 4) {
    case 0:
        return top - i64(rng() % 3);
    case 1:
        return -top + i64(rng() % 3);
    default:
        // rng() % (2 * top + 1) lies in 0..2top, so subtracting top gives -top..top. With top = 50
        // that is -50..50.
        return i64(rng() % u64(2 * top + 1)) - top;
    }
}

// The spans give the largest operand size for each factor, and the bound gives the largest
// |result| / q that the case accepts.
struct range_case {
    const char* name;
    double a_span, b_span; // operand sizes in multiples of q
    double bound;          // |result| below bound * q
};

// Variable operands up to twelve reduced values (6.3q, the m = 7 leaves' sums)
// and up to the 8q the product accepts; second factors reduced or products.
TEST(VstResidue, ProductAndSquareAgainstInt128) {
    // Only the last row lets the second factor reach q. The first three keep it near q/2 while the
    // first factor grows.
    const range_case cases[] = {{"reduced", 0.5, 0.5, 0.52},
                                {"twelve reduced values", 6.3, 0.55, 0.8},
                                {"8q by q/2", 8.0, 0.5, 0.9},
                                {"both up to q", 1.0, 1.0, 0.55}};
    std::mt19937_64 rng(20);
    for (const qm_VST::PrimePair* p : all_pairs()) {
        const u64 q0 = prime(*p, 0), q1 = prime(*p, 1);
        for (const range_case& c : cases) {
            for (int t = 0; t < 400; ++t) {
                const i64 a0 = draw(rng, q0, c.a_span), a1 = draw(rng, q1, c.a_span);
                const i64 b0 = draw(rng, q0, c.b_span), b1 = draw(rng, q1, c.b_span);
                const vst::residue_pair a{{as_residue(a0), as_residue(a1)}},
                    b{{as_residue(b0), as_residue(b1)}};
                // The dispatched product is checked bit for bit against the scalar backend before
                // it is checked for value.
                const vst::residue_pair r = qm_VST_mod_mul(p, a, b);
                const vst::residue_pair rs = vst_mod_mul_b(vst_backend::scalar, p, a, b);
                ASSERT_TRUE(same_bits(r, rs)) << c.name;
                // The reference product is formed in 128 bits, so a 64-bit overflow cannot hide a
                // wrong residue.
                ASSERT_TRUE(congruent(r.lane[0], i128(a0) * b0, q0))
                    << c.name << " " << a0 << "*" << b0;
                ASSERT_TRUE(congruent(r.lane[1], i128(a1) * b1, q1))
                    << c.name << " " << a1 << "*" << b1;
                ASSERT_LT(std::fabs(double(as_int(r.lane[0]))), c.bound * double(q0)) << c.name;
                ASSERT_LT(std::fabs(double(as_int(r.lane[1]))), c.bound * double(q1)) << c.name;
                // Squares are checked only for the cases whose operand stays within q, which are
                // the reduced case and the both-up-to-q case.
                if (c.a_span <= 1.0) {
                    const vst::residue_pair s = qm_VST_mod_sqr(p, a);
                    ASSERT_TRUE(same_bits(s, vst_mod_sqr_b(vst_backend::scalar, p, a)));
                    ASSERT_TRUE(congruent(s.lane[0], i128(a0) * a0, q0));
                    ASSERT_TRUE(congruent(s.lane[1], i128(a1) * a1, q1));
                    ASSERT_LT(std::fabs(double(as_int(s.lane[0]))), c.bound * double(q0));
                }
            }
        }
        // 1 times w is w's class; 0 times w is 0.
        const vst::residue_pair w{{as_residue(i64(q0 / 3)), as_residue(-i64(q1 / 5))}};
        // The product with qm_VST_c_one only has to be congruent to w, not equal to it bit for
        // bit. The zero product, by contrast, must come out exactly 0.
        const vst::residue_pair one = qm_VST_mod_mul(p, qm_VST_c_one, w);
        EXPECT_TRUE(congruent(one.lane[0], i64(q0 / 3), q0));
        EXPECT_TRUE(congruent(one.lane[1], -i64(q1 / 5), q1));
        const vst::residue_pair zero = qm_VST_mod_mul(p, vst::residue_pair{{0, 0}}, w);
        EXPECT_EQ(as_int(zero.lane[0]), 0);
        EXPECT_EQ(as_int(zero.lane[1]), 0);
    }
}

TEST(VstResidue, ReductionAgainstInt128) {
    std::mt19937_64 rng(21);
    for (const qm_VST::PrimePair* p : all_pairs()) {
        const u64 q0 = prime(*p, 0), q1 = prime(*p, 1);
        // Exact edges: q/2 rounded down stays, rounded up flips, 31q + 5 is 5.
        const i64 edges[][2] = {{i64(q0 / 2), i64(q0 / 2)},
                                {i64(q0 / 2) + 1, i64(q0 / 2) + 1 - i64(q0)},
                                {31 * i64(q0) + 5, 5},
                                {-31 * i64(q0) - 5, -5}};
        // Lane 1 is given q1 itself, and it must reduce to exactly 0 alongside each lane-0 edge.
        // For example, with q0 = 101, the value 50 stays 50 and 51 becomes -50.
        for (auto& e : edges) {
            const vst::residue_pair r =
                qm_VST_reduce(p, vst::residue_pair{{as_residue(e[0]), as_residue(i64(q1))}});
            EXPECT_EQ(as_int(r.lane[0]), e[1]) << e[0];
            EXPECT_EQ(as_int(r.lane[1]), 0);
        }
        // Random draws reach 31.9q, just inside the 31q + 5 edge. Every result must be congruent
        // to its input and at most q/2 + 1 in size.
        for (int t = 0; t < 2000; ++t) {
            const i64 x0 = draw(rng, q0, 31.9), x1 = draw(rng, q1, 31.9);
            const vst::residue_pair x{{as_residue(x0), as_residue(x1)}};
            const vst::residue_pair r = qm_VST_reduce(p, x);
            ASSERT_TRUE(same_bits(r, vst_reduce_b(vst_backend::scalar, p, x)));
            ASSERT_TRUE(congruent(r.lane[0], x0, q0));
            ASSERT_TRUE(congruent(r.lane[1], x1, q1));
            ASSERT_LE(std::abs(as_int(r.lane[0])), i64(q0 / 2) + 1);
            ASSERT_LE(std::abs(as_int(r.lane[1])), i64(q1 / 2) + 1);
        }
    }
}

TEST(VstResidue, PowerAgainstInt128) {
    std::mt19937_64 rng(22);
    for (const qm_VST::PrimePair* p : all_pairs()) {
        const u64 q0 = prime(*p, 0), q1 = prime(*p, 1);
        const vst::residue_pair x{
            {as_residue(i64(rng() % q0) - i64(q0 / 2)), as_residue(i64(rng() % q1) - i64(q1 / 2))}};
        // Exponents 0 and 1 must give qm_VST_c_one and x bit for bit, not just values in the same
        // class.
        EXPECT_TRUE(same_bits(qm_VST_modpow_pair(p, 0, x), qm_VST_c_one));
        EXPECT_TRUE(same_bits(qm_VST_modpow_pair(p, 1, x), x));
        // The list mixes small, mid-sized and random exponents with ~u64(0), which sets every one
        // of the 64 exponent bits.
        const u64 exps[] = {2, 3, 1000003, q0 - 2, ~u64(0), rng()};
        for (u64 e : exps) {
            const vst::residue_pair r = qm_VST_modpow_pair(p, e, x);
            // The reference first maps the signed residue into [0, q) with mod, because powmod
            // works on unsigned values.
            EXPECT_TRUE(congruent(r.lane[0], powmod(mod(as_int(x.lane[0]), q0), e, q0), q0)) << e;
            EXPECT_TRUE(congruent(r.lane[1], powmod(mod(as_int(x.lane[1]), q1), e, q1), q1)) << e;
        }
    }
}

// The 48-bit value that a residue x of prime q packs to.
u64 packed_value(i64 x, u64 q) {
    // The balanced residue is offset by 2^47, so that a signed value maps to a nonnegative 48-bit
    // number. Residue 0, for example, becomes 2^47.
    i64 r = balanced(x, q);
    return u64(r + (i64(1) << 47));
}

TEST(VstPacked, PackAndUnpackEveryResidueOfAnElement) {
    std::mt19937_64 rng(23);
    for (int s = 0; s < 8; ++s) {
        SCOPED_TRACE(set_names[s]);
        const qm_VST::PrimeSet& st = set(s);
        const u64 V = st.element_vectors, P = st.block_points;
        // Each residue packs to 6 bytes and an element holds 2V residues, so an element takes 12V
        // bytes. This equals 24P bytes for two pairs, where V = 2P, and 48P bytes for four pairs,
        // where V = 4P.
        EXPECT_EQ(12 * V, st.pair_count == 2 ? 24 * P : 48 * P);
        doubles x(2 * V), back(2 * V);
        aligned_guarded<u8> packed(12 * V), packed_s(12 * V);
        std::vector<i64> ints(2 * V);
        for (u64 j = 0; j < V; ++j)
            for (int l = 0; l < 2; ++l) {
                // Runs of P consecutive vectors share pair j / P, and l picks which prime of the
                // pair the lane uses.
                const u64 q = prime(*st.pairs[j / P], l);
                // Unreduced values up to 15q, zeros, q itself and the edges.
                i64 v;
                // The pattern repeats every six vectors. Case 1 alternates between 0 (when j % 12
                // is 1) and q (when j % 12 is 7), and cases 4 and 5 draw reduced values.
                switch (j % 6) {
                case 0:
                    v = draw(rng, q, 15.0);
                    break;
                case 1:
                    v = j % 12 == 1 ? 0 : i64(q);
                    break;
                case 2:
                    v = -i64((q - 1) / 2);
                    break;
                case 3:
                    v = 3 * i64(q) + 5;
                    break;
                default:
                    v = draw(rng, q, 0.5);
                }
                ints[2 * j + l] = v;
                x[2 * j + l] = as_residue(v);
            }
        // The source is snapshotted so the test can confirm that packing only reads it.
        const std::vector<double> before = x.words();
        qm_VST_pack48(&st, x.data(), packed.data());
        vst_pack48_b(vst_backend::scalar, &st, x.data(), packed_s.data());
        EXPECT_EQ(x.words(), before) << "the pack changed its source";
        EXPECT_EQ(packed.words(), packed_s.words());
        for (u64 r = 0; r < 2 * V; ++r) {
            u64 v = 0;
            // Residue r occupies bytes 6r..6r+5, and those six bytes are copied into the low end
            // of v. The residue belongs to vector r / 2 and lane r % 2.
            std::memcpy(&v, packed.data() + 6 * r, 6);
            const u64 q = prime(*st.pairs[r / 2 / P], int(r % 2));
            ASSERT_EQ(v, packed_value(ints[r], q)) << "residue " << r << " value " << ints[r];
        }
        // Both backends unpack the same SSE-packed bytes, and their 2V doubles, which take 16V
        // bytes, are compared raw.
        qm_VST_unpack48(&st, back.data(), packed.data());
        doubles back_s(2 * V);
        vst_unpack48_b(vst_backend::scalar, &st, back_s.data(), packed.data());
        EXPECT_EQ(std::memcmp(back.data(), back_s.data(), 16 * V), 0);
        for (u64 r = 0; r < 2 * V; ++r) {
            const u64 q = prime(*st.pairs[r / 2 / P], int(r % 2));
            // Unpacking returns the balanced residue rather than the original value. For example,
            // 3q + 5 comes back as 5 whenever 5 < q/2.
            ASSERT_EQ(as_int(back[r]), balanced(ints[r], q)) << "residue " << r;
        }
        EXPECT_GUARDS(x);
        EXPECT_GUARDS(back);
        EXPECT_GUARDS(packed);
        EXPECT_GUARDS(packed_s);
    }
}

TEST(VstPacked, ByteEdges) {
    const qm_VST::PrimeSet& st = set(0);
    const u64 V = st.element_vectors;
    doubles x(2 * V);
    aligned_guarded<u8> packed(12 * V);
    qm_VST_pack48(&st, x.data(), packed.data()); // zeros
    for (u64 r = 0; r < 2 * V; ++r) {
        // Zero packs to 2^47, which is stored low byte first: five zero bytes followed by 0x80.
        const u8 want[6] = {0, 0, 0, 0, 0, 0x80};
        ASSERT_EQ(std::memcmp(packed.data() + 6 * r, want, 6), 0) << r;
    }
    // 48-bit values 0 and 2^48 - 1 unpack to -2^22 and (2^47 - 1) * 2^-25.
    std::memset(packed.data(), 0, 6);
    // The unpack evidently returns (v - 2^47) * 2^-25. So 0 gives -2^47 * 2^-25, which is -2^22,
    // and 2^48 - 1 gives (2^47 - 1) * 2^-25.
    std::memset(packed.data() + 6, 0xff, 6);
    qm_VST_unpack48(&st, x.data(), packed.data());
    EXPECT_EQ(x[0], -0x1p22);
    EXPECT_EQ(x[1], std::ldexp(double((u64(1) << 47) - 1), -25));
    // Residue 2 still holds the packed form of zero, 2^47. It must unpack to +0.0, and the check
    // is on its bits, so a negative zero would fail.
    EXPECT_EQ(std::bit_cast<u64>(x[2]), 0u); // +0.0
    EXPECT_GUARDS(packed);
    EXPECT_GUARDS(x);
}

} // namespace
