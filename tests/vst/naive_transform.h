// Naive element-level transforms of the VST, per lane and point with
// unsigned __int128 arithmetic, as the oracle of the kernel, recursion and
// driver tests; and the helpers that compare elements as residues.
//
// Element levels never mix points: output element p at point t depends only
// on point t of the input elements. With P = block_points, a transform of
// n = 2^l elements at context (level, offset):
//   points   out[p](t) = sum_i x_i(t) w^(E(p) g(i, t)),  w = root[s + level],
//            g(i, t) = (offset + i 2^(level - l)) P + t, E the signed
//            exponents of the output positions (signed_exponents);
//   columns  out[p](t) = sum_i x_i(t) W^(rev_l(p) (offset + i 2^(level - l))),
//            W = root[level]^m of order 2^level;
// the inverse is the adjoint: x'_i = sum_p y_p times the inverse powers.
#pragma once
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "vst_harness.h"
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/kernels.h"
#include "vst_kernels/operand_io.h"

namespace vt {

inline u64 res(double x, u64 q) {
    return mod(as_int(x), q);
}

inline u64 bit_reverse(u64 x, u32 bits) {
    u64 r = 0;
    for (u32 i = 0; i < bits; ++i, x >>= 1)
        r = r << 1 | (x & 1);
    return r;
}

// Columns of a split of l levels: l >> 1, or min(l >> 1, cache) for the
// members that split at the in-cache level.
inline u32 column_levels(u32 l, i32 cache) {
    const u32 a = l >> 1;
    return i32(a) > cache ? u32(cache) : a;
}

// The signed exponent of every output position of a points transform of 2^l
// elements: a radix-4 step gives 0, 2, 1, -1, a radix-8 step 0, 4, 2, -2, 1,
// -3, 3, -1; a split into 2^a columns and 2^b rows gives position r_a 2^b +
// r_b the exponent E_a(r_a) + 2^a E_b(r_b).
inline std::vector<i64> signed_exponents(u32 l, i32 cache = 64) {
    if (l == 2) return {0, 2, 1, -1};
    if (l == 3) return {0, 4, 2, -2, 1, -3, 3, -1};
    const u32 a = column_levels(l, cache), b = l - a;
    const std::vector<i64> Ea = signed_exponents(a, cache), Eb = signed_exponents(b, cache);
    std::vector<i64> E(u64(1) << l);
    for (u64 ra = 0; ra < Ea.size(); ++ra)
        for (u64 rb = 0; rb < Eb.size(); ++rb)
            E[(ra << b) + rb] = Ea[ra] + (i64(1) << a) * Eb[rb];
    return E;
}

// Residues of an element, index 2 * (pair * P + t) + lane, each modulo its
// lane's prime.
using residues = std::vector<u64>;

inline u64 lane_prime(const qm_VST::PrimeSet& st, u64 index) {
    return prime(*st.pairs[index / 2 / st.block_points], int(index & 1));
}

inline residues residues_of(const qm_VST::PrimeSet& st, const double* e) {
    residues r(2 * st.element_vectors);
    for (u64 x = 0; x < r.size(); ++x)
        r[x] = res(e[x], lane_prime(st, x));
    return r;
}

enum class naive_kind { points, columns };

// The expected outputs of a forward (or inverse) transform of the elements
// x[0 .. 2^l - 1] at context (level, offset); `cache` selects the split rule
// of the points order.
inline std::vector<residues> naive_transform(const qm_VST::PrimeSet& st,
                                             const std::vector<residues>& x, u32 l, u32 level,
                                             u64 offset, naive_kind kind, bool inverse,
                                             i32 cache = 64) {
    const u64 n = u64(1) << l, P = st.block_points;
    const std::vector<i64> E = signed_exponents(l, cache);
    std::vector<residues> out(n, residues(2 * st.element_vectors, 0));
    for (u64 i = 0; i < st.pair_count; ++i)
        for (int lane = 0; lane < 2; ++lane) {
            const qm_VST::PrimePair& pair = *st.pairs[i];
            const u64 q = prime(pair, lane);
            // Powers of the root, of its whole order.
            u64 root, order;
            if (kind == naive_kind::points) {
                root = res(pair.root[st.s + level].lane[lane], q);
                order = P << level;
            } else {
                root = powmod(res(pair.root[level].lane[lane], q), st.m, q);
                order = u64(1) << level;
            }
            if (inverse) root = powmod(root, q - 2, q);
            std::vector<u64> pw(order);
            pw[0] = 1;
            for (u64 e = 1; e < order; ++e)
                pw[e] = mulmod(pw[e - 1], root, q);
            const i64 ord = i64(order);
            auto power = [&](i64 e) { return pw[u64((e % ord + ord) % ord)]; };
            for (u64 t = 0; t < P; ++t) {
                const u64 at = 2 * (i * P + t) + u64(lane);
                // Forward: output position o from element u; inverse: the
                // adjoint, output element o from position u.
                for (u64 o = 0; o < n; ++o) {
                    u128 acc = 0; // at most 2^10 products below 2^96
                    for (u64 u = 0; u < n; ++u) {
                        const u64 pos = inverse ? u : o, idx = inverse ? o : u;
                        const u64 e = offset + idx * (u64(1) << (level - l));
                        const i64 g = kind == naive_kind::points ? i64(e * P + t) : i64(e);
                        const i64 f =
                            kind == naive_kind::points ? E[pos] : i64(bit_reverse(pos, l));
                        acc += u128(x[u][at]) * power(f * g);
                    }
                    out[o][at] = u64(acc % q);
                }
            }
        }
    return out;
}

// N times the cyclic convolution of two sequences of n elements (N = n * P
// points: point t of element e is point e * P + t), modulo each lane's prime.
inline std::vector<residues> cyclic_times_n(const qm_VST::PrimeSet& st,
                                            const std::vector<residues>& a,
                                            const std::vector<residues>& b) {
    const u64 n = a.size(), P = st.block_points, N = n * P;
    std::vector<residues> out(n, residues(2 * st.element_vectors, 0));
    for (u64 i = 0; i < st.pair_count; ++i)
        for (u64 lane = 0; lane < 2; ++lane) {
            const u64 q = prime(*st.pairs[i], int(lane));
            auto at = [&](u64 point) { return 2 * (i * P + point % P) + lane; };
            std::vector<u64> x(N), y(N);
            for (u64 p = 0; p < N; ++p) {
                x[p] = a[p / P][at(p)];
                y[p] = b[p / P][at(p)];
            }
            // Products below 2^96, at most 2^12 of them per sum: no overflow.
            std::vector<u128> z(N, 0);
            for (u64 u = 0; u < N; ++u)
                for (u64 v = 0; v < N; ++v)
                    z[u + v < N ? u + v : u + v - N] += u128(x[u]) * y[v];
            for (u64 p = 0; p < N; ++p)
                out[p / P][at(p)] = mulmod(u64(z[p] % q), N % q, q);
        }
    return out;
}

// Every residue times c (mod its prime).
inline residues times(const qm_VST::PrimeSet& st, residues r, u64 c) {
    for (u64 x = 0; x < r.size(); ++x)
        r[x] = mulmod(r[x], c, lane_prime(st, x));
    return r;
}

// Empty when the element holds the residues; else the first difference.
inline std::string differs(const qm_VST::PrimeSet& st, const double* got, const residues& want) {
    for (u64 x = 0; x < want.size(); ++x) {
        const u64 q = lane_prime(st, x);
        if (res(got[x], q) != want[x])
            return "vector " + std::to_string(x / 2) + " lane " + std::to_string(x & 1) + ": got " +
                   std::to_string(res(got[x], q)) + ", want " + std::to_string(want[x]);
    }
    return {};
}

// Random reduced residues in an element; `extreme` puts +-(q-1)/2 everywhere
// (random signs), the largest inputs a transform gets.
inline void fill_element(const qm_VST::PrimeSet& st, double* e, std::mt19937_64& rng,
                         bool extreme = false) {
    for (u64 x = 0; x < 2 * st.element_vectors; ++x) {
        const u64 q = lane_prime(st, x);
        const i64 h = i64((q - 1) / 2);
        const i64 v = extreme ? (rng() & 1 ? h : -h) : i64(rng() % q) - h;
        e[x] = as_residue(v);
    }
}

// Outer rows with their steps: random residues in rows `first` .. first +
// count - 1 of tables of first + count + 1 rows (the rows around them must
// stay as they are).
struct outer_tables {
    const qm_VST::PrimeSet& st;
    u64 rows_total;
    aligned_guarded<vst::residue_pair> rows, steps;
    outer_tables(const qm_VST::PrimeSet& s, u64 count, u64 first, std::mt19937_64& rng)
        : st(s), rows_total(first + count + 1), rows(4 * s.pair_count * rows_total),
          steps(s.pair_count * rows_total) {
        for (u64 r = 0; r < rows_total; ++r)
            for (u64 i = 0; i < st.pair_count; ++i) {
                for (int v = 0; v < 4; ++v)
                    rows[(r * st.pair_count + i) * 4 + v] = random_pair(i, rng);
                steps[r * st.pair_count + i] = random_pair(i, rng);
            }
    }
    vst::residue_pair random_pair(u64 i, std::mt19937_64& rng) const {
        vst::residue_pair p;
        for (int l = 0; l < 2; ++l) {
            const u64 q = prime(*st.pairs[i], l);
            p.lane[l] = as_residue(i64(rng() % q) - i64(q / 2));
        }
        return p;
    }
    // Twiddle of point t of pair i in row r, as the kernel applies it.
    u64 twiddle(u64 r, u64 i, int lane, u64 t) const {
        const u64 q = prime(*st.pairs[i], lane);
        const u64 g = res(rows[(r * st.pair_count + i) * 4 + t % 4].lane[lane], q);
        const u64 s = res(steps[r * st.pair_count + i].lane[lane], q);
        return mulmod(g, powmod(s, t / 4, q), q);
    }
    // The same tables with every entry inverted.
    void invert() {
        for (u64 x = 0; x < rows.size(); ++x)
            rows[x] = inverse(rows[x], x / 4 % st.pair_count);
        for (u64 x = 0; x < steps.size(); ++x)
            steps[x] = inverse(steps[x], x % st.pair_count);
    }
    vst::residue_pair inverse(vst::residue_pair p, u64 i) const {
        for (int l = 0; l < 2; ++l) {
            const u64 q = prime(*st.pairs[i], l);
            p.lane[l] = as_residue(balanced(powmod(res(p.lane[l], q), q - 2, q), q));
        }
        return p;
    }
};

// Each element's residues times its outer row's twiddles (inverse kernels
// take them on their inputs, forward kernels on their outputs).
inline void apply_rows(const qm_VST::PrimeSet& st, std::vector<residues>& x, const outer_tables& o,
                       u64 row) {
    for (u64 r = 0; r < x.size(); ++r)
        for (u64 i = 0; i < st.pair_count; ++i)
            for (u64 t = 0; t < st.block_points; ++t)
                for (int lane = 0; lane < 2; ++lane) {
                    u64& v = x[r][2 * (i * st.block_points + t) + u64(lane)];
                    v = mulmod(v, o.twiddle(row + r, i, lane, t), prime(*st.pairs[i], lane));
                }
}

// A work area of `count` elements in the padded layout, with a spare-vector
// pattern that the transforms must not touch.
struct work_area {
    const qm_VST::PrimeSet& st;
    u64 count;
    doubles mem;
    work_area(const qm_VST::PrimeSet& s, u64 n)
        : st(s), count(n), mem(2 * (n * s.element_vectors + n / 4 + 1), -7.0) {}
    double* element(u64 i) { return vstk::element_at(&st, mem.data(), i); }
};

// Packed elements `stride` vectors apart, a few vectors more than a packed
// element: the gaps hold a pattern that no pass may change.
struct packed_buffer {
    const qm_VST::PrimeSet& st;
    u64 n, stride;
    aligned_guarded<u8> mem;
    packed_buffer(const qm_VST::PrimeSet& s, u64 count, u64 gap = 3)
        : st(s), n(count), stride(12 * s.element_vectors / 16 + gap),
          mem(16 * stride * count, 0x5c) {}
    void* at(u64 j) { return mem.data() + 16 * stride * j; }
    void put(u64 j, const double* e) { qm_VST_pack48(&st, e, at(j)); }
    // A random element (fill_element) put at j; returns its residues.
    residues put_random(u64 j, std::mt19937_64& rng) {
        doubles e(2 * st.element_vectors);
        fill_element(st, e.data(), rng);
        put(j, e.data());
        return residues_of(st, e.data());
    }
    residues get(u64 j) {
        doubles tmp(2 * st.element_vectors);
        qm_VST_unpack48(&st, tmp.data(), at(j));
        return residues_of(st, tmp.data());
    }
    u64 gap_bytes_changed() {
        u64 changed = 0;
        for (u64 j = 0; j < n; ++j)
            for (u64 b = 12 * st.element_vectors; b < 16 * stride; ++b)
                changed += mem[16 * stride * j + b] != 0x5c;
        return changed;
    }
};

// A writer that records its store calls and returns bit (c mod 64) from its
// c-th call.
class recording_writer final : public qm_VST::RawOperandOut {
  public:
    struct call {
        u64 blocks[4];
        double* elements[4];
    };
    std::vector<call> calls;
    void set_window(void*, u64, u32, u32, u32) override {}
    void set(void*, u64) override {}
    u64 store_blocks(u64 b0, double* e0, u64 b1, double* e1, u64 b2, double* e2, u64 b3, double* e3,
                     void*) override {
        calls.push_back({{b0, b1, b2, b3}, {e0, e1, e2, e3}});
        return u64(1) << ((calls.size() - 1) % 64);
    }
    void propagate_carries() override {}
    void propagate_split_carries() override {}
};

} // namespace vt
