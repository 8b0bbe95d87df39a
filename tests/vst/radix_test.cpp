// Radix-4 and radix-8 kernels, every variant and direction, against a naive
// transform per lane and point (naive_transform.h): the outputs at the signed
// twiddle positions (points, low), the true powers in bit-reversed order
// (blocks), the plain butterfly times running outer rows (outer); the rows
// advanced by their step to the power block_points / 4; forward then inverse
// giving 4 x or 8 x even from the largest inputs; blocks and blocks_reduced
// congruent; the SSE kernels against their scalar twins bit for bit.
#include "naive_transform.h"
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/radix.h"

namespace {

using namespace vt;
using vstk::var;

// n elements of one set, 16-byte aligned, between guard runs.
struct elements {
    const qm_VST::PrimeSet& st;
    u64 n;
    doubles mem;
    elements(const qm_VST::PrimeSet& s, u64 count)
        : st(s), n(count), mem(2 * s.element_vectors * count) {}
    double* at(u64 j) { return mem.data() + 2 * st.element_vectors * j; }
    std::vector<residues> values() {
        std::vector<residues> v;
        for (u64 j = 0; j < n; ++j)
            v.push_back(residues_of(st, at(j)));
        return v;
    }
};

void run_kernel(bool sse, int radix, var v, bool inverse, const qm_VST::PrimeSet& st, elements& x,
                const vstk::twiddles& t) {
    double* e[8];
    for (int j = 0; j < radix; ++j)
        e[j] = x.at(u64(j));
    if (radix == 4)
        sse ? vstk::radix4<vstv::vsse>::run(v, inverse, &st, e, t)
            : vstk::radix4<vstv::vscalar>::run(v, inverse, &st, e, t);
    else
        sse ? vstk::radix8<vstv::vsse>::run(v, inverse, &st, e, t)
            : vstk::radix8<vstv::vscalar>::run(v, inverse, &st, e, t);
}

struct kernel_case {
    int radix;
    var v;
    u32 level;
    u64 offset;
    const char* name;
};

const kernel_case kernel_cases[] = {
    {4, var::low, 2, 0, "r4 low"},
    {4, var::points, 2, 0, "r4 points (2, 0)"},
    {4, var::points, 5, 3, "r4 points (5, 3)"},
    {4, var::points, 9, 100, "r4 points (9, 100)"},
    {4, var::blocks, 2, 0, "r4 blocks (2, 0)"},
    {4, var::blocks, 7, 29, "r4 blocks (7, 29)"},
    {4, var::blocks_reduced, 7, 29, "r4 blocks_reduced (7, 29)"},
    {4, var::outer, 0, 0, "r4 outer"},
    {8, var::low, 3, 0, "r8 low"},
    {8, var::points, 3, 0, "r8 points (3, 0)"},
    {8, var::points, 8, 21, "r8 points (8, 21)"},
    {8, var::blocks, 3, 0, "r8 blocks (3, 0)"},
    {8, var::blocks, 9, 37, "r8 blocks (9, 37)"},
    {8, var::outer, 0, 0, "r8 outer"},
};

// p4m1 (64 points, 2 pairs), p4m5 (80 points: the blocks kernels' m) and
// p8m3 (96 points, 4 pairs).
const int kernel_sets[] = {0, 2, 5};

TEST(VstRadix, EveryVariantMatchesTheNaiveTransform) {
    for (const kernel_case& c : kernel_cases)
        for (int slot : kernel_sets)
            for (bool inverse : {false, true}) {
                const qm_VST::PrimeSet& st = tables76().sets[slot];
                SCOPED_TRACE(std::string(c.name) + (inverse ? " inverse, " : " forward, ") +
                             set_names[slot]);
                std::mt19937_64 rng(u64(slot) * 131 + c.level);
                elements x(st, u64(c.radix)), y(st, u64(c.radix));
                for (int j = 0; j < c.radix; ++j)
                    fill_element(st, x.at(u64(j)), rng);
                std::memcpy(y.at(0), x.at(0), 16 * st.element_vectors * u64(c.radix));
                const u32 l = c.radix == 4 ? 2 : 3;
                const u32 level = c.v == var::low ? l : c.level;
                const u64 row = 3;
                outer_tables o(st, u64(c.radix), row, rng);
                std::vector<residues> in = x.values(), want;
                vstk::twiddles t = vstk::context(level, c.offset);
                if (c.v == var::outer) {
                    t = vstk::outer_rows(o.rows.data(), o.steps.data(), row);
                    if (inverse) apply_rows(st, in, o, row);
                    want = naive_transform(st, in, l, l, 0, naive_kind::columns, inverse);
                    if (!inverse) apply_rows(st, want, o, row);
                } else {
                    const naive_kind kind = c.v == var::low || c.v == var::points
                                                ? naive_kind::points
                                                : naive_kind::columns;
                    want = naive_transform(st, in, l, level, c.offset, kind, inverse);
                }
                const std::vector<vst::residue_pair> rows_before = o.rows.words();
                run_kernel(true, c.radix, c.v, inverse, st, x, t);
                for (int j = 0; j < c.radix; ++j)
                    EXPECT_EQ(differs(st, x.at(u64(j)), want[u64(j)]), "") << "output " << j;
                // The scalar twin, from the same inputs and rows.
                if (c.v == var::outer) {
                    const std::vector<vst::residue_pair> advanced = o.rows.words();
                    std::copy(rows_before.begin(), rows_before.end(), o.rows.data());
                    run_kernel(false, c.radix, c.v, inverse, st, y, t);
                    EXPECT_EQ(0, std::memcmp(advanced.data(), o.rows.data(), 16 * advanced.size()));
                    // Rows row .. row + radix - 1 moved on by step^(P/4),
                    // the others and the steps unchanged.
                    for (u64 r = 0; r < o.rows_total; ++r)
                        for (u64 i = 0; i < st.pair_count; ++i)
                            for (int v = 0; v < 4; ++v)
                                for (int lane = 0; lane < 2; ++lane) {
                                    const u64 q = prime(*st.pairs[i], lane),
                                              at = (r * st.pair_count + i) * 4 + u64(v);
                                    const bool used = r >= row && r < row + u64(c.radix);
                                    const u64 s = res(o.steps[r * st.pair_count + i].lane[lane], q);
                                    const u64 factor = used ? powmod(s, st.block_points / 4, q) : 1;
                                    EXPECT_EQ(res(advanced[at].lane[lane], q),
                                              mulmod(res(rows_before[at].lane[lane], q), factor, q))
                                        << "row " << r;
                                }
                } else {
                    run_kernel(false, c.radix, c.v, inverse, st, y, t);
                }
                EXPECT_EQ(0, std::memcmp(x.at(0), y.at(0), 16 * st.element_vectors * u64(c.radix)))
                    << "SSE and scalar differ";
                EXPECT_GUARDS(x.mem);
                EXPECT_GUARDS(o.rows);
            }
}

// Forward then inverse with the same arguments gives radix times the input,
// from the largest inputs (every residue +-(q-1)/2): the forward sums and
// products reach the inverse unreduced. The outer kernels get the inverse
// twiddles in the state the forward found; blocks forward is also undone by
// blocks_reduced inverse.
TEST(VstRadix, ForwardThenInverseGivesTheRadixTimesTheInput) {
    struct pairing {
        int radix;
        var forward, inverse;
        u32 level;
        u64 offset;
    };
    const pairing pairings[] = {
        {4, var::low, var::low, 2, 0},
        {4, var::points, var::points, 9, 77},
        {4, var::blocks, var::blocks, 9, 77},
        {4, var::blocks_reduced, var::blocks_reduced, 9, 77},
        {4, var::blocks, var::blocks_reduced, 9, 77},
        {4, var::outer, var::outer, 0, 0},
        {8, var::low, var::low, 3, 0},
        {8, var::points, var::points, 9, 50},
        {8, var::blocks, var::blocks, 9, 50},
        {8, var::outer, var::outer, 0, 0},
    };
    for (const pairing& c : pairings)
        for (int slot = 0; slot < 8; ++slot) {
            const qm_VST::PrimeSet& st = tables76().sets[slot];
            SCOPED_TRACE("radix " + std::to_string(c.radix) + " variants " +
                         std::to_string(int(c.forward)) + "/" + std::to_string(int(c.inverse)) +
                         ", " + set_names[slot]);
            std::mt19937_64 rng(u64(slot) + 5);
            elements x(st, u64(c.radix));
            for (int j = 0; j < c.radix; ++j)
                fill_element(st, x.at(u64(j)), rng, true);
            const std::vector<residues> in = x.values();
            outer_tables o(st, u64(c.radix), 0, rng);
            vstk::twiddles t = vstk::context(c.level, c.offset);
            if (c.forward == var::outer) t = vstk::outer_rows(o.rows.data(), o.steps.data(), 0);
            const std::vector<vst::residue_pair> rows_before = o.rows.words();
            run_kernel(true, c.radix, c.forward, false, st, x, t);
            std::copy(rows_before.begin(), rows_before.end(), o.rows.data());
            o.invert();
            run_kernel(true, c.radix, c.inverse, true, st, x, t);
            for (int j = 0; j < c.radix; ++j)
                EXPECT_EQ(differs(st, x.at(u64(j)), times(st, in[u64(j)], u64(c.radix))), "")
                    << "element " << j;
            EXPECT_GUARDS(x.mem);
        }
}

// The blocks and blocks_reduced kernels give the same residues; blocks leaves
// output 0 as the plain sum of the four inputs (forward) and blocks_reduced
// reduces outputs 0 and 2.
TEST(VstRadix, BlocksAndReducedBlocksAreCongruent) {
    for (int slot : kernel_sets) {
        const qm_VST::PrimeSet& st = tables76().sets[slot];
        SCOPED_TRACE(set_names[slot]);
        std::mt19937_64 rng(u64(slot) + 17);
        elements a(st, 4), b(st, 4);
        for (int j = 0; j < 4; ++j)
            fill_element(st, a.at(u64(j)), rng, true);
        std::memcpy(b.at(0), a.at(0), 64 * st.element_vectors);
        const std::vector<double> in(a.at(0), a.at(0) + 8 * st.element_vectors);
        const vstk::twiddles t = vstk::context(6, 11);
        run_kernel(true, 4, var::blocks, false, st, a, t);
        run_kernel(true, 4, var::blocks_reduced, false, st, b, t);
        const u64 V2 = 2 * st.element_vectors;
        for (u64 x = 0; x < V2; ++x) {
            EXPECT_EQ(a.at(0)[x], (in[x] + in[2 * V2 + x]) + (in[V2 + x] + in[3 * V2 + x]));
            const u64 q = lane_prime(st, x);
            for (int j : {0, 2})
                EXPECT_LE(std::abs(as_int(b.at(u64(j))[x])), i64(q / 2 + 8)) << "output " << j;
        }
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(differs(st, a.at(u64(j)), residues_of(st, b.at(u64(j)))), "");
        run_kernel(true, 4, var::blocks, true, st, a, t);
        run_kernel(true, 4, var::blocks_reduced, true, st, b, t);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(differs(st, a.at(u64(j)), residues_of(st, b.at(u64(j)))), "");
    }
}

} // namespace
