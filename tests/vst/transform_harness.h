// Whole VST products through the serial tops, as the in-memory parameter
// object drives them: the reader and the forward top per operand, the
// writer with cleared carry records, the square or product top, the carry
// propagation. Every buffer handed to the code sits between guard runs.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "common/mul_oracle.h"
#include "vst/operands.h"
#include "vst_harness.h"
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/transforms.h"

namespace vt {

// The scratch of one serial product: packed transforms, the work area of
// max(2^cache_level, 8) + 1 padded elements (a radix-8 pass in place needs
// eight, and the product one more, even below cache level 3), two elements
// of operand scratch, the outer-twiddle tables and the carry records.
struct transform_buffers {
    aligned_guarded<double> packed, packed2, work, operand, twiddles;
    aligned_guarded<i64> records;
    transform_buffers(const qm_VST::PrimeSet& st, i32 k, i32 column_level, i32 cache_level)
        : packed(packed_doubles(st, k)), packed2(packed_doubles(st, k)),
          work(2 * work_vectors(st, cache_level)), operand(4 * st.element_vectors),
          twiddles(2 * 5 * st.pair_count
                   << (cache_level > column_level ? cache_level : column_level)),
          records((st.pair_count == 2 ? 6 : 10) << (column_level - 1)) {}
    static u64 packed_doubles(const qm_VST::PrimeSet& st, i32 k) {
        return (12 * st.element_vectors << k) / 8;
    }
    static u64 work_vectors(const qm_VST::PrimeSet& st, i32 cache_level) {
        const u64 n = (cache_level < 3 ? 8 : u64(1) << cache_level) + 1;
        return n * st.element_vectors + (n >> 2) + 1;
    }
    std::string guards() const {
        for (const auto* b : {&packed, &packed2, &work, &operand, &twiddles})
            if (!b->guards().empty()) return b->guards();
        return records.guards();
    }
};

struct product_shape {
    i32 k, column_level, cache_level;
};

// Words per base block of W-bit words with p primes.
template <class W, int primes> u64 block_words(const qm_VST::PrimeSet& st) {
    return st.block_points * (primes == 4 ? 9 : 21) / (sizeof(W) / 4) / 4;
}

// Product words [lo, hi) of a and b (b null: the square) through the serial
// tops on backend V; `check` receives the OR of the check values.
template <class V, class W, int primes>
std::vector<W> serial_product(const qm_VST::PrimeSet& st, const product_shape& sh,
                              const std::vector<W>& a, const std::vector<W>* b, u64 lo, u64 hi,
                              u64& check, std::string& guard_report) {
    transform_buffers buf(st, sh.k, sh.column_level, sh.cache_level);
    const u64 packed_stride = 12 * st.element_vectors / 16;
    auto* tw = reinterpret_cast<vst::residue_pair*>(buf.twiddles.data());
    auto forward = [&](const std::vector<W>& x, double* packed) {
        vst::operand_reader<W, primes> r(&st, x.data(), x.size());
        if constexpr (std::is_same_v<V, vstv::vsse>)
            qm_VST_forward_serial(&st, &r, 0, 1, buf.operand.data(), packed_stride, sh.k,
                                  sh.column_level, packed, buf.work.data(), sh.cache_level, tw);
        else
            vstk::tops<V>::forward_serial(&st, &r, 0, 1, buf.operand.data(), packed_stride, sh.k,
                                          sh.column_level, packed, buf.work.data(), sh.cache_level,
                                          tw);
    };
    forward(a, buf.packed.data());
    if (b) forward(*b, buf.packed2.data());
    aligned_guarded<W> out(hi - lo, W(0x5a));
    vst::operand_writer<W, primes> w(&st, out.data(), lo, hi, u32(sh.k), u32(st.s + sh.k), st.m, 0,
                                     u32(sh.column_level), buf.records.data());
    const void* p2 = b ? buf.packed2.data() : nullptr;
    if constexpr (std::is_same_v<V, vstv::vsse>)
        check = b ? qm_VST_multiply_serial(&st, &w, 0, 1, buf.operand.data(), packed_stride, sh.k,
                                           sh.column_level, buf.packed.data(), p2, buf.work.data(),
                                           sh.cache_level, tw)
                  : qm_VST_square_serial(&st, &w, 0, 1, buf.operand.data(), packed_stride, sh.k,
                                         sh.column_level, buf.packed.data(), buf.work.data(),
                                         sh.cache_level, tw);
    else
        check = vstk::tops<V>::inverse_serial(&st, &w, 0, 1, buf.operand.data(), packed_stride,
                                              sh.k, sh.column_level, buf.packed.data(), p2,
                                              buf.work.data(), sh.cache_level, tw);
    w.propagate_carries();
    guard_report = buf.guards() + out.guards();
    return out.words();
}

// The check-value bound of the parameter object: 2^(bit length of m + s + k).
inline u64 check_bound(const qm_VST::PrimeSet& st, i32 k) {
    const u64 bm = st.m == 1 ? 1 : st.m == 3 ? 2 : 3;
    return u64(1) << (bm + u64(st.s) + u64(k));
}

struct product_case {
    int sk, slot;
    product_shape shape;
    test_kit::fill f;
    bool c64, square;
};

inline std::string describe(const product_case& c) {
    return "sk " + std::to_string(c.sk) + " " + set_names[c.slot] + " k " +
           std::to_string(c.shape.k) + " columns " + std::to_string(c.shape.column_level) +
           " cache " + std::to_string(c.shape.cache_level) + (c.c64 ? " c64 " : " c32 ") +
           (c.square ? "square " : "product ") + test_kit::fill_name(c.f);
}

// The product of operands filling about half the transform each (so that
// the cyclic convolution does not wrap), through the tops on backend V,
// against mpz_mul in the window [lo, hi) (hi 0: the whole product).
template <class V, class W, int primes>
void check_product(const product_case& c, u64 lo = 0, u64 hi = 0) {
    const qm_VST::PrimeSet& st = (c.sk == 51 ? tables51() : tables76()).sets[c.slot];
    const u64 total = block_words<W, primes>(st) << c.shape.k;
    const u64 seed = u64(c.slot) * 100 + u64(c.shape.k);
    const auto a = test_kit::make_words<W>(total / 2 - 1, c.f, seed);
    const auto b = test_kit::make_words<W>(total / 2 - 7, c.f, seed + 1);
    if (hi == 0) hi = total;
    u64 check = 0;
    std::string guards;
    const auto got = serial_product<V, W, primes>(st, c.shape, a, c.square ? nullptr : &b, lo, hi,
                                                  check, guards);
    const auto want = window_of(gmp_product(a, c.square ? a : b), lo, hi);
    // Words below a window count as zero: a carry that would ripple into it
    // through all-ones words is dropped, one unit at most.
    if (lo == 0)
        EXPECT_EQ(got, want);
    else
        EXPECT_LE(window_shortfall(want, got.data(), got.size()), 1u);
    EXPECT_EQ(guards, "");
    EXPECT_LT(check, check_bound(st, c.shape.k));
}

inline void check(const product_case& c) {
    SCOPED_TRACE(describe(c));
    if (c.slot < 4)
        c.c64 ? check_product<vstv::vsse, u64, 4>(c) : check_product<vstv::vsse, u32, 4>(c);
    else
        c.c64 ? check_product<vstv::vsse, u64, 8>(c) : check_product<vstv::vsse, u32, 8>(c);
}

} // namespace vt
