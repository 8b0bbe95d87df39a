// Hashed integers: additions, subtractions and basecase products with the
// hash carried along.
#include "arith_num/num_BIh.h"
#include "arith_num/internal/num_contract.h"

#include "arith/add.h"
#include "arith/hash.h"
#include "arith/karatsuba.h"
#include "support/console.h"
#include "support/fatal.h"

// Sets only the word pointer and capacity; L and hash keep whatever they held.
void qob_cdi_BIh::set_buffer(u64* pointer, u64 allocated) {
    words = pointer;
    AL = allocated;
}

// Capacity is the word count between the pointers, so ten words apart gives AL = 10.
void qob_cdi_BIh::set_buffer(u64* begin, u64* end) {
    set_buffer(begin, static_cast<u64>(end - begin));
}

void qob_cdi_BIh::set_word(u64 w) {
    words[0] = w;
    L = 1;
    hash = qm_hash_words64(&w, 1, 0);
}

void qob_cdi_BIh::print() const {
    qm_print("L =    ");
    qm_print_u64(L);
    qm_print("\nAL =   ");
    qm_print_u64(AL);
    qm_print("\nhash = ");
    qm_print_u64(hash);
    qm_print("\n");
    qm_print_u64_list(words, L);
}

void qob_cdi_BIh::require_capacity(u64 needed, const char* label) const {
    if (AL < needed) qm_insufficient_space_fail(AL, needed, label);
}

u64 qob_cdi_BIh::rehash() {
    return hash = qm_hash_words64(words, L, 0);
}

// Returns zero when the stored hash matches the current words and nonzero otherwise.
u64 qob_cdi_BIh::check_hash() const {
    return hash - qm_hash_words64(words, L, 0);
}

// Requires L >= B.L and one spare word above L. That word is zeroed so a carry out of the top
// lands there and lengthens L by one. The hash is combined with qm_m61_add instead of being
// recomputed from the words.
void qob_cdi_BIh::add(const qob_cdi_BIh& B) {
    QM_ASSERT(qm_num_in_allocation(*this));
    QM_ASSERT(qm_num_in_allocation(B));
    if (L < B.L || AL <= L) qm_invalid_parameters_fail();
    words[L] = 0; // the carry's landing word
    ADD_add_ripple2(reinterpret_cast<u32*>(words), reinterpret_cast<const u32*>(B.words), 2 * B.L);
    if (words[L] != 0) L++;
    hash = qm_m61_add(hash, B.hash);
}

// The borrow is rippled only through the number's own words, so the
// subtraction never writes outside them (no sentinel word above L is needed).
void qob_cdi_BIh::sub(const qob_cdi_BIh& B) {
    QM_ASSERT(qm_num_in_allocation(*this));
    QM_ASSERT(qm_num_in_allocation(B));
    if (B.L > L) qm_invalid_parameters_fail();
    // A borrow left after B's words ripples through the higher words. A borrow still set at the
    // top means B exceeded this number.
    i32 borrow = ADD_sub_cin2(reinterpret_cast<u32*>(words), reinterpret_cast<const u32*>(B.words),
                              2 * B.L, 0);
    for (u64 i = B.L; borrow && i < L; ++i)
        borrow = words[i]-- == 0 ? -1 : 0;
    if (borrow) qm_invalid_parameters_fail(); // B was larger
    while (L > 0 && words[L - 1] == 0)
        L--;
    if (L == 0) qm_invalid_parameters_fail(); // a zero difference is not allowed
    hash = qm_m61_sub(hash, B.hash);
}

// The square takes 2 * B.L words with a possibly zero top word. For example, B.L = 3 gives L = 6,
// or 5 when the top word is zero.
void qob_cdi_BIh::set_sqr(const qob_cdi_BIh& B) {
    QM_ASSERT(qm_num_in_allocation(B));
    if (2 * B.L > AL) qm_invalid_parameters_fail();
    qmb_MULB_c64i_sqrB(words, B.words, B.L);
    L = 2 * B.L;
    if (words[L - 1] == 0) L--;
    hash = qm_m61_mul(B.hash, B.hash);
}

// Same length rule as the square: L is A.L + B.L, or one less when the top word is zero.
void qob_cdi_BIh::set_mul(const qob_cdi_BIh& A, const qob_cdi_BIh& B) {
    QM_ASSERT(qm_num_in_allocation(A) && qm_num_in_allocation(B));
    if (A.L + B.L > AL) qm_invalid_parameters_fail();
    qmb_MULB_c64i_mulB(words, A.words, A.L, B.words, B.L);
    L = A.L + B.L;
    if (words[L - 1] == 0) L--;
    hash = qm_m61_mul(A.hash, B.hash);
}
