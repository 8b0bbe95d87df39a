// In-cache block transforms and their load and store edge kernels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hnt/internal/block.h"
#include "hnt/internal/radix.h"
#include "ring_oracle.h"

namespace {

// Every value is random except index 1, which gets the ring's two_pow_K() whenever n > 2, so each
// transform sees that value as well as random ones.
std::vector<big> random_values(const ring& R, std::mt19937_64& rng, u64 n) {
    std::vector<big> x(n);
    for (u64 k = 0; k < n; ++k)
        x[k] = R.random(rng);
    if (n > 2) x[1] = R.two_pow_K();
    return x;
}

// The scale factor that an unnormalized inverse leaves on each point. L stays at most 10 here, so
// the shift fits in unsigned long.
big power_of_two(u32 L) {
    return big((unsigned long)1 << L);
}

// Offsets below step_L worth trying: 0, 1, odd and even, word aligned and
// not, the largest.
std::vector<u64> offsets(u64 E, u32 L, std::mt19937_64& rng) {
    // The step is 128E / 2^L. For E = 4 and L = 3 it is 64, so 64 itself is dropped and the list
    // becomes 0, 1, 2, 33, 63 and a random value below 64.
    const u64 step = (128 * E) >> L;
    std::vector<u64> os = {0, 1, 2, 64, step / 2 + 1, step - 1, rng() % step};
    std::vector<u64> out;
    for (u64 o : os)
        if (o < step) out.push_back(o);
    return out;
}

// A transform of 2^L points needs 2^L to divide 128E, the order of sqrt(2).
bool has_root(u64 E, u32 L) {
    // Because of the loop tests, E = 4 and E = 12 stop at L = 9 (512 and 1536 are not multiples of
    // 1024). E = 8 and E = 24 reach L = 10.
    return (128 * E) % ((u64)1 << L) == 0;
}

// The parameter is E, the element size handed to ring, group_buf and the kernels.
class Block : public testing::TestWithParam<u64> {};

} // namespace

// E = 4 and 12 are 4 mod 8: the radix-8 paths, the 4 x 4 split at L = 4 and
// the 8 x 4 split at L = 5; E = 8 and 24 take radix 16.
TEST_P(Block, SmallTransformsMatchTheDefinitionAndInvert) {
    const u64 E = GetParam();
    ring R(E);
    std::mt19937_64 rng(E * 13);
    // The loop ends at the first L without a root. A larger L never has one either, since 2^L only
    // gains factors of two.
    for (u32 L = 1; L <= 10 && has_root(E, L); ++L) {
        // The stride S = E + 2 leaves one spare word after each element's E + 1 words. The offset
        // test uses the tight stride E + 1.
        const u64 N = (u64)1 << L, S = E + 2;
        std::vector<big> x = random_values(R, rng, N);
        group_buf g(E, S, N);
        g.load(R, x);
        qm_HNT_forward_small(g.elem(0), E, S, L, g.scratch());
        // The check is limited to L <= 7, at most 128 points, which is about 16K products.
        if (L <= 7) { // the definition costs N^2
            std::vector<big> want = naive_forward(R, x, L, 0);
            for (u64 p = 0; p < N; ++p)
                ASSERT_TRUE(R.equals(g.elem(p), want[p])) << "L=" << L << " p=" << p;
        }
        // The inverse does not divide by N, so a round trip returns each input times 2^L, as the
        // next check expects.
        qm_HNT_inverse_small(g.elem(0), E, S, L, g.scratch());
        for (u64 n = 0; n < N; ++n)
            ASSERT_TRUE(R.equals(g.elem(n), R.mul(x[n], power_of_two(L)))) << "L=" << L;
        // The guards are the words around the buffer. Neither transform may write outside its
        // elements.
        EXPECT_TRUE(g.guards_intact());
    }
}

