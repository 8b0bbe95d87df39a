// Test harness for whole HNT products: aligned buffers, the FFT twiddle set
// the element products need, and the GMP product to compare against.
#pragma once
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/mul_oracle.h"
#include "common/test_kit.h"
#include "arith/mul_params.h"
#include "arith_mul/mul_sizing.h"
#include "fft/fft.h"
#include "hnt/params.h"
#include "hnt/internal/pointwise.h"
#include "hnt/internal/transform.h"
#include "support/types.h"

struct aligned_free {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using aligned_ptr = std::unique_ptr<T[], aligned_free>;

template <class T> aligned_ptr<T> make_buffer(u64 count) {
    u64 bytes = (count * sizeof(T) + 63) & ~(u64)63;
    void* p = std::aligned_alloc(64, bytes ? bytes : 64);
    std::memset(p, 0, bytes ? bytes : 64);
    return aligned_ptr<T>(static_cast<T*>(p));
}

// The run's tables for products up to `bits` bits.
struct run_tables {
    aligned_ptr<u8> memory;
    qm_MUL_tables tables;
    explicit run_tables(u64 bits) {
        memory = make_buffer<u8>(qm_transform_tables_memory(bits) + 16);
        qm_MUL_build_tables(&tables, memory.get(), bits);
    }
};

// An FFT twiddle set that serves every element product up to `element_bits`.
struct twiddles {
    aligned_ptr<char> memory;
    qm_FFT_twiddle_set* set = nullptr;
    qm_MUL_tables tables; // holds the set as the run's tables would
    explicit twiddles(u64 element_bits) {
        if (element_bits <= 32 * qm_HNT_karatsuba_max_words) return;
        const i32 code = qm_FFT_max_code(element_bits) + 4;
        memory = make_buffer<char>(2128 + qm_FFT_twiddle_bytes((u32)code) + 64);
        set = reinterpret_cast<qm_FFT_twiddle_set*>(memory.get());
        qm_FFT_build_twiddles(set, memory.get() + 2128 + 48, code);
        tables.fft = set;
    }
};

inline qmb_HNT_tp hnt_row(u32 s, i32 m) {
    qmb_HNT_tp p;
    qm_HNT_set_row(p, s, m);
    return p;
}

// Words [lo, hi) of A*B (B = A for a square) by GMP.
inline std::vector<u32> gmp_product(const std::vector<u32>& A, const std::vector<u32>* B, u64 lo,
                                    u64 hi) {
    return window_of(gmp_product(A, B ? *B : A), lo, hi);
}

// One whole HNT product through the free functions: forward of each
// operand, the pointwise pass, the inverse into words [lo, hi).
struct hnt_product {
    qmb_HNT_tp p;
    u32 t;
    const qm_MUL_tables* tables;
    u32 check = 0; // the inverse's check result

    u64 scratch_bytes() const {
        const u64 levels = (u64)1 << t;
        u64 butterfly = 4 * (2 * p.E + 2) * levels;
        u64 pointwise = ((qm_HNT_element_scratch(p.E) + 15) & ~(u64)15) * levels;
        return butterfly > pointwise ? butterfly : pointwise;
    }

    // Transforms, scratch and the output window all have guard words.
    std::vector<u32> run(const std::vector<u32>& A, const std::vector<u32>* B, u64 lo, u64 hi) {
        const u64 words = p.stride << p.s;
        test_kit::guarded<u32> TA(words), TB(B ? words : 0);
        test_kit::guarded<u8> scratch(scratch_bytes());
        u32* S = reinterpret_cast<u32*>(scratch.data());
        qm_HNT_element_ctx ctx;
        qm_HNT_element_mode(&ctx, p.E, tables);
        qm_HNT_forward(A.data(), A.size(), p.P, TA.data(), p.E, p.stride, p.s, S, t);
        if (B) {
            qm_HNT_forward(B->data(), B->size(), p.P, TB.data(), p.E, p.stride, p.s, S, t);
            qm_HNT_pointwise_mul(TA.data(), TB.data(), p.E, p.stride, (u64)1 << p.s, S, &ctx, t);
        } else {
            qm_HNT_pointwise_sqr(TA.data(), p.E, p.stride, (u64)1 << p.s, S, &ctx, t);
        }
        test_kit::guarded<u32> out(hi - lo, 0xDEADBEEFu);
        check = qm_HNT_inverse(out.data(), hi, lo, p.P, TA.data(), p.E, p.stride, p.s, S, t);
        EXPECT_GUARDS(TA);
        EXPECT_GUARDS(TB);
        EXPECT_GUARDS(scratch);
        EXPECT_GUARDS(out);
        return out.words();
    }
};
