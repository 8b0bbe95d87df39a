// Hashed integers: short exact non-negative integers of the series terms,
// carrying their value modulo 2^61 - 1.
//
// Every operation updates `hash` from the operands' hashes alone, so a block
// of the series can later be checked against it without recomputing. Products
// use the basecase kernels: the numbers of this type are short. The object
// does not own its words.
#pragma once
#include "support/types.h"

struct qob_cdi_BIh {
    u64* words = nullptr; // little-endian, in caller memory
    u64 L = 0;            // words in use; the top word of a non-zero result is non-zero
    u64 AL = 0;           // words allocated at words
    u64 hash = 0;         // words[0, L) modulo 2^61 - 1

    // Invariant after every operation but set_buffer (which leaves L and
    // hash): hash == the hash of words[0, L).
    void set_buffer(u64* pointer, u64 allocated);
    void set_buffer(u64* begin, u64* end);
    void set_word(u64 w); // L = 1, also for w = 0

    void print() const;
    // Fatal stop "Insufficient Allocated Space" when AL < needed.
    void require_capacity(u64 needed, const char* label) const;
    u64 rehash();           // stores and returns the hash of the words
    u64 check_hash() const; // stored minus recomputed hash: 0 when intact

    // this += B; requires L >= B.L and AL > L.
    void add(const qob_cdi_BIh& B);
    // this -= B; requires B.L <= L and a positive result.
    void sub(const qob_cdi_BIh& B);
    // this = B^2 (2 B.L <= AL); this = A * B (A.L + B.L <= AL). The operands
    // must not share memory with this.
    void set_sqr(const qob_cdi_BIh& B);
    void set_mul(const qob_cdi_BIh& A, const qob_cdi_BIh& B);
};
