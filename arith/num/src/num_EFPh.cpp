// Exact floating numbers: copies, hashes, shifts, sums and products.
#include "arith_num/num_EFPh.h"

#include <cstring>
#include <string>
#include <utility>

#include "arith/add.h"
#include "arith/hash.h"
#include "arith/karatsuba.h"
#include "arith_mul/mul_frontend.h"
#include "arith_num/internal/mul_status.h"
#include "arith_num/internal/num_contract.h"
#include "arith_num/internal/num_basecase.h"
#include "arith_num/internal/product_hook.h"
#include "support/console.h"
#include "support/fatal.h"

namespace {

// Views the 64-bit words as twice as many 32-bit halves, the unit the ripple add and subtract
// routines count in, so callers pass 2 * word count.
u32* half_words(u64* p) {
    return reinterpret_cast<u32*>(p);
}

} // namespace

// Points both words and base at the buffer and records its capacity in words. L, exp and hash are
// left as they were, so a value must be set before one is read.
void qob_cdi_EFPh::set_buffer(u64* pointer, u64 allocated) {
    words = base = pointer;
    AL = allocated;
}

void qob_cdi_EFPh::set_buffer(u64* begin, u64* end) {
    set_buffer(begin, static_cast<u64>(end - begin));
}

// Shares B's storage instead of copying it, so later writes through either number change both.
// With exp at zero, compute_hash applies no power, so B's hash carries over unchanged.
void qob_cdi_EFPh::set_BIh(const qob_cdi_BIh& B) {
    words = base = B.words;
    L = B.L;
    AL = B.AL;
    hash = B.hash;
    exp = 0;
}

// Needs base to have room for one word. The hash covers that one word with exponent zero.
void qob_cdi_EFPh::set_word(u64 w) {
    words = base;
    words[0] = w;
    exp = 0;
    L = 1;
    hash = qm_hash_words64(&w, 1, 0);
}

// Copies into this number's own base and fails when B has more words than this allocation. memmove
// allows B's words to overlap that allocation.
void qob_cdi_EFPh::set(const qob_cdi_EFPh& B) {
    QM_ASSERT(qm_num_in_allocation(B));
    if (B.L > AL) qm_invalid_parameters_fail();
    words = base;
    L = B.L;
    exp = B.exp;
    hash = B.hash;
    if (L) std::memmove(words, B.words, 8 * L);
}

void qob_cdi_EFPh::print() const {
    qm_print("exp =  ");
    qm_print_i64(exp);
    qm_print("\nL =    ");
    qm_print_u64(L);
    qm_print("\nAL =   ");
    qm_print_u64(AL);
    qm_print("\nhash = ");
    qm_print_u64(hash);
    qm_print("\n");
    // From 200 words up, only the top ten words are printed.
    if (L < 200)
        qm_print_u64_list(words, L);
    else
        qm_print_u64_list(words + L - 10, 10);
}

void qob_cdi_EFPh::require_capacity(u64 needed, const char* label) const {
    if (AL < needed) qm_insufficient_space_fail(AL, needed, label);
}

// The word hash is multiplied by qm_m61_pow8(exp), so the exponent enters the hash. When exp is
// zero, the multiplication is skipped.
u64 qob_cdi_EFPh::compute_hash() const {
    u64 h = qm_hash_words64(words, L, 0);
    return exp ? qm_m61_mul(h, qm_m61_pow8(exp)) : h;
}

u64 qob_cdi_EFPh::rehash() {
    return hash = compute_hash();
}

// Zero when the stored hash matches a fresh one; otherwise the wrapping difference of the two.
u64 qob_cdi_EFPh::check_hash() const {
    return hash - compute_hash();
}

// Drops an even number of low zero words by advancing words and raising exp by the same count, so
// the value is unchanged. For example, three zero words round down to two: exp += 2 and one zero
// word stays. A number of L zero words keeps one word when L is odd.
void qob_cdi_EFPh::strip_zeros() {
    if (L == 0 || words[0] != 0) return;
    u64 k = 0;
    while (k < L && words[k] == 0)
        k++;
    k &= ~u64(1);
    words += k;
    L -= k;
    exp += static_cast<i64>(k);
}

