// Block output words: the recombined points of one base block, added into one
// integer with the carry coming in, written as product words; the carry out is
// left in the carry lane.
//
// Point p stands at bit b * p (b = 72 with 4 primes, 168 with 8), and its
// digit k at bit b * p + 48k: in 24-bit slots, point p covers slots
// U*p .. U*p + U - 1 (U = b / 24 = n - 1) and digit k lands on slot U*p + 2k.
// Digits are read as integers (D = bits(d + 3*2^27) - bits(3*2^27), exact for
// |D| < 2^51) and added into a ring of pending slot sums; once point p is in,
// no later digit reaches slots below U*(p + 1), so those slots are final:
// each takes the running carry, gives its low 24 bits to the output and passes
// the rest (arithmetic shift) on. The n slots past the block and the carry
// left after them form the lane on exit: entry i = slots 2i and 2i + 1 (in
// [0, 2^48)) for i < n/2, the top entry the signed carry.
//
// A slot sum holds at most three digits plus a carry below 2^31, so it stays
// far inside 64 bits; the lane's incoming entries (lower ones in [0, 2^48),
// the top one small) join the sums at slots 0, 2, 4 (, 6, 8).
#include <bit>

#include "support/contract.h"
#include "vst_kernels/kernels.h"

namespace {

constexpr double digit_bias = 402653184.0; // 3 * 2^27
constexpr i64 bias_bits = std::bit_cast<i64>(digit_bias);

inline i64 digit(double d) {
    return std::bit_cast<i64>(d + digit_bias) - bias_bits;
}

// Packs 24-bit chunks into little-endian words of type W.
template <class W> struct chunk_writer {
    W* out;
    u64 buf = 0;
    u32 bits = 0;
    void put(u64 chunk) {
        if constexpr (sizeof(W) == 4) {
            buf |= chunk << bits;
            bits += 24;
            if (bits >= 32) {
                *out++ = static_cast<W>(buf);
                buf >>= 32;
                bits -= 32;
            }
        } else {
            buf |= chunk << bits;
            if (bits + 24 >= 64) {
                *out++ = buf;
                buf = bits ? chunk >> (64 - bits) : 0;
                bits = bits + 24 - 64;
            } else {
                bits += 24;
            }
        }
    }
};

template <int n, class W>
u64 block_words(const qm_VST::PrimeSet* set, W* words, const double* element, i64* lane) {
    constexpr int U = n - 1;     // 24-bit slots per point
    constexpr int E = n / 2 + 1; // lane entries
    constexpr u64 ring = 32;     // pending slots (a point reaches 2n - 1 ahead)
    constexpr i64 mask24 = (i64(1) << 24) - 1;
    const u64 P = set->block_points;
    i64 pend[ring] = {};
    for (int i = 0; i < E; ++i)
        pend[2 * i] += lane[2 * i];
    i64 carry = 0;
    u64 check = 0;
    chunk_writer<W> w{words};
    for (u64 p = 0; p < P; ++p) {
        // Digit k of point p: run k / 2, vector (p & ~1) + (k & 1), lane p & 1.
        const double* base = element + 2 * (p & ~u64(1)) + (p & 1);
        for (int k = 0; k < n; ++k) {
            const i64 D = digit(base[2 * P * (k / 2) + 2 * (k & 1)]);
            pend[(U * p + 2 * k) % ring] += D;
            if (k == n - 1) check |= u64(D >= 0 ? D : ~D);
        }
        for (int t = 0; t < U; ++t) {
            i64& s = pend[(U * p + t) % ring];
            const i64 total = s + carry;
            s = 0;
            w.put(u64(total & mask24));
            carry = total >> 24;
        }
    }
    // The n slots past the block, then the carry above them.
    i64 tail[n];
    for (int t = 0; t < n; ++t) {
        const i64 total = pend[(U * P + t) % ring] + carry;
        tail[t] = total & mask24;
        carry = total >> 24;
    }
    for (int i = 0; i < E - 1; ++i)
        lane[2 * i] = tail[2 * i] | tail[2 * i + 1] << 24;
    lane[2 * (E - 1)] = carry;
    return check;
}

} // namespace

u64 qm_VST_block_words_c32_p4(const qm_VST::PrimeSet* set, u32* words, const double* element,
                              i64* lane) {
    QM_ASSERT(set->pair_count == 2);
    return block_words<4>(set, words, element, lane);
}

u64 qm_VST_block_words_c64_p4_single(const qm_VST::PrimeSet* set, u64* words, const double* element,
                                     i64* lane) {
    QM_ASSERT(set->pair_count == 2);
    return block_words<4>(set, words, element, lane);
}

u64 qm_VST_block_words_c32_p8(const qm_VST::PrimeSet* set, u32* words, const double* element,
                              i64* lane) {
    QM_ASSERT(set->pair_count == 4);
    return block_words<8>(set, words, element, lane);
}

u64 qm_VST_block_words_c64_p8_single(const qm_VST::PrimeSet* set, u64* words, const double* element,
                                     i64* lane) {
    QM_ASSERT(set->pair_count == 4);
    return block_words<8>(set, words, element, lane);
}

u64 qm_VST_block_words_c64_p4(const qm_VST::PrimeSet* set, u64* words_a, const double* element_a,
                              u64* words_b, const double* element_b, i64* record) {
    QM_ASSERT(set->pair_count == 2);
    return block_words<4>(set, words_a, element_a, record) |
           block_words<4>(set, words_b, element_b, record + 1);
}

u64 qm_VST_block_words_c64_p8(const qm_VST::PrimeSet* set, u64* words_a, const double* element_a,
                              u64* words_b, const double* element_b, i64* record) {
    QM_ASSERT(set->pair_count == 4);
    return block_words<8>(set, words_a, element_a, record) |
           block_words<8>(set, words_b, element_b, record + 1);
}
