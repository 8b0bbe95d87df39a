// Building blocks of the memory estimates.
//
// Notation of the estimates (all u64, divisions rounded down):
//   p   precision in words; n = p + 100: results, divisions and final
//       products are sized for n words, the series' block plans for p
//   D   decimal digits; L = D / 19 + 3 words of the result in base 10^19
//   t   threads; cap the memory cap, io the minimum swap I/O size (bytes)
//   Dv(k)   words of division scratch for k words
//   Mm(k)   bytes of an in-memory product of two k-word operands; all ones
//           when no algorithm takes the size (Mmc: a fatal stop instead)
//   Sw(k)   (memory, disk) of a swap-mode product; a fatal stop when none
//   MFB     the series' block memory from a block on: scratch bytes x, sum
//           words y, block words z
//   CB, CK  bytes of the in-memory radix conversion of L words and of its
//           check; all ones when no plan exists
//
// Sums that take an Mm or CB figure saturate: a size no algorithm takes stays
// all ones instead of wrapping to a small figure.
#pragma once
#include "series/bss.h"
#include "support/types.h"

namespace constants {

inline constexpr u64 size_exceeded = ~u64{0};

// a + b, all ones when either is all ones or the sum overflows.
inline u64 add_capped(u64 a, u64 b) {
    u64 s;
    return a == size_exceeded || b == size_exceeded || __builtin_add_overflow(a, b, &s)
               ? size_exceeded
               : s;
}

// The sizes one estimate works with.
struct estimate_sizes {
    u64 p, n, D, L, t;
    u64 cap = 0, io = 0; // swap mode

    estimate_sizes(u64 p_, u64 D_, u64 t_)
        : p(p_), n(p_ + 100), D(D_), L(D_ / 19 + 3), t(t_ ? t_ : 1) {}
    estimate_sizes(u64 p_, u64 D_, u64 t_, u64 cap_, u64 io_) : estimate_sizes(p_, D_, t_) {
        cap = cap_;
        io = io_;
    }
};

// k + (k rounded up to even) + 10 for k > 9, else 2k + 9.
u64 division_words(u64 k);
// Mm(k) and Mmc(k) with the estimate's threads.
u64 mul_bytes(const estimate_sizes& e, u64 k);
u64 mul_bytes_checked(const estimate_sizes& e, u64 k);

// SB(S): max(x + 16y + 32z, Mm((p + 110)/2) + 16(y + z) + 8 Dv(n)) from the
// first block of S's plan.
u64 series_term_B(const qz_BSS& S, const estimate_sizes& e);
// (x, y, z) of S's plan from its first block.
void first_block_memory(const qz_BSS& S, const estimate_sizes& e, u64* x, u64* y, u64* z);
// OB(w): max(bytes, CB(L) + 8(w + L), CK(L) + 8w); bytes unchanged when
// either has no plan.
u64 output_term_B(const estimate_sizes& e, u64 w, u64 bytes);
// True when the radix conversion or its check has no plan for L words.
bool output_unplanned(const estimate_sizes& e);

// SB(S) and then OB(p): the estimate of a constant that is one series term.
u64 series_constant_B(const qz_BSS& S, const estimate_sizes& e);

// Running maxima of a swap-mode estimate; memory starts at the cap.
struct swap_figures {
    u64 memory;
    u64 disk = 0;

    void store(u64* memory_out, u64* disk_out) const {
        *memory_out = memory;
        *disk_out = disk;
    }
};
// Raises the figures by Sw(k) and a disk need on top of its d.
void swap_product(const estimate_sizes& e, u64 k, u64 disk_beside, swap_figures& f);
// MulPeak(a, k), DivPeak(a, k).
void mul_peak(const estimate_sizes& e, u64 a, u64 k, swap_figures& f);
void div_peak(const estimate_sizes& e, u64 a, u64 k, swap_figures& f);
// SS(S): the first block's product with 8(3n + 5 b0) bytes of disk beside
// it, the tail of blocks from the last one in memory, then DivPeak(0, n).
void series_term_S(const qz_BSS& S, const estimate_sizes& e, swap_figures& f);
// OS(a, w): the swap-mode radix conversion and check of L words, planned
// with the cap: memory = max(memory, conversion, check), disk = max(disk,
// a + 8w + the check's, a + the conversion's + 8(w + L)); nothing when
// either has no plan.
void output_term_S(const estimate_sizes& e, u64 a, u64 w, swap_figures& f);
// From memory = cap and no disk: SS(S) and then OS(0, p).
void series_constant_S(const qz_BSS& S, const estimate_sizes& e, u64* memory, u64* disk);

// The text of the two-algorithm classes: first for 0, second for 1, the
// empty text for any other index.
inline const char* pick_text(i32 alg, const char* first, const char* second) {
    return alg == 0 ? first : alg == 1 ? second : "";
}

} // namespace constants