// The carry word goes to words[L]; when stripped zeros have moved the words
// up so far that words[L] would lie past the allocation, they are first moved
// back down to base.
void qob_cdi_EFPh::mul_pow2(i64 b) {
    QM_ASSERT(qm_num_in_allocation(*this));
    // words[L] must exist for the carry word, so L must be below AL.
    if (L >= AL) qm_invalid_parameters_fail();
    // The arithmetic shift floors b / 64, and the mask keeps b mod 64. For example, b = -1 gives
    // exp -= 1 and s = 63, that is, 2^63 * 2^-64.
    exp += b >> 6;
    u64 s = static_cast<u64>(b) & 63;
    if (s == 0) return;
    if (static_cast<u64>(words - base) + L >= AL) {
        std::memmove(base, words, 8 * L);
        words = base;
    }
    // Multiplies in place by 2^s. The word shifted out of the top comes back as carry and grows L
    // only when it is nonzero.
    u64 carry = qmb_MULB_c64i_smul_ip(words, L, u64(1) << s, 0);
    words[L] = carry;
    if (carry) L++;
}

namespace {

// Requirements shared by the in-place add and sub: B inside this number's
// range, room for a carry word above it.
void check_inside(const qob_cdi_EFPh& a, const qob_cdi_EFPh& B) {
    // Fails unless B has no more words than this number, words[L] lies inside the allocation, B's
    // bottom is not below ours and B's top is not above ours. For example, exp 0, L 4 with B.exp
    // 1, B.L 3 passes: B's top is 4, equal to ours.
    if (B.L > a.L || static_cast<u64>(a.words - a.base) + a.L >= a.AL || a.exp > B.exp ||
        B.exp + static_cast<i64>(B.L) > a.exp + static_cast<i64>(a.L))
        qm_invalid_parameters_fail();
}

} // namespace

void qob_cdi_EFPh::add(const qob_cdi_EFPh& B) {
    QM_ASSERT(qm_num_in_allocation(*this));
    QM_ASSERT(qm_num_in_allocation(B));
    check_inside(*this, B);
    // check_inside makes B.exp - exp non-negative. It is the word position of B's bottom within
    // this number.
    u64 offset = static_cast<u64>(B.exp - exp);
    // The carry lands in words[L]. It is cleared first, so a nonzero word there afterwards means
    // the sum grew by one word.
    words[L] = 0;
    ADD_add_ripple2(half_words(words + offset), half_words(B.words), 2 * B.L);
    if (words[L] != 0) L++;
    // The hash is updated by modular addition rather than recomputed over all words.
    hash = qm_m61_add(hash, B.hash);
}

void qob_cdi_EFPh::sub(const qob_cdi_EFPh& B) {
    QM_ASSERT(qm_num_in_allocation(*this));
    QM_ASSERT(qm_num_in_allocation(B));
    check_inside(*this, B);
    u64 offset = static_cast<u64>(B.exp - exp);
    words[L] = 1; // sentinel: a borrow out of the top would clear it
    ADD_sub_ripple2(half_words(words + offset), half_words(B.words), 2 * B.L);
    if (words[L] != 1) qm_invalid_parameters_fail(); // negative result
    // Trims the zero words a subtraction leaves at the top.
    while (L > 0 && words[L - 1] == 0)
        L--;
    if (L == 0) qm_invalid_parameters_fail(); // a zero result is not allowed
    hash = qm_m61_sub(hash, B.hash);
}

