// A test-only parameter object with exact products (computed by GMP), so that
// the multiplier operations and the number objects can be tested apart from
// the transform engines.
//
// It models the output contract of a real engine of capacity cap32 32-bit
// words: a product longer than the capacity comes back with its folded words
// and the slack above them unusable. Those words are filled with a garbage
// pattern here, so a caller that reads them fails its comparison; the words
// from (na + nb - cap32) + kSlack32 upward are the true product's. The slack
// is the floating-point FFT's (one 64-bit word), written out here rather than
// taken from the library, so that a caller keeping too little of it fails.
// Like a real engine it destroys the first transform of a product and the
// transform of a square.
#pragma once
#include <cstring>
#include <new>
#include <vector>

#include "arith/mul_multiplier.h"
#include "common/mul_oracle.h"

class exact_tp final : public qmb_MULv3_tp {
  public:
    static constexpr u32 kGarbage = 0xA5C3E10Fu;
    static constexpr u64 kSlack32 = 2;

    explicit exact_tp(u64 cap32_) : cap32(cap32_) {
        transform_bytes = 4 * (cap32 + 1);
        scratch_bytes = 16; // the products are formed in memory of their own
    }

    u64 cap32;
    mutable u64 calls = 0; // inverse operations run (shows the engine was used)

    void nop() override {}

    void forward_c32(void* T, const u32* A, u64 n, void* scratch) const override {
        u32* t = static_cast<u32*>(T);
        t[0] = static_cast<u32>(n);
        std::memcpy(t + 1, A, n * 4);
    }

    void sqr_inverse_c32(void* T, u32* R, u64 lo, u64 hi, void* scratch) const override {
        const u32* t = static_cast<const u32*>(T);
        inverse(t + 1, t[0], t + 1, t[0], R, lo, hi);
        destroy(T);
    }

    void mul_inverse_c32(void* TA, const void* TB, u32* R, u64 lo, u64 hi,
                         void* scratch) const override {
        const u32* a = static_cast<const u32*>(TA);
        const u32* b = static_cast<const u32*>(TB);
        inverse(a + 1, a[0], b + 1, b[0], R, lo, hi);
        destroy(TA);
    }

    bool same_params(const qmb_MULv3_tp& other) const override {
        return cap32 == static_cast<const exact_tp&>(other).cap32;
    }

  private:
    void destroy(void* T) const {
        u32* t = static_cast<u32*>(T);
        u64 n = t[0];
        for (u64 i = 0; i <= n; ++i)
            t[i] = kGarbage;
    }

    void inverse(const u32* A, u64 na, const u32* B, u64 nb, u32* R, u64 lo, u64 hi) const {
        ++calls;
        const std::vector<u32> p = gmp_product(A, na, B, nb);
        u64 bad = 0; // words below this are not the true product's
        if (na + nb > cap32) bad = na + nb - cap32 + kSlack32;
        for (u64 i = lo; i < hi; ++i) {
            u32 w = i < na + nb ? p[i] : 0;
            if (i < bad || i >= cap32) w = kGarbage ^ static_cast<u32>(i);
            R[i - lo] = w;
        }
    }
};

// Builds a multiplier around an exact_tp of cap64 64-bit words of capacity.
inline exact_tp* make_exact_multiplier(qm_MULv3_multiplier& M, u64 cap64) {
    M.mode = qm_MUL_mode_fft;
    M.product_bits = 64 * cap64;
    auto* tp = new (M.storage) exact_tp(2 * cap64);
    M.tp = tp;
    return tp;
}
