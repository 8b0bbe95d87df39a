// Operand pieces and product points: loads, scaled and checked stores with
// overlap-add into a window of the product, and the run-boundary pass.
#include <gtest/gtest.h>

#include <vector>

#include "hnt/internal/points.h"
#include "ring_oracle.h"

TEST(Points, LoadPieceCopiesThePieceAndZeroFills) {
    const u64 E = 8, P = 3;
    std::vector<u32> operand = {11, 12, 13, 21, 22, 23, 31, 32, 33, 41};
    qm_HNT_input_ctx in{operand.data(), operand.size(), P, 3, E};
    struct {
        u64 i;
        std::vector<u32> want; // the first words; all others zero
    } cases[] = {{0, {11, 12, 13}}, {2, {31, 32, 33}}, {3, {41}},
                 {4, {}},           {1000, {}},        {~(u64)0 / 2, {}}};
    for (const auto& c : cases) {
        std::vector<u32> x(E + 3, 0xDEADBEEFu);
        qm_HNT_load_piece(&in, x.data(), c.i);
        for (u64 k = 0; k <= E; ++k)
            EXPECT_EQ(x[k], k < c.want.size() ? c.want[k] : 0u) << c.i << " " << k;
        EXPECT_EQ(x[E + 1], 0xDEADBEEFu);
    }
}

TEST(Points, LoadStridedPlacesPiecesAndClearsTheRest) {
    const u64 E = 4, P = 2, step = E + 3, count = 6;
    std::vector<u32> operand = {1, 2, 3, 4, 5}; // pieces {1,2} {3,4} {5}
    for (u64 length : {(u64)5, (u64)0, (u64)4}) {
        std::vector<u32> T(count * step + 4, 0xDEADBEEFu);
        qm_HNT_load_strided(T.data(), E, step, count, operand.data(), length, P);
        const u64 pieces = (length + P - 1) / P;
        for (u64 k = 0; k < count; ++k)
            for (u64 w = 0; w <= E; ++w) {
                u64 at = k * P + w;
                u32 want = (k < pieces && w < P && at < length) ? operand[at] : 0;
                EXPECT_EQ(T[k * step + w], want) << length << " " << k << " " << w;
            }
        // Beyond the last piece every word (gaps too) is zero up to count * step.
        u64 from = pieces ? (pieces - 1) * step + E + 1 : 0;
        for (u64 w = from; w < count * step; ++w)
            EXPECT_EQ(T[w], 0u) << length << " " << w;
        for (u64 w = count * step; w < T.size(); ++w)
            EXPECT_EQ(T[w], 0xDEADBEEFu);
    }
}

namespace {

// 2^s points with random values c_i below 2^(32(E-2)) (the last below
// 2^(32P)), each held in its
// element as c_i * 2^s (the inverse transform's unscaled output).
struct point_set {
    u64 E, P, stride, N;
    u32 s;
    ring R;
    std::vector<big> c;
    std::vector<u32> T;
    point_set(u64 E_, u32 s_, std::mt19937_64& rng)
        : E(E_), P((E_ - 2) / 2), stride(E_ + 2), N((u64)1 << s_), s(s_), R(E_), c(N),
          T(N * stride, 0) {
        for (u64 i = 0; i < N; ++i) {
            std::vector<u32> w(E + 1, 0);
            // The last point holds P words: a product ends at word P * 2^s.
            const u64 words = i + 1 < N ? E - 2 : P;
            for (u64 k = 0; k < words; ++k)
                w[k] = (u32)rng();
            if (i % 5 == 1) std::fill(w.begin(), w.begin() + words, 0xFFFFFFFFu); // long carries
            c[i] = R.value(w.data());
            R.store(R.mul(c[i], R.pow2(s)), T.data() + i * stride);
        }
    }
    // Sum of c_i * 2^(32 P i) over the points with i*P + E >= lo.
    big sum(u64 lo) const {
        big f;
        for (u64 i = 0; i < N; ++i)
            if (i * P + E >= lo) {
                big t;
                mpz_mul_2exp(t.v, c[i].v, 32 * P * i);
                mpz_add(f.v, f.v, t.v);
            }
        return f;
    }
    // Words [lo, hi) of a number.
    static std::vector<u32> window(const big& f, u64 lo, u64 hi) {
        big t;
        mpz_fdiv_q_2exp(t.v, f.v, 32 * lo);
        mpz_fdiv_r_2exp(t.v, t.v, 32 * (hi - lo));
        std::vector<u32> w(hi - lo, 0);
        mpz_export(w.data(), nullptr, -1, 4, 0, 0, t.v);
        return w;
    }
};

// The window's words as a number.
big as_big(const std::vector<u32>& w) {
    big r;
    mpz_import(r.v, w.size(), -1, 4, 0, 0, w.data());
    return r;
}

} // namespace

