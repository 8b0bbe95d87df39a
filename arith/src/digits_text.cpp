// Text to raw digits and back, 32 bytes per step with SSE2.
//
// A buffer is processed in three parts: a scalar head up to the first 16-byte
// boundary, the aligned middle in vectors (two per step, then one), and a
// scalar tail. Text to raw also checks every byte: the vector form keeps the
// OR of the "not a digit" masks of all its vectors and tests it once at the
// end; the scalar parts report through their own flag.
//
// Radix 16: value = c - '0', minus 39 more for bytes above '9' (letters);
// valid bytes are '0'-'9' and 'a'-'f'. The signed byte compares treat bytes
// of 128 and above as negative, below '0', hence invalid.
#include <emmintrin.h>

#include <cstdint>

#include "arith/digits.h"
#include "arith/internal/digits_scalar.h"

namespace {

// Bytes before the first 16-byte boundary (at most length).
inline u64 head_bytes(const u8* p, u64 length) {
    u64 h = (16 - ((uintptr_t)p & 15)) & 15;
    return h < length ? h : length;
}

inline __m128i bytes(char c) {
    return _mm_set1_epi8(c);
}

// Converts one aligned vector of hex text in place; ORs its invalid mask in.
inline void hex_vector(u8* p, __m128i& bad) {
    __m128i c = _mm_load_si128((const __m128i*)p);
    __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(c, bytes('0' - 1)), _mm_cmpgt_epi8(bytes('9' + 1), c));
    __m128i alpha =
        _mm_and_si128(_mm_cmpgt_epi8(c, bytes('a' - 1)), _mm_cmpgt_epi8(bytes('f' + 1), c));
    bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_or_si128(digit, alpha), bytes(-1)));
    __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(c, bytes('9')), bytes(39));
    _mm_store_si128((__m128i*)p, _mm_sub_epi8(_mm_sub_epi8(c, bytes('0')), letter));
}

inline void dec_vector(u8* p, __m128i& bad) {
    __m128i v = _mm_sub_epi8(_mm_load_si128((const __m128i*)p), bytes('0'));
    // Valid when v <= 9 as an unsigned byte.
    bad = _mm_or_si128(
        bad, _mm_andnot_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, bytes(9)), bytes(9)), bytes(-1)));
    _mm_store_si128((__m128i*)p, v);
}

inline void hex_str_vector(u8* p) {
    __m128i v = _mm_load_si128((const __m128i*)p);
    __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(v, bytes(9)), bytes(39));
    _mm_store_si128((__m128i*)p, _mm_add_epi8(_mm_add_epi8(v, bytes('0')), letter));
}

inline void dec_str_vector(u8* p) {
    __m128i v = _mm_load_si128((const __m128i*)p);
    _mm_store_si128((__m128i*)p, _mm_add_epi8(v, bytes('0')));
}

// Runs `scalar` on the head and tail and `vec` on each aligned 16 bytes.
template <class Scalar, class Vec> int convert(u8* buffer, u64 length, Scalar scalar, Vec vec) {
    u64 head = head_bytes(buffer, length);
    int bad = scalar(buffer, head);
    u8* p = buffer + head;
    u64 rest = length - head;
    __m128i badv = _mm_setzero_si128();
    for (; rest >= 32; p += 32, rest -= 32) {
        vec(p, badv);
        vec(p + 16, badv);
    }
    if (rest >= 16) {
        vec(p, badv);
        p += 16;
        rest -= 16;
    }
    bad |= scalar(p, rest);
    return bad | (_mm_movemask_epi8(badv) != 0);
}

} // namespace

int CVN_str_to_raw_r16(u8* buffer, u64 length) {
    return convert(buffer, length, cvn_scalar::str_to_raw_r16, hex_vector);
}

int CVN_str_to_raw_r10(u8* buffer, u64 length) {
    return convert(buffer, length, cvn_scalar::str_to_raw_r10, dec_vector);
}

void CVN_raw_to_str_r16(u8* buffer, u64 length) {
    convert(
        buffer, length,
        [](u8* p, u64 n) {
            cvn_scalar::raw_to_str_r16(p, n);
            return 0;
        },
        [](u8* p, __m128i&) { hex_str_vector(p); });
}

void CVN_raw_to_str_r10(u8* buffer, u64 length) {
    convert(
        buffer, length,
        [](u8* p, u64 n) {
            cvn_scalar::raw_to_str_r10(p, n);
            return 0;
        },
        [](u8* p, __m128i&) { dec_str_vector(p); });
}
