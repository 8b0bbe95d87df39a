// Appliers and recursive transforms on the padded work area: the b and cd
// recursions against the naive transforms at their contexts (the split
// cases l = 4 at (6, 1) and l = 5, 6, 7 included), the ce recursion as a cd
// transform times the outer rows, forward then inverse giving 2^l times the
// input from the largest inputs, the scalar twin bit for bit, and nothing
// written outside the transform's elements.
#include "naive_transform.h"
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/passes.h"
#include "vst_kernels/transforms.h"

namespace {

using namespace vt;
using vstk::grp;

struct recursion_case {
    grp g;
    u32 l, level;
    u64 offset, first, step;
};

const recursion_case recursion_cases[] = {
    {grp::b, 2, 2, 0, 0, 1},  {grp::b, 3, 5, 2, 1, 3},  {grp::b, 4, 4, 0, 0, 1},
    {grp::b, 4, 6, 1, 2, 1},  {grp::b, 5, 5, 0, 0, 1},  {grp::b, 5, 8, 3, 1, 2},
    {grp::b, 6, 6, 0, 0, 1},  {grp::b, 7, 7, 0, 3, 1},  {grp::cd, 2, 2, 0, 0, 1},
    {grp::cd, 3, 6, 5, 0, 2}, {grp::cd, 4, 6, 1, 2, 1}, {grp::cd, 5, 9, 7, 0, 1},
    {grp::cd, 6, 6, 0, 1, 1}, {grp::cd, 7, 7, 0, 0, 1},
};

template <class V>
void run(bool inverse, grp g, const qm_VST::PrimeSet& st, double* work, const recursion_case& c,
         const vstk::twiddles& t) {
    if (inverse)
        vstk::recursions<V>::inverse(g, &st, work, c.l, c.first, c.step, t);
    else
        vstk::recursions<V>::forward(g, &st, work, c.l, c.first, c.step, t);
}

TEST(VstRecursions, PointsAndColumnsMatchTheNaiveTransform) {
    for (const recursion_case& c : recursion_cases)
        for (int slot : {0, 5})
            for (bool inverse : {false, true}) {
                const qm_VST::PrimeSet& st = tables76().sets[slot];
                SCOPED_TRACE(std::string(c.g == grp::b ? "b" : "cd") + " l " + std::to_string(c.l) +
                             " at (" + std::to_string(c.level) + ", " + std::to_string(c.offset) +
                             ") first " + std::to_string(c.first) + " step " +
                             std::to_string(c.step) + (inverse ? " inverse " : " ") +
                             set_names[slot]);
                const u64 n = u64(1) << c.l, span = c.first + (n - 1) * c.step + 1;
                work_area w(st, span), twin(st, span);
                std::mt19937_64 rng(c.l * 7 + c.offset);
                std::vector<residues> in;
                for (u64 i = 0; i < n; ++i) {
                    fill_element(st, w.element(c.first + i * c.step), rng);
                    in.push_back(residues_of(st, w.element(c.first + i * c.step)));
                }
                std::memcpy(twin.mem.data(), w.mem.data(), 8 * w.mem.size());
                const std::vector<double> before = w.mem.words();
                const auto want = naive_transform(
                    st, in, c.l, c.level, c.offset,
                    c.g == grp::b ? naive_kind::points : naive_kind::columns, inverse);
                const vstk::twiddles t = vstk::context(c.level, c.offset);
                run<vstv::vsse>(inverse, c.g, st, w.mem.data(), c, t);
                for (u64 i = 0; i < n; ++i)
                    ASSERT_EQ(differs(st, w.element(c.first + i * c.step), want[i]), "")
                        << "position " << i;
                // Spare vectors and elements between the positions untouched.
                std::vector<bool> owned(w.mem.size(), false);
                for (u64 i = 0; i < n; ++i) {
                    const u64 at = u64(w.element(c.first + i * c.step) - w.mem.data());
                    for (u64 x = 0; x < 2 * st.element_vectors; ++x)
                        owned[at + x] = true;
                }
                u64 touched = 0;
                for (u64 x = 0; x < w.mem.size(); ++x)
                    if (!owned[x] && std::memcmp(&w.mem[x], &before[x], 8) != 0) ++touched;
                EXPECT_EQ(touched, 0u) << "doubles outside the positions written";
                run<vstv::vscalar>(inverse, c.g, st, twin.mem.data(), c, t);
                EXPECT_EQ(0, std::memcmp(w.mem.data(), twin.mem.data(), 8 * w.mem.size()))
                    << "SSE and scalar differ";
                EXPECT_GUARDS(w.mem);
            }
}

// The ce recursion is a column transform (cd at (l, 0)) whose output r is
// multiplied by outer row `row` + r; the rows it uses advance by one element.
TEST(VstRecursions, OuterRecursionIsAColumnTransformTimesTheRows) {
    for (u32 l : {2u, 3u, 4u, 5u, 6u})
        for (bool inverse : {false, true}) {
            const qm_VST::PrimeSet& st = tables76().sets[1]; // p4m3
            SCOPED_TRACE("ce l " + std::to_string(l) + (inverse ? " inverse" : " forward"));
            const u64 n = u64(1) << l, row = 5;
            work_area w(st, n + 1);
            std::mt19937_64 rng(l);
            std::vector<residues> in;
            for (u64 i = 0; i < n; ++i) {
                fill_element(st, w.element(1 + i), rng);
                in.push_back(residues_of(st, w.element(1 + i)));
            }
            outer_tables o(st, n, row, rng);
            if (inverse) apply_rows(st, in, o, row);
            auto want = naive_transform(st, in, l, l, 0, naive_kind::columns, inverse);
            if (!inverse) apply_rows(st, want, o, row);
            const vstk::twiddles t = vstk::outer_rows(o.rows.data(), o.steps.data(), row);
            if (inverse)
                vstk::recursions<vstv::vsse>::inverse(grp::ce, &st, w.mem.data(), l, 1, 1, t);
            else
                vstk::recursions<vstv::vsse>::forward(grp::ce, &st, w.mem.data(), l, 1, 1, t);
            for (u64 i = 0; i < n; ++i)
                EXPECT_EQ(differs(st, w.element(1 + i), want[i]), "") << "position " << i;
            EXPECT_GUARDS(w.mem);
            EXPECT_GUARDS(o.rows);
        }
}

// Forward then inverse with the same arguments leaves 2^l times the input,
// from the largest inputs (the cd stages of l = 4 hand sixteen-term sums on).
TEST(VstRecursions, ForwardThenInverseGivesTwoToTheLTimesTheInput) {
    for (grp g : {grp::b, grp::cd, grp::ce})
        for (u32 l = 2; l <= 8; ++l)
            for (int slot = 0; slot < 8; ++slot) {
                const qm_VST::PrimeSet& st = tables76().sets[slot];
                SCOPED_TRACE("group " + std::to_string(int(g)) + " l " + std::to_string(l) + " " +
                             set_names[slot]);
                const u64 n = u64(1) << l;
                work_area w(st, n);
                std::mt19937_64 rng(l + 100 * u64(slot));
                std::vector<residues> in;
                for (u64 i = 0; i < n; ++i) {
                    fill_element(st, w.element(i), rng, true);
                    in.push_back(residues_of(st, w.element(i)));
                }
                outer_tables o(st, n, 0, rng);
                const std::vector<vst::residue_pair> rows = o.rows.words();
                vstk::twiddles t = vstk::context(l + 1, 1);
                if (g == grp::ce) t = vstk::outer_rows(o.rows.data(), o.steps.data(), 0);
                vstk::recursions<vstv::vsse>::forward(g, &st, w.mem.data(), l, 0, 1, t);
                std::copy(rows.begin(), rows.end(), o.rows.data());
                o.invert();
                vstk::recursions<vstv::vsse>::inverse(g, &st, w.mem.data(), l, 0, 1, t);
                for (u64 i = 0; i < n; ++i)
                    ASSERT_EQ(differs(st, w.element(i), times(st, in[i], n)), "")
                        << "position " << i;
            }
}

// The cd recursion's l = 4 stage hands the reduced-blocks step sums of four
// raw sums: with residues +-(q-1)/2 signed by the element's parity, the
// product operand of its output 1 reaches sixteen halves of q, 8q, the
// largest a product accepts. The transform stays exact there.
TEST(VstRecursions, ColumnStageAtTheOperandBoundStaysExact) {
    for (int slot = 0; slot < 8; ++slot) {
        const qm_VST::PrimeSet& st = tables76().sets[slot];
        SCOPED_TRACE(set_names[slot]);
        work_area w(st, 16);
        std::vector<residues> in;
        for (u64 i = 0; i < 16; ++i) {
            double* e = w.element(i);
            for (u64 x = 0; x < 2 * st.element_vectors; ++x) {
                const i64 h = i64((lane_prime(st, x) - 1) / 2);
                e[x] = as_residue(i % 2 ? -h : h);
            }
            in.push_back(residues_of(st, e));
        }
        const auto want = naive_transform(st, in, 4, 9, 17, naive_kind::columns, false);
        vstk::recursions<vstv::vsse>::forward(grp::cd, &st, w.mem.data(), 4, 0, 1,
                                              vstk::context(9, 17));
        for (u64 i = 0; i < 16; ++i)
            ASSERT_EQ(differs(st, w.element(i), want[i]), "") << "position " << i;
    }
}

// A stage of l = 4 that follows another stage in the work area takes that
// stage's products as inputs, up to 0.9 q (a product whose variable factor
// reached 8q). Its first stage hands sums of four of them on, and the second
// sums four such sums into one product operand: 14.4 q, beyond what a
// product takes exactly. The first stage reduces its sums there, so the
// operands stay at four terms. Inputs of +-0.9 q signed by the element's
// parity (and varied by point) drive every lane to that sum; the cd and ce
// recursions and the P drivers (which pack after the second stage) stay
// exact.
TEST(VstRecursions, StageAfterAStageTakesProductRangeInputs) {
    for (int slot = 0; slot < 8; ++slot)
        for (grp g : {grp::cd, grp::ce})
            for (bool packs : {false, true}) {
                const qm_VST::PrimeSet& st = tables76().sets[slot];
                SCOPED_TRACE(std::string(set_names[slot]) + (g == grp::cd ? " cd" : " ce") +
                             (packs ? " packed" : " in the work area"));
                work_area w(st, 16);
                std::vector<residues> in;
                for (u64 i = 0; i < 16; ++i) {
                    double* e = w.element(i);
                    for (u64 x = 0; x < 2 * st.element_vectors; ++x) {
                        const u64 q = lane_prime(st, x);
                        const i64 h = i64(0.9 * double(q)) - i64(997 * (x / 2));
                        e[x] = as_residue(i % 2 ? -h : h);
                    }
                    in.push_back(residues_of(st, e));
                }
                std::mt19937_64 rng(slot);
                outer_tables o(st, 16, 0, rng);
                std::vector<residues> want;
                vstk::twiddles t = vstk::context(9, 17);
                if (g == grp::ce) {
                    want = naive_transform(st, in, 4, 4, 0, naive_kind::columns, false);
                    apply_rows(st, want, o, 0);
                    t = vstk::outer_rows(o.rows.data(), o.steps.data(), 0);
                } else {
                    want = naive_transform(st, in, 4, 9, 17, naive_kind::columns, false);
                }
                if (packs) {
                    packed_buffer out(st, 16);
                    if (g == grp::ce)
                        qm_VST_transform_pack_ce_forward(&st, out.stride, 4, out.at(0),
                                                         w.mem.data(), 0, 1, t.rows, t.steps, 0);
                    else
                        qm_VST_transform_pack_cd_forward(&st, out.stride, 4, out.at(0),
                                                         w.mem.data(), 0, 1, 9, 17);
                    for (u64 i = 0; i < 16; ++i)
                        ASSERT_EQ(out.get(i), want[i]) << "position " << i;
                } else {
                    vstk::recursions<vstv::vsse>::forward(g, &st, w.mem.data(), 4, 0, 1, t);
                    for (u64 i = 0; i < 16; ++i)
                        ASSERT_EQ(differs(st, w.element(i), want[i]), "") << "position " << i;
                }
            }
}

} // namespace