TEST_P(Block, OffsetTransformIsThePlainOneTimesTwiddlesAndInverts) {
    const u64 E = GetParam();
    ring R(E);
    std::mt19937_64 rng(E * 17);
    for (u32 L = 2; L <= 10 && has_root(E, L); ++L) {
        const u64 N = (u64)1 << L, S = E + 1;
        std::vector<u64> os = offsets(E, L, rng);
        // For L >= 8 only the largest offset, step - 1, is tried, so the slow cases run once.
        if (L >= 8) os = {((128 * E) >> L) - 1}; // one offset for the largest groups
        for (u64 o : os) {
            std::vector<big> x = random_values(R, rng, N);
            group_buf plain(E, S, N), g(E, S, N);
            plain.load(R, x);
            g.load(R, x);
            qm_HNT_forward_small(plain.elem(0), E, S, L, plain.scratch());
            qm_HNT_forward_block(g.elem(0), E, S, L, o, g.scratch());
            for (u64 p = 0; p < N; ++p) {
                // Point p is the plain output times sqrt(2)^(o * bit_reverse(p, L)). For L = 3, p
                // = 1 and o = 1, the bit reversal is 4, so the factor is sqrt(2)^4 = 4.
                big want = mul_sqrt2_pow(R, R.value(plain.elem(p)), o * bit_reverse(p, L));
                ASSERT_TRUE(R.equals(g.elem(p), want)) << "L=" << L << " o=" << o << " p=" << p;
            }
            // The inverse with the same offset must remove the twiddles and leave 2^L x, as the
            // plain inverse does.
            qm_HNT_inverse_block(g.elem(0), E, S, L, o, g.scratch());
            for (u64 n = 0; n < N; ++n)
                ASSERT_TRUE(R.equals(g.elem(n), R.mul(x[n], power_of_two(L))))
                    << "L=" << L << " o=" << o;
            EXPECT_TRUE(g.guards_intact());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Block, testing::Values(4, 8, 12, 24),
                         [](const testing::TestParamInfo<u64>& i) {
                             // These names become E4, E8, E12 and E24 in the test names.
                             return "E" + std::to_string(i.param);
                         });

namespace {

// Each entry picks one of the four edge load kernels by its size 2^L and whether it applies
// twiddles.
struct load_kernel {
    const char* name;
    u32 L;
    bool twiddled;
};

// Exactly one branch matches each table entry. The offset o reaches only the twiddled kernels.
void run_load(const load_kernel& k, const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data,
              u64 E, u64 S, u64 o, u32* scratch) {
    if (k.L == 3 && !k.twiddled) qm_HNT_forward_load8(in, first, pstep, data, E, S, scratch);
    if (k.L == 3 && k.twiddled)
        qm_HNT_forward_load8_twiddled(in, first, pstep, data, E, S, o, scratch);
    if (k.L == 4 && !k.twiddled) qm_HNT_forward_load16(in, first, pstep, data, E, S, scratch);
    if (k.L == 4 && k.twiddled)
        qm_HNT_forward_load16_twiddled(in, first, pstep, data, E, S, o, scratch);
}

const load_kernel edge_kernels[] = {
    {"8", 3, false}, {"8 twiddled", 3, true}, {"16", 4, false}, {"16 twiddled", 4, true}};

} // namespace

TEST(BlockEdges, LoadKernelsTransformTheOperandPieces) {
    // Each piece is P = 3 operand words, zero-extended to E + 1 = 9 words. The stride is tight, so
    // a kernel writing past E + 1 words would hit the next element or a guard.
    const u64 E = 8, P = 3, S = E + 1;
    ring R(E);
    std::mt19937_64 rng(5);
    std::vector<u32> operand(40);
    for (u32& w : operand)
        w = (u32)rng() | 1;
    qm_HNT_input_ctx in{operand.data(), operand.size(), P, 4, E};
    // first/pstep: pieces inside, cut by the operand's end (piece 13 holds
    // words 39 only), and wholly past it.
    struct {
        u64 first, pstep;
    } placements[] = {{0, 1}, {1, 2}, {6, 1}, {13, 1}, {20, 3}};
    for (const load_kernel& k : edge_kernels)
        for (auto pl : placements) {
            const u64 N = (u64)1 << k.L;
            // The twiddled kernels get o = 5; the plain ones are compared with the offset-0
            // definition.
            const u64 o = k.twiddled ? 5 : 0;
            std::vector<big> pieces(N);
            for (u64 j = 0; j < N; ++j) {
                std::vector<u32> x(E + 1, 0);
                for (u64 w = 0; w < P; ++w) {
                    // Take first = 13 and j = 0: at is 39, 40 and 41, so only x[0] comes from the
                    // operand and the other words stay zero.
                    u64 at = (pl.first + j * pl.pstep) * P + w;
                    if (at < operand.size()) x[w] = operand[at];
                }
                pieces[j] = R.value(x.data());
            }
            group_buf g(E, S, N);
            for (u64 j = 0; j < N; ++j)
                std::fill(g.elem(j), g.elem(j) + E + 1, 0xDEADBEEFu); // stale contents
            run_load(k, &in, pl.first, pl.pstep, g.elem(0), E, S, o, g.scratch());
            std::vector<big> want = naive_forward(R, pieces, k.L, o);
            for (u64 p = 0; p < N; ++p)
                EXPECT_TRUE(R.equals(g.elem(p), want[p]))
                    << k.name << " first=" << pl.first << " p=" << p;
            EXPECT_TRUE(g.guards_intact());
        }
}

namespace {

using store_fn = u32 (*)(const qm_HNT_output_ctx*, u64, u64, u32, u32*, u64, u64, u64, u32*);
using inv_fn = void (*)(u32*, u64, u64, u64, u32*);

// These adapters ignore the offset so that the plain kernels fit store_fn and inv_fn next to the
// twiddled ones.
u32 store8(const qm_HNT_output_ctx* o, u64 f, u64 ps, u32 ch, u32* d, u64 E, u64 S, u64, u32* c) {
    return qm_HNT_inverse_store8(o, f, ps, ch, d, E, S, c);
}
u32 store16(const qm_HNT_output_ctx* o, u64 f, u64 ps, u32 ch, u32* d, u64 E, u64 S, u64, u32* c) {
    return qm_HNT_inverse_store16(o, f, ps, ch, d, E, S, c);
}
void inv8(u32* p, u64 E, u64 S, u64, u32* c) {
    qm_HNT_inverse8(p, E, S, c);
}
void inv16(u32* p, u64 E, u64 S, u64, u32* c) {
    qm_HNT_inverse16(p, E, S, c);
}

} // namespace

// A store kernel equals its inverse kernel followed by one store per
// element; a point that fails its check still lets every other point be
// stored, and the kernel returns 1.
TEST(BlockEdges, StoreKernelsStoreEveryPointAfterTheInverse) {
    // The array holds 2^5 = 32 elements of E + 1 = 17 words each. Each point stores P = 7 words of
    // the product.
    const u64 E = 16, P = 7;
    const u32 s = 5;
    ring R(E);
    std::mt19937_64 rng(9);
    struct {
        const char* name;
        u32 L;
        store_fn store;
        inv_fn inv;
        u64 o;
    } kernels[] = {{"8", 3, store8, inv8, 0},
                   {"8 twiddled", 3, qm_HNT_inverse_store8_twiddled, qm_HNT_radix8_inv, 7},
                   {"16", 4, store16, inv16, 0},
                   {"16 twiddled", 4, qm_HNT_inverse_store16_twiddled, qm_HNT_radix16_inv, 33}};
    for (const auto& k : kernels)
        for (u32 chained : {0u, 1u})
            for (bool poison : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << k.name << " chained=" << chained << " poison=" << poison);
                // The group is elements 1, 3, 5 and so on, S = 2 * stride apart. The even elements
                // are the predecessors, which the kernel only reads.
                const u64 N = (u64)1 << k.L, pstep = 2, first = 1, stride = E + 1;
                // The whole array of 2^s elements; the group is elements
                // first + j * pstep; the others are predecessors.
                std::vector<u32> T(((u64)1 << s) * stride);
                // Each element gets random low E - 2 words. A predecessor's words beyond P are
                // what the chained check adds in.
                for (u64 i = 0; i < ((u64)1 << s); ++i) {
                    std::vector<u32> w(E + 1, 0);
                    for (u64 j = 0; j < E - 2; ++j)
                        w[j] = (u32)rng();
                    R.store(R.value(w.data()), T.data() + i * stride);
                }
                // Forward-transform the group's values so that its inverse
                // gives 2^L times small points (which then scale below 2^(32(E-2))).
                std::vector<big> points(N);
                for (u64 j = 0; j < N; ++j) {
                    std::vector<u32> w(E + 1, 0);
                    for (u64 q = 0; q < E - 3; ++q)
                        w[q] = (u32)rng();
                    points[j] = R.value(w.data());
                    // Point 3 has E - 3 random words. Shifting it by 96 bits, three more words,
                    // takes it past the bound the store checks.
                    if (poison && j == 3)
                        mpz_mul_2exp(points[j].v, points[j].v, 96); // exceeds the bound
                }
                std::vector<big> scaled(N);
                // The inverse's factor 2^L times 2^(s - L) gives 2^s times each point. For L = 3
                // and s = 5 the scale here is 4. The final checks then expect the points
                // themselves.
                for (u64 j = 0; j < N; ++j)
                    scaled[j] = R.mul(points[j], R.pow2((i64)s - (i64)k.L));
                std::vector<big> y = naive_forward(R, scaled, k.L, k.o);
                u32* data = T.data() + first * stride;
                const u64 S = pstep * stride;
                for (u64 j = 0; j < N; ++j)
                    R.store(y[j], data + j * S);
                // The kernel path and the reference path each start from an identical copy of the
                // array.
                std::vector<u32> T2 = T;

                // The window covers all 32 * 7 = 224 product words. They are prefilled so any word
                // left unstored stays visible.
                const u64 lo = 0, hi = P * ((u64)1 << s);
                std::vector<u32> out1(hi, 0xDEADBEEFu), out2 = out1;
                qm_HNT_output_ctx o1{out1.data(), hi, lo, P, s, E, stride},
                    o2{out2.data(), hi, lo, P, s, E, stride};
                std::vector<u32> scratch1(2 * (E + 1)), scratch2(2 * (E + 1));
                u32 r1 = k.store(&o1, first, pstep, chained, data, E, S, k.o, scratch1.data());
                u32* data2 = T2.data() + first * stride;
                k.inv(data2, E, S, k.o, scratch2.data());
                u32 r2 = 0;
                for (u64 j = 0; j < N; ++j)
                    r2 |= qm_HNT_store_point(&o2, data2 + j * S, first + j * pstep,
                                             chained ? stride : 0, scratch2.data());
                EXPECT_EQ(r1, poison ? 1u : 0u);
                EXPECT_EQ(r1, r2);
                EXPECT_EQ(out1, out2);
                // The two paths must also leave the transformed array the same, predecessors
                // included.
                EXPECT_EQ(T, T2);
                // Each good point's low words reached the product: with the
                // predecessors' carried parts when chained.
                for (u64 j = 0; j < N; ++j) {
                    // The poisoned point's words stay at their fill, yet the points after it are
                    // still stored.
                    if (poison && j == 3) {
                        for (u64 q = 0; q < P; ++q)
                            EXPECT_EQ(out1[(first + j * pstep) * P + q], 0xDEADBEEFu);
                        continue;
                    }
                    big v = points[j];
                    if (chained) {
                        big prev;
                        // The predecessor sits at an even index and is never written, so T still
                        // holds its low E - P words, its carried part.
                        mpz_import(prev.v, E - P, -1, 4, 0, 0,
                                   T.data() + (first + j * pstep - 1) * stride);
                        mpz_add(v.v, v.v, prev.v);
                    }
                    // Only the low 32P bits, the point's P output words, are compared.
                    mpz_fdiv_r_2exp(v.v, v.v, 32 * P);
                    std::vector<u32> low(P, 0);
                    mpz_export(low.data(), nullptr, -1, 4, 0, 0, v.v);
                    for (u64 q = 0; q < P; ++q)
                        EXPECT_EQ(out1[(first + j * pstep) * P + q], low[q]) << j;
                }
            }
}