// Writes the sum into base after swapping so that A is the operand with the higher top. If A
// starts above B, the result starts at B.exp: A either sits past a gap of zero words, or its low
// part overlaps B's top. Otherwise B lies wholly inside A's span, and the result starts at A.exp.
// Each path leaves one extra word above the sum for a final carry.
void qob_cdi_EFPh::set_add(const qob_cdi_EFPh& A0, const qob_cdi_EFPh& B0) {
    QM_ASSERT(qm_num_in_allocation(A0) && qm_num_in_allocation(B0));
    const qob_cdi_EFPh* A = &A0;
    const qob_cdi_EFPh* B = &B0;
    i64 a_top = A->exp + static_cast<i64>(A->L), b_top = B->exp + static_cast<i64>(B->L);
    if (b_top > a_top) {
        std::swap(A, B);
        std::swap(a_top, b_top);
    }
    u64 h = qm_m61_add(A->hash, B->hash);
    words = base;
    if (A->exp > B->exp) {
        // Gap example: B.exp 0, L 2 and A.exp 5, L 3. Then n = 8 and a_at = 5, so words 2..4 are
        // zeroed and L = 8.
        u64 n = static_cast<u64>(a_top - B->exp);
        if (n + 1 > AL) qm_insufficient_space_fail(AL, n + 1, "qob_cdi_EFPh::set_add()");
        u64 a_at = static_cast<u64>(A->exp - B->exp); // A's offset in the result
        if (A->exp >= b_top) {
            // A gap of zero words between the two: nothing carries.
            std::memcpy(words, B->words, 8 * B->L);
            std::memset(words + B->L, 0, 8 * (a_at - B->L));
            std::memcpy(words + a_at, A->words, 8 * A->L);
            L = n;
        } else {
            // Overlap example: B.exp 0, L 4 and A.exp 2, L 3. Then a_at = 2 and overlap = 2: B's
            // two low words are copied, two words are added, A's last word is copied, and a carry
            // ripples from word 4 into the cleared words[5].
            u64 overlap = static_cast<u64>(b_top - A->exp);
            std::memcpy(words, B->words, 8 * a_at);
            u32 carry = ADD_add_nr2(half_words(words + a_at), half_words(A->words),
                                    half_words(B->words + a_at), 2 * overlap, 0);
            std::memcpy(words + a_at + overlap, A->words + overlap, 8 * (A->L - overlap));
            words[n] = 0;
            if (carry) ADD_inc(half_words(words + a_at + overlap), carry);
            L = n + (words[n] != 0);
        }
    } else {
        // Here A.exp <= B.exp and B's top is not above A's, so B lies inside A and A.L + 1 words
        // are enough.
        if (A->L + 1 > AL) qm_insufficient_space_fail(AL, A->L + 1, "qob_cdi_EFPh::set_add()");
        u64 b_at = static_cast<u64>(B->exp - A->exp);
        std::memcpy(words, A->words, 8 * b_at);
        u32 carry = ADD_add_nr2(half_words(words + b_at), half_words(A->words + b_at),
                                half_words(B->words), 2 * B->L, 0);
        std::memcpy(words + b_at + B->L, A->words + b_at + B->L, 8 * (A->L - b_at - B->L));
        words[A->L] = 0;
        if (carry) ADD_inc(half_words(words + b_at + B->L), carry);
        L = A->L + (words[A->L] != 0);
        exp = A->exp;
        hash = h;
        return;
    }
    exp = B->exp;
    hash = h;
}

// A full square of 2 * A.L words goes into base. Small operands use the basecase routine. Only the
// top word is tested when L is reduced, and the hash is A's hash squared.
void qob_cdi_EFPh::set_sqr(qm_MUL_tables* tables, void* scratch, const qob_cdi_EFPh& A,
                           u64 threads) {
    QM_ASSERT(qm_num_in_allocation(A));
    u64 full = 2 * A.L;
    if (full > AL) qm_invalid_parameters_fail();
    words = base;
    if (A.L <= qm_num_basecase_sqr_max_words) {
        qmb_MULB_c64i_sqrB(words, A.words, A.L);
    } else {
        qm_mul_checked([&] { return qm_c64i_sqr(tables, words, A.words, A.L, scratch, threads); });
    }
    L = full - (full && words[full - 1] == 0);
    exp = 2 * A.exp;
    hash = qm_m61_mul(A.hash, A.hash);
}

void qob_cdi_EFPh::set_mul(qm_MUL_tables* tables, void* scratch, const qob_cdi_EFPh& A,
                           const qob_cdi_EFPh& B, u64 threads) {
    set_mul_aligned(tables, scratch, A, B, A.exp + B.exp, threads);
}

void qob_cdi_EFPh::set_mul_aligned(qm_MUL_tables* tables, void* scratch, const qob_cdi_EFPh& A,
                                   const qob_cdi_EFPh& B, i64 E, u64 threads) {
    QM_ASSERT(qm_num_in_allocation(A) && qm_num_in_allocation(B));
    // k zero words go below the product so that the result's exp becomes E when A.exp + B.exp
    // exceeds it. For example, A.exp 3, B.exp 2, E 4 gives k = 1: the product starts at base + 1
    // and exp = 5 - 1 = 4. When the sum is at most E, k = 0 and exp is the sum. set_mul passes
    // that sum as E, so k is zero there.
    u64 k = A.exp + B.exp > E ? static_cast<u64>(A.exp + B.exp - E) : 0;
    u64 full = A.L + B.L;
    if (full + k > AL) qm_invalid_parameters_fail();
    if (k) std::memset(base, 0, 8 * k);
    u64* p = base + k;
    if (full < qm_num_basecase_mul_limit) {
        qmb_MULB_c64i_mulB(p, A.words, A.L, B.words, B.L);
    } else {
        qm_mul_checked(
            [&] { return qm_c64i_mul(tables, p, A.words, A.L, B.words, B.L, scratch, threads); });
    }
    words = base;
    L = full + k - (full && p[full - 1] == 0);
    exp = A.exp + B.exp - static_cast<i64>(k);
    hash = qm_m61_mul(A.hash, B.hash);
}

