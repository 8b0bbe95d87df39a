// Floating numbers: setting and reading, comparisons, scaling by words and
// powers of two, and sums over a working precision.
#include "arith_num/num_GFP.h"

#include <algorithm>
#include <cstring>

#include "arith/add.h"
#include "arith/hash.h"
#include "arith/karatsuba.h"
#include "arith_num/internal/mul_status.h"
#include "arith_num/internal/num_contract.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/thread_profile.h"

namespace {

// Sums read their operands' windows through stack blocks of this many words.
constexpr u64 kBlockWords = 128;

i64 as_i64(u64 x) {
    return static_cast<i64>(x);
}

// The lowest word position a sum or difference of A and B keeps: p + 1 words
// below the higher top, or the lower bottom when that is higher.
i64 sum_bottom(const qob_cdi_GFP& A, const qob_cdi_GFP& B, u64 p) {
    // Example: A.mag 10, B.mag 6, p 4 and exps 3 and 2 give max(5, 2) = 5, so p + 1 = 5 words.
    // With A spanning [8, 10) and B spanning [7, 9), the bottom is max(5, 7) = 7, so only 3 words.
    return std::max(std::max(A.mag(), B.mag()) - as_i64(p + 1), std::min(A.exp, B.exp));
}

// out[0, n) := the n words of A op B from position bottom up (op is
// ADD_add_nr2 or ADD_sub_nr2), read in blocks; returns op's last carry or
// borrow. Inlined: sums of a few words should not pay for a call.
template <class C, C (*op)(u32*, const u32*, const u32*, u64, C)>
[[gnu::always_inline]] inline C window_op(u64* out, const qob_cdi_GFP& A, const qob_cdi_GFP& B,
                                          i64 bottom, u64 n) {
    // read_words zero-fills outside each operand's words, so two operands of different spans are
    // added as if zero-extended. The carry or borrow c chains from block to block. For example, n
    // = 300 runs blocks of 128, 128 and 44 words.
    u64 a[kBlockWords], b[kBlockWords];
    C c = 0;
    for (u64 i = 0; i < n; i += kBlockWords) {
        u64 m = n - i < kBlockWords ? n - i : kBlockWords;
        A.read_words(a, bottom + as_i64(i), m);
        B.read_words(b, bottom + as_i64(i), m);
        c = op(reinterpret_cast<u32*>(out + i), reinterpret_cast<u32*>(a),
               reinterpret_cast<u32*>(b), 2 * m, c);
    }
    return c;
}

// R = A - B over the n words from position bottom up, |A| >= |B| there; R's
// allocation holds n words.
void sub_window(qob_cdi_GFP& R, const qob_cdi_GFP& A, const qob_cdi_GFP& B, i64 bottom, u64 n) {
    // The final borrow is dropped: the result is right only when |A| >= |B| over the window. The
    // trim may leave zero.
    window_op<i32, ADD_sub_nr2>(R.base, A, B, bottom, n);
    R.words = R.base;
    R.exp = bottom;
    R.L = n;
    R.sign = 1;
    R.trim_top_zeros();
}

// R = A + B or A - B to precision p, where magnitudes_add says whether the
// magnitudes add (the signs agree for a sum, differ for a difference). The
// result takes A's sign, flipped when |B| > |A| is subtracted from it.
void signed_sum(qob_cdi_GFP& R, const qob_cdi_GFP& A, const qob_cdi_GFP& B, bool magnitudes_add,
                u64 p) {
    // sign 1 means non-negative. A zero result keeps the sign of 1 that the unsigned routines give
    // it. For example, set_add(-5, 3) does not add magnitudes: |A| > |B| gives 5 - 3 = 2 with A's
    // sign, -2.
    u32 sa = A.sign;
    if (magnitudes_add) {
        R.set_uadd(A, B, p);
        if (R.L) R.sign = sa;
        return;
    }
    int c = qob_cdi_GFP::compare_abs(A, B);
    // Equal magnitudes cancel exactly to the canonical zero.
    if (c == 0) return R.set_zero();
    if (c > 0) {
        R.set_usub(A, B, p);
        if (R.L) R.sign = sa;
    } else {
        R.set_usub(B, A, p);
        if (R.L) R.sign = sa ^ 1;
    }
}

} // namespace