// Stores every point in order, chained (runs = 0) or in 2^r runs whose first
// points are unchained, closed by the run-boundary pass. For lo = 0 the
// window is the product's; above 0 it holds the sum of the points that
// reach within E words of lo, and at most a carry per dropped boundary
// separates it from the product's words.
TEST(Points, StoresOverlapAddIntoTheWindow) {
    std::mt19937_64 rng(42);
    struct {
        u64 E;
        u32 s;
    } shapes[] = {{8, 4}, {12, 5}, {24, 3}};
    for (auto shape : shapes) {
        point_set ps(shape.E, shape.s, rng);
        const u64 full = ps.P * ps.N;
        const big product = ps.sum(0);
        const u64 P = ps.P, E = ps.E;
        // Windows: whole, cut at the top inside a point, and starting at,
        // just above and well above point boundaries and inside carried parts.
        std::vector<std::pair<u64, u64>> windows = {{0, full},
                                                    {0, 3 * P + 1},
                                                    {1, full},
                                                    {P, full - 3},
                                                    {P + 1, 5 * P + 2},
                                                    {2 * P + E - 1, full},
                                                    {3 * P + E + 1, full},
                                                    {4 * P + 2, 6 * P}};
        for (auto [lo, hi] : windows)
            for (u32 r = 0; r <= 3 && r <= ps.s; ++r) {
                SCOPED_TRACE(testing::Message()
                             << "E=" << E << " lo=" << lo << " hi=" << hi << " r=" << r);
                std::vector<u32> T = ps.T;
                std::vector<u32> out(hi - lo + 2, 0xDEADBEEFu);
                qm_HNT_output_ctx o{out.data() + 1, hi, lo, P, ps.s, E, ps.stride};
                std::vector<u32> scratch(E + 1);
                const u64 R = ps.N >> r;
                u32 result = 0;
                for (u64 i = 0; i < ps.N; ++i)
                    result |= qm_HNT_store_point(&o, T.data() + i * ps.stride, i,
                                                 i % R ? ps.stride : 0, scratch.data());
                qm_HNT_add_pieces(&o, T.data(), r);
                EXPECT_EQ(result, 0u);
                EXPECT_EQ(out.front(), 0xDEADBEEFu);
                EXPECT_EQ(out.back(), 0xDEADBEEFu);
                std::vector<u32> got(out.begin() + 1, out.end() - 1);
                std::vector<u32> exact = point_set::window(product, lo, hi);
                if (lo == 0) {
                    EXPECT_EQ(got, exact);
                    continue;
                }
                if (r == 0) {
                    EXPECT_EQ(got, point_set::window(ps.sum(lo), lo, hi));
                }
                big diff;
                mpz_sub(diff.v, as_big(exact).v, as_big(got).v);
                mpz_fdiv_r_2exp(diff.v, diff.v, 32 * (hi - lo));
                EXPECT_LE(mpz_cmp_ui(diff.v, (1u << r) + 1), 0);
            }
    }
}

TEST(Points, PointsOutsideTheWindowAndFailedChecks) {
    std::mt19937_64 rng(7);
    point_set ps(8, 3, rng);
    const u64 E = ps.E, P = ps.P; // P = 3
    std::vector<u32> scratch(E + 1);
    auto elem = [&](std::vector<u32>& T, u64 i) { return T.data() + i * ps.stride; };
    {
        // A point at or above hi stores nothing.
        std::vector<u32> T = ps.T, out(4, 0xDEADBEEFu);
        qm_HNT_output_ctx o{out.data(), 2 * P, 2 * P - 4, P, ps.s, E, ps.stride};
        EXPECT_EQ(qm_HNT_store_point(&o, elem(T, 2), 2, ps.stride, scratch.data()), 0u);
        EXPECT_EQ(out, std::vector<u32>(4, 0xDEADBEEFu));
        EXPECT_TRUE(std::equal(T.begin(), T.end(), ps.T.begin()));
    }
    {
        // Wholly below lo: the element keeps its contents; within P of the
        // window: its carried part becomes zero.
        const u64 lo = 1 * P + E + P + 1;
        std::vector<u32> T = ps.T, out(4, 0xDEADBEEFu);
        qm_HNT_output_ctx o{out.data(), lo + 4, lo, P, ps.s, E, ps.stride};
        EXPECT_EQ(qm_HNT_store_point(&o, elem(T, 1), 1, 0, scratch.data()), 0u);
        EXPECT_TRUE(std::equal(T.begin(), T.end(), ps.T.begin()));
        EXPECT_EQ(qm_HNT_store_point(&o, elem(T, 2), 2, ps.stride, scratch.data()), 0u);
        for (u64 k = 0; k < E - P; ++k)
            EXPECT_EQ(elem(T, 2)[k], 0u);
        EXPECT_EQ(out, std::vector<u32>(4, 0xDEADBEEFu));
    }
    {
        // A scaled value reaching word E-1 (or E) fails and writes nothing.
        for (u64 top : {E - 1, E}) {
            std::vector<u32> T = ps.T, out(3 * P, 0xDEADBEEFu);
            big bad;
            mpz_set_ui(bad.v, 1);
            mpz_mul_2exp(bad.v, bad.v, 32 * top);
            if (top == E) mpz_set(bad.v, ps.R.two_pow_K().v);
            ps.R.store(ps.R.mul(bad, ps.R.pow2(ps.s)), elem(T, 1));
            std::vector<u32> before(elem(T, 1), elem(T, 1) + E + 1);
            qm_HNT_output_ctx o{out.data(), 3 * P, 0, P, ps.s, E, ps.stride};
            EXPECT_EQ(qm_HNT_store_point(&o, elem(T, 0), 0, 0, scratch.data()), 0u);
            EXPECT_EQ(qm_HNT_store_point(&o, elem(T, 1), 1, ps.stride, scratch.data()), 1u);
            for (u64 k = P; k < 2 * P; ++k)
                EXPECT_EQ(out[k], 0xDEADBEEFu);
            EXPECT_TRUE(std::equal(before.begin(), before.end(), elem(T, 1)));
        }
    }
    {
        // With one run, or a window that ends inside the first run, the
        // run-boundary pass changes nothing.
        std::vector<u32> out(4 * P, 0x12345678u), copy = out;
        qm_HNT_output_ctx o{out.data(), 4 * P, 0, P, ps.s, E, ps.stride};
        std::vector<u32> T = ps.T;
        qm_HNT_add_pieces(&o, T.data(), 0);
        qm_HNT_add_pieces(&o, T.data(), 1); // runs of 4 points: hi = 4P
        EXPECT_EQ(out, copy);
    }
}