void qob_cdi_EFPh::set_inverse_fsqr(qm_MUL_tables* tables, void* scratch, Transform& T) {
    u64 full = 2 * T.L;
    // Stops the program when the square's bits exceed the multiplier's product_bits.
    if (64 * full > T.multiplier->product_bits)
        qm_fatal("qob_cdi_EFPh::set_inverse_fsqr(): Truncated Range\n\n");
    if (full > AL) qm_insufficient_space_fail(AL, full, "qob_cdi_EFPh::set_inverse_fsqr()");
    hash = qm_m61_mul(T.hash, T.hash);
    words = base;
    qm_mul_checked([&] {
        // The product hook runs only when the square itself returned status zero.
        int status = qm_MULv3_sqr_c64(T.multiplier, T.data, words, 0, full, scratch);
        return status ? status : num::run_product_hook(words, full);
    });
    L = full - (full && words[full - 1] == 0);
    exp = 2 * T.exp;
}

namespace {

// Shared body of the two transform products. When aligned is false, k is zero and E plays no part.
// The result's hash comes from the two transform hashes, not from the product words.
void fmul(qob_cdi_EFPh& r, void* scratch, qob_cdi_EFPh::Transform& TA,
          const qob_cdi_EFPh::Transform& TB, i64 E, bool aligned, const char* name) {
    if (!qm_MULv3_same_params(TA.multiplier, TB.multiplier)) {
        std::string text = std::string(name) + ": Mismatching Transform Parameters";
        qm_fatal(text.c_str());
    }
    u64 full = TA.L + TB.L;
    if (64 * full > TA.multiplier->product_bits) {
        std::string text = std::string(name) + ": Truncated Range\n\n";
        qm_fatal(text.c_str());
    }
    u64 k = aligned && TA.exp + TB.exp > E ? static_cast<u64>(TA.exp + TB.exp - E) : 0;
    if (full + k > r.AL) qm_insufficient_space_fail(r.AL, full + k, name);
    if (k) std::memset(r.base, 0, 8 * k);
    u64* p = r.base + k;
    r.hash = qm_m61_mul(TA.hash, TB.hash);
    qm_mul_checked([&] {
        int status = qm_MULv3_mul_c64(TA.multiplier, TA.data, TB.data, p, 0, full, scratch);
        return status ? status : num::run_product_hook(p, full);
    });
    r.words = r.base;
    r.L = full + k - (full && p[full - 1] == 0);
    r.exp = TA.exp + TB.exp - static_cast<i64>(k);
}

} // namespace

void qob_cdi_EFPh::set_inverse_fmul(qm_MUL_tables* tables, void* scratch, Transform& TA,
                                    const Transform& TB) {
    fmul(*this, scratch, TA, TB, 0, false, "qob_cdi_EFPh::set_inverse_fmul()");
}

void qob_cdi_EFPh::set_inverse_fmul_ext(qm_MUL_tables* tables, void* scratch, Transform& TA,
                                        const Transform& TB, i64 E) {
    fmul(*this, scratch, TA, TB, E, true, "qob_cdi_EFPh::set_inverse_fmul_ext()");
}

// Selects a multiplier for product_words and lays out the caller's buffer as transform A (tb
// bytes), then transform B (tb bytes), then sb bytes of scratch. It fails when the buffer holds
// less than 2 * tb + sb bytes.
qop_cdi_EFPh_transform::qop_cdi_EFPh_transform(qm_MUL_tables* tables, void* buffer,
                                               u64 buffer_bytes, u64 product_words, u64 threads) {
    qm_MULv3_select_c64(&multiplier, product_words, threads, tables);
    u64 tb, sb;
    qm_MULv3_sizes_c64(&multiplier, &tb, &sb);
    if (2 * tb + sb > buffer_bytes) qm_invalid_parameters_fail();
    A = buffer;
    B = static_cast<unsigned char*>(buffer) + tb;
    scratch = static_cast<unsigned char*>(B) + tb;
}