void qob_cdi_GFP::set_buffer(u64* pointer, u64 allocated) {
    base = words = pointer;
    AL = allocated;
}

void qob_cdi_GFP::set_buffer(u64* begin, u64* end) {
    set_buffer(begin, static_cast<u64>(end - begin));
}

// Shares B's words rather than copying them; the value is positive with exponent zero.
void qob_cdi_GFP::set_BIh(const qob_cdi_BIh& B) {
    base = words = B.words;
    exp = 0;
    L = B.L;
    AL = B.AL;
    sign = 1;
}

// Shares E's storage and keeps its offset of words above base. The sign is positive, and E's hash
// is not carried over.
void qob_cdi_GFP::set_EFPh(const qob_cdi_EFPh& B) {
    base = B.base;
    words = B.words;
    exp = B.exp;
    L = B.L;
    AL = B.AL;
    sign = 1;
}

void qob_cdi_GFP::set_zero() {
    words = base;
    L = 0;
    exp = 0;
    sign = 1;
}

void qob_cdi_GFP::set_word(u64 w) {
    words = base;
    exp = 0;
    sign = 1;
    // Zero is L = 0, and no word is written.
    L = w != 0;
    if (w) words[0] = w;
}

void qob_cdi_GFP::set_truncated(const qob_cdi_GFP& B, u64 p) {
    qm_profile_region region("op set_truncated");
    QM_ASSERT(qm_num_in_allocation(B));
    if (B.L == 0) return set_zero();
    // Keeps the top p + 2 words. For example, B.L 10 with p 3 keeps k = 5 and raises exp by the 5
    // dropped words. Fields of B are read before the memmove, which allows B to overlap this
    // number's storage.
    u64 k = B.L < p + 2 ? B.L : p + 2;
    if (k > AL) qm_GFP_short_allocation(AL, k);
    u64 dropped = B.L - k;
    i64 e = B.exp + as_i64(dropped);
    u32 s = B.sign;
    std::memmove(base, B.words + dropped, 8 * k);
    words = base;
    L = k;
    exp = e;
    sign = s;
}

void qob_cdi_GFP::print() const {
    qm_print("sign = ");
    qm_print_u64(sign);
    qm_print("\nmag =  ");
    qm_print_i64(mag());
    qm_print("\nexp =  ");
    qm_print_i64(exp);
    qm_print("\nL =    ");
    qm_print_u64(L);
    qm_print("\nAL =   ");
    qm_print_u64(AL);
    qm_print("\n");
    // From five words up, only the top five words are printed.
    if (L < 5)
        qm_print_u64_list(words, L);
    else
        qm_print_u64_list(words + L - 5, 5);
}

u64 qob_cdi_GFP::word_at(i64 position) const {
    if (position < exp || position >= mag()) return 0;
    return words[position - exp];
}

// Copies the part of [first, first + count) the number stores and zero-fills the rest. For
// example, exp 2, L 3, first 0, count 8 gives zeros at out[0..2), words at out[2..5) and zeros at
// out[5..8).
void qob_cdi_GFP::read_words(u64* out, i64 first, u64 count) const {
    i64 end = first + as_i64(count);
    i64 lo = first > exp ? first : exp;
    i64 hi = end < mag() ? end : mag();
    if (lo >= hi) {
        std::memset(out, 0, 8 * count);
        return;
    }
    std::memset(out, 0, 8 * static_cast<u64>(lo - first));
    std::memcpy(out + (lo - first), words + (lo - exp), 8 * static_cast<u64>(hi - lo));
    std::memset(out + (hi - first), 0, 8 * static_cast<u64>(end - hi));
}

double qob_cdi_GFP::to_double(i64* mag_out) const {
    *mag_out = mag();
    if (L == 0) return 0.0;
    // An unsigned conversion rounds to nearest like the halve-and-keep-sticky
    // form does.
    double x = static_cast<double>(words[L - 1]) * 0x1p-64;
    if (L > 1) x += static_cast<double>(words[L - 2]) * 0x1p-128;
    return sign ? x : -x;
}

