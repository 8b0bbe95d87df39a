// Shared helpers of the VST tests: the table block built once, residues as
// integers, exact modular arithmetic with unsigned __int128, and aligned
// guarded element buffers.
#pragma once
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/test_kit.h"
#include "vst/prime_tables.h"
#include "vst_kernels/prime_set.h"

namespace vt {

using u128 = unsigned __int128;
using i128 = __int128;

inline constexpr const char* set_names[8] = {"p4m1", "p4m3", "p4m5", "p4m7",
                                             "p8m1", "p8m3", "p8m5", "p8m7"};

// A table block with its memory in line, 16-byte aligned, followed by a
// guard run that the build must leave alone.
struct table_block {
    static constexpr u64 guard_bytes = 64;
    u64 bytes = 0;
    u8* memory = nullptr;
    qm_VST::TwiddleTables* block = nullptr;
    explicit table_block(i32 sk) : bytes(qm_VST_tables_bytes(sk)) {
        const u64 total = (bytes + guard_bytes + 63) & ~u64(63);
        memory = static_cast<u8*>(std::aligned_alloc(64, total));
        std::memset(memory, 0, bytes);
        std::memset(memory + bytes, 0xA5, total - bytes);
        block = reinterpret_cast<qm_VST::TwiddleTables*>(memory);
        qm_VST_build_tables_inline(block, sk);
    }
    ~table_block() { std::free(memory); }
    table_block(const table_block&) = delete;
    table_block& operator=(const table_block&) = delete;
    bool guard_intact() const {
        for (u64 i = 0; i < guard_bytes; ++i)
            if (memory[bytes + i] != 0xA5) return false;
        return true;
    }
};

// The smallest block (sk 47), built once per test program.
inline const qm_VST::TwiddleTables& tables() {
    static table_block t(47);
    return *t.block;
}
inline const qm_VST::PrimeSet& set(int slot) {
    return tables().sets[slot];
}
// The blocks of the transform and product tests: sk 51 (cutoff level 4 with
// 4 primes, 3 with 8: the four-step paths at small sizes) and sk 76 (the
// production block, cutoff levels 9 to 11).
inline const qm_VST::TwiddleTables& tables51() {
    static table_block t(51);
    return *t.block;
}
inline const qm_VST::TwiddleTables& tables76() {
    static table_block t(76);
    return *t.block;
}

// Lane `lane` of a pair: its prime as an integer.
inline u64 prime(const qm_VST::PrimePair& p, int lane) {
    return u64(std::ldexp(p.q.lane[lane], 25));
}
// A residue double as its integer (exact for |x| < 2^28).
inline i64 as_int(double x) {
    return i64(std::ldexp(x, 25));
}
inline double as_residue(i64 v) {
    return std::ldexp(double(v), -25);
}
// v modulo q in [0, q).
inline u64 mod(i128 v, u64 q) {
    i128 r = v % i128(q);
    return u64(r < 0 ? r + q : r);
}
// The balanced representative in [-(q-1)/2, (q-1)/2].
inline i64 balanced(i128 v, u64 q) {
    const u64 r = mod(v, q);
    return r > q / 2 ? i64(r) - i64(q) : i64(r);
}
inline u64 mulmod(u64 a, u64 b, u64 q) {
    return u64(u128(a) * b % q);
}
inline u64 powmod(u64 a, u64 e, u64 q) {
    u64 r = 1 % q;
    for (a %= q; e; e >>= 1, a = mulmod(a, a, q))
        if (e & 1) r = mulmod(r, a, q);
    return r;
}
inline bool congruent(double x, i128 v, u64 q) {
    return mod(as_int(x), q) == mod(v, q);
}

// An mpz_t that clears itself.
struct mpz {
    mpz_t v;
    mpz() { mpz_init(v); }
    ~mpz() { mpz_clear(v); }
    mpz(const mpz&) = delete;
    mpz& operator=(const mpz&) = delete;
};

// n elements, 16-byte aligned, between 64-byte guard runs: the kernels need
// aligned elements, packed data and limbs. guards() names a hit side as
// test_kit::guarded does.
template <class T> class aligned_guarded {
  public:
    static constexpr u64 guard_bytes = 64;
    explicit aligned_guarded(u64 n, T fill = T{})
        : n_(n), bytes_(n * sizeof(T)), store_(static_cast<u8*>(std::aligned_alloc(
                                            64, (2 * guard_bytes + bytes_ + 63) & ~u64(63)))) {
        for (u64 i = 0; i < guard_bytes; ++i) {
            store_[i] = pattern(i);
            store_[guard_bytes + bytes_ + i] = pattern(guard_bytes + bytes_ + i);
        }
        for (u64 i = 0; i < n; ++i)
            data()[i] = fill;
    }
    ~aligned_guarded() { std::free(store_); }
    aligned_guarded(const aligned_guarded&) = delete;
    aligned_guarded& operator=(const aligned_guarded&) = delete;

    T* data() { return reinterpret_cast<T*>(store_ + guard_bytes); }
    const T* data() const { return reinterpret_cast<const T*>(store_ + guard_bytes); }
    u64 size() const { return n_; }
    T& operator[](u64 i) { return data()[i]; }
    const T& operator[](u64 i) const { return data()[i]; }
    std::vector<T> words() const { return std::vector<T>(data(), data() + n_); }
    std::string guards() const {
        for (u64 i = guard_bytes; i-- > 0;)
            if (store_[i] != pattern(i))
                return "guard before the buffer hit at byte -" + std::to_string(guard_bytes - i);
        for (u64 i = 0; i < guard_bytes; ++i)
            if (store_[guard_bytes + bytes_ + i] != pattern(guard_bytes + bytes_ + i))
                return "guard after the buffer hit at byte " + std::to_string(i);
        return {};
    }

  private:
    static u8 pattern(u64 i) { return u8(0xA5 ^ (i * 29)); }
    u64 n_, bytes_;
    u8* store_;
};
using doubles = aligned_guarded<double>;

// A run or element of random reduced residues: lane l of vector j modulo the
// lane's prime of pair j / per_pair.
inline void fill_reduced(double* x, u64 vectors, const qm_VST::PrimePair* const* pairs,
                         u64 per_pair, std::mt19937_64& rng) {
    for (u64 j = 0; j < vectors; ++j)
        for (int l = 0; l < 2; ++l) {
            const u64 q = prime(*pairs[j / per_pair], l);
            x[2 * j + l] = as_residue(i64(rng() % q) - i64(q / 2));
        }
}

} // namespace vt
