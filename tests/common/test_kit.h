// The test kit: guarded buffers and operand fills shared by every suite.
//
// guarded<T> holds n elements between two runs of guard words, 64 bytes on
// each side; data() is 64-byte aligned, so transforms and SIMD scratch can be
// guarded too. Hand data() to the code under test as an output or scratch
// area, then check guards(): it names the side that was written and the first
// word hit (intact() for use inside a larger condition).
//
//     test_kit::guarded<u64> out(na + nb);
//     mul(out.data(), a, na, b, nb);
//     EXPECT_GUARDS(out);
//
// fill lists the operand shapes that find carry and rounding faults: random
// words, all ones (longest carries), a single top bit, sparse words (long
// zero runs with isolated bits), random words under zero high words, and the
// lowest and highest bits alone (the ends of a split into points).
// Every failure message should carry describe(fill, seed) so the case can
// be run again.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "support/types.h"

namespace test_kit {

// Storage of guarded buffers: 64-byte aligned.
template <class T> struct aligned_allocator {
    using value_type = T;
    aligned_allocator() = default;
    template <class U> aligned_allocator(const aligned_allocator<U>&) {}
    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64)));
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(64)); }
    template <class U> bool operator==(const aligned_allocator<U>&) const { return true; }
};

template <class T> class guarded {
  public:
    static_assert(64 % sizeof(T) == 0, "guard runs are 64 bytes");
    static constexpr u64 guard_words = 64 / sizeof(T);

    explicit guarded(u64 n, T fill_value = T(0)) : n_(n), store_(n + 2 * guard_words) {
        for (u64 i = 0; i < guard_words; ++i) {
            store_[i] = pattern(i);
            store_[guard_words + n + i] = pattern(guard_words + n + i);
        }
        for (u64 i = 0; i < n; ++i)
            store_[guard_words + i] = fill_value;
    }

    T* data() { return store_.data() + guard_words; }
    const T* data() const { return store_.data() + guard_words; }
    u64 size() const { return n_; }
    T& operator[](u64 i) { return data()[i]; }
    const T& operator[](u64 i) const { return data()[i]; }
    std::vector<T> words() const { return std::vector<T>(data(), data() + n_); }
    bool intact() const { return guards().empty(); }

    // Empty when both guard runs are intact; otherwise which side was hit.
    std::string guards() const {
        for (u64 i = guard_words; i-- > 0;)
            if (!same(store_[i], pattern(i)))
                return "guard before the buffer hit at index -" + std::to_string(guard_words - i);
        for (u64 i = 0; i < guard_words; ++i)
            if (!same(store_[guard_words + n_ + i], pattern(guard_words + n_ + i)))
                return "guard after the buffer hit at index " + std::to_string(n_ + i) + " (size " +
                       std::to_string(n_) + ")";
        return {};
    }

  private:
    // A byte pattern no plausible result repeats, varied by position.
    static T pattern(u64 i) {
        T v;
        unsigned char bytes[sizeof(T)];
        for (u64 b = 0; b < sizeof(T); ++b)
            bytes[b] = static_cast<unsigned char>(0xA5 ^ (i * 29 + b * 7));
        std::memcpy(&v, bytes, sizeof(T));
        return v;
    }
    static bool same(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

    u64 n_;
    std::vector<T, aligned_allocator<T>> store_;
};

#define EXPECT_GUARDS(buffer) EXPECT_EQ((buffer).guards(), std::string())
#define ASSERT_GUARDS(buffer) ASSERT_EQ((buffer).guards(), std::string())

enum class fill { random, ones, top_bit, sparse, zero_high, end_bits };

inline constexpr fill all_fills[] = {fill::random, fill::ones,      fill::top_bit,
                                     fill::sparse, fill::zero_high, fill::end_bits};

inline const char* fill_name(fill f) {
    switch (f) {
    case fill::random:
        return "random";
    case fill::ones:
        return "all-ones";
    case fill::top_bit:
        return "top-bit";
    case fill::sparse:
        return "sparse";
    case fill::zero_high:
        return "zero-high";
    case fill::end_bits:
        return "end-bits";
    }
    return "?";
}

inline std::string describe(fill f, u64 seed) {
    return std::string("fill ") + fill_name(f) + " seed " + std::to_string(seed);
}

// Writes n words of the given shape. top_bit sets only the top bit of the
// top word; sparse keeps about one word in sixteen, each with one or two bits;
// zero_high is random in the low half and zero above it; end_bits sets bit 0
// of word 0 and the top bit of the top word.
template <class W> void fill_words(W* out, u64 n, fill f, std::mt19937_64& rng) {
    constexpr u32 bits = 8 * sizeof(W);
    for (u64 i = 0; i < n; ++i) {
        W w = 0;
        switch (f) {
        case fill::random:
            w = static_cast<W>(rng());
            break;
        case fill::ones:
            w = static_cast<W>(~W(0));
            break;
        case fill::top_bit:
        case fill::end_bits:
            break;
        case fill::sparse:
            if (rng() % 16 == 0) {
                w = W(1) << (rng() % bits);
                if (rng() & 1) w |= W(1) << (rng() % bits);
            }
            break;
        case fill::zero_high:
            w = i < (n + 1) / 2 ? static_cast<W>(rng()) : W(0);
            break;
        }
        out[i] = w;
    }
    if ((f == fill::top_bit || f == fill::end_bits) && n) out[n - 1] = W(1) << (bits - 1);
    if (f == fill::end_bits && n) out[0] |= W(1);
}

template <class W> std::vector<W> make_words(u64 n, fill f, u64 seed) {
    std::vector<W> v(n);
    std::mt19937_64 rng(seed);
    fill_words(v.data(), n, f, rng);
    return v;
}

} // namespace test_kit