// Sets d * 2^(64 * E). A normal d is the mantissa with its hidden bit times 2^(e - 1075). For
// example, 1.0 gives 2^52 and then mul_pow2(-52): exp drops by 1, and multiplying by 2^12 carries
// out, so the words are [0, 1] at exp E - 1. base needs room for two words.
void qob_cdi_GFP::set_double(i64 E, double d) {
    u64 bits;
    std::memcpy(&bits, &d, 8);
    // Shifting out the sign bit makes +0 and -0 both give the positive zero.
    if ((bits << 1) == 0) return set_zero();
    u32 s = (bits >> 63) == 0;
    u64 e = (bits >> 52) & 0x7FF;
    u64 mantissa = bits & 0x000FFFFFFFFFFFFFull;
    words = base;
    L = 1;
    exp = E;
    sign = s;
    if (e != 0) {
        words[0] = (u64(1) << 52) | mantissa;
        if (e != 1075) mul_pow2(static_cast<i64>(e) - 1075);
    } else {
        words[0] = mantissa;
        mul_pow2(-1074);
    }
}

void qob_cdi_GFP::negate() {
    // Zero keeps sign 1.
    if (L) sign ^= 1;
}

// Keeps the top p + 2 words by moving words and exp up, without copying.
void qob_cdi_GFP::truncate(u64 p) {
    if (L <= p + 2) return;
    u64 d = L - (p + 2);
    words += d;
    exp += as_i64(d);
    L = p + 2;
}

void qob_cdi_GFP::strip_zeros() {
    if (L == 0 || words[0] != 0) return;
    u64 k = 0;
    while (k < L && words[k] == 0)
        k++;
    k &= ~u64(1);
    words += k;
    L -= k;
    exp += as_i64(k);
}

// An emptied number is put into the canonical zero form: exp 0, sign 1.
void qob_cdi_GFP::trim_top_zeros() {
    while (L > 0 && words[L - 1] == 0)
        L--;
    if (L == 0) {
        exp = 0;
        sign = 1;
    }
}

// Keeps only the words below position. For example, exp 2, L 5, position 4 leaves L = 2, then
// trims zero words at the top.
void qob_cdi_GFP::keep_below(i64 position) {
    if (exp >= position) return set_zero();
    if (position >= mag()) return;
    L = static_cast<u64>(position - exp);
    trim_top_zeros();
}

int qob_cdi_GFP::compare_abs(const qob_cdi_GFP& A, const qob_cdi_GFP& B) {
    if (A.L == 0) return B.L == 0 ? 0 : -1;
    if (B.L == 0) return 1;
    // Deciding by mag() alone assumes each nonzero operand's top word is nonzero.
    if (A.mag() != B.mag()) return A.mag() > B.mag() ? 1 : -1;
    u64 n = A.L < B.L ? A.L : B.L;
    // With equal tops, the words are compared aligned from the top down.
    for (u64 i = 1; i <= n; ++i) {
        u64 a = A.words[A.L - i], b = B.words[B.L - i];
        if (a != b) return a > b ? 1 : -1;
    }
    // One ran out of words: the other is larger if any of its remaining words is not zero.
    for (u64 i = n + 1; i <= A.L; ++i)
        if (A.words[A.L - i]) return 1;
    for (u64 i = n + 1; i <= B.L; ++i)
        if (B.words[B.L - i]) return -1;
    return 0;
}

int qob_cdi_GFP::compare(const qob_cdi_GFP& A, const qob_cdi_GFP& B) {
    // Each operand maps to -1, 0 or 1; zero counts as 0 whatever its sign field holds.
    int sa = A.L == 0 ? 0 : (A.sign ? 1 : -1);
    int sb = B.L == 0 ? 0 : (B.sign ? 1 : -1);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    int c = compare_abs(A, B);
    return sa > 0 ? c : -c;
}

void qob_cdi_GFP::mul_word(u64 w) {
    qm_profile_region region("op mul_word");
    QM_ASSERT(qm_num_in_allocation(*this));
    if (L == 0) return;
    if (w == 0) return set_zero();
    // One word past L must fit for the carry. If words sits so high that words[L] would lie
    // outside the allocation, the words are moved back to base first.
    if (L >= AL) qm_GFP_short_allocation(AL, L);
    if (static_cast<u64>(words - base) + L >= AL) {
        std::memmove(base, words, 8 * L);
        words = base;
    }
    u64 carry = qmb_MULB_c64i_smul_ip(words, L, w, 0);
    words[L] = carry;
    if (carry) L++;
}

void qob_cdi_GFP::mul_pow2(i64 b) {
    qm_profile_region region("op mul_pow2");
    if (L == 0) return; // zero stays zero, exponent included
    // b >> 6 floors, so a negative b lowers exp and the remaining 0..63 bits are multiplied in.
    exp += b >> 6;
    if (b & 63) mul_word(u64(1) << (b & 63));
}

void qob_cdi_GFP::mul_pow2_nz(i64 b) {
    if (L == 0 || b == 0) return;
    mul_pow2(b);
}

// Reads B and writes into base. B.L must be below AL so the carry word fits.
void qob_cdi_GFP::set_mul_word(const qob_cdi_GFP& B, u64 w) {
    qm_profile_region region("op set_mul_word");
    QM_ASSERT(qm_num_in_allocation(B));
    if (B.L == 0 || w == 0) return set_zero();
    if (B.L >= AL) qm_GFP_short_allocation(AL, B.L);
    u64 carry = qmb_MULB_c64i_smul_nr(base, B.words, B.L, w, 0);
    words = base;
    exp = B.exp;
    L = B.L;
    sign = B.sign;
    words[L] = carry;
    if (carry) L++;
}

void qob_cdi_GFP::set_uadd(const qob_cdi_GFP& A, const qob_cdi_GFP& B, u64 p) {
    qm_profile_region region("op uadd");
    QM_ASSERT(qm_num_in_allocation(A) && qm_num_in_allocation(B));
    // When one operand is zero, the result is a copy of the other truncated to p + 2 words.
    if (A.L == 0) return set_truncated(B, p);
    if (B.L == 0) return set_truncated(A, p);
    const i64 bottom = sum_bottom(A, B, p);
    const u64 n = static_cast<u64>(std::max(A.mag(), B.mag()) - bottom);
    // n words plus a carry at words[n] must fit, so n must be below AL.
    if (n >= AL) qm_GFP_short_allocation(AL, p + 1);
    const u32 carry = window_op<u32, ADD_add_nr2>(base, A, B, bottom, n);
    words = base;
    exp = bottom;
    L = n;
    sign = 1;
    words[n] = carry;
    if (carry) L++;
}

void qob_cdi_GFP::set_usub(const qob_cdi_GFP& A, const qob_cdi_GFP& B, u64 p) {
    qm_profile_region region("op usub");
    QM_ASSERT(qm_num_in_allocation(A) && qm_num_in_allocation(B));
    // Requires |A| >= |B|. A zero A with a nonzero B fails.
    if (B.L == 0) return set_truncated(A, p);
    if (A.L == 0) qm_invalid_parameters_fail();
    const i64 bottom = sum_bottom(A, B, p);
    const u64 n = static_cast<u64>(std::max(A.mag(), B.mag()) - bottom);
    if (n > AL) qm_GFP_short_allocation(AL, p + 1);
    sub_window(*this, A, B, bottom, n);
}

void qob_cdi_GFP::set_add(const qob_cdi_GFP& A, const qob_cdi_GFP& B, u64 p) {
    signed_sum(*this, A, B, A.sign == B.sign, p);
}

void qob_cdi_GFP::set_sub(const qob_cdi_GFP& A, const qob_cdi_GFP& B, u64 p) {
    // For example, 5 - (-3) has differing signs, so the magnitudes add: 8 with A's sign.
    signed_sum(*this, A, B, A.sign != B.sign, p);
}

void qob_cdi_GFP::set_window_diff(const qob_cdi_GFP& A, const qob_cdi_GFP& B, i64 top, u64 p) {
    qm_profile_region region("op window_diff");
    QM_ASSERT(qm_num_in_allocation(A) && qm_num_in_allocation(B));
    // The p + 1 words just below top. For example, top 10 and p 3 give the window [6, 10).
    u64 n = p + 1;
    if (n > AL) qm_GFP_short_allocation(AL, n);
    sub_window(*this, A, B, top - as_i64(n), n);
}

u64 qob_cdi_GFP::compute_hash() const {
    u64 h = qm_hash_words64(words, L, 0);
    return exp ? qm_m61_mul(h, qm_m61_pow8(exp)) : h;
}

u64 qob_cdi_GFP::rehash() {
    return hash = compute_hash();
}

u64 qob_cdi_GFP::check_hash() const {
    return hash - compute_hash();
}
