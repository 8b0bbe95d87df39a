// Floating numbers whose words live in swap files.
//
// In swap mode a large number keeps only a small record in memory; its words
// are in a swap file of its own. The value of a record is
//
//     (-1)^(1 - sign) x sum_i w_i 2^(64 (exp + i)),  i = 0 .. L - 1,
//
// word w_i at byte data_offset + 8 i of data_file, word 0 the least
// significant; absolute word index k = exp + i weighs 2^(64 k). Zero is L = 0
// and sign 1 (routines that make zero also set exp 0); after the top trims the
// top word of a non-zero number is non-zero. Dropping low words moves
// data_offset up by 8 bytes per word and raises exp by as many, without
// touching the file. The same layout with the radix 10^19 in place of 2^64
// holds a decimal result of the radix conversion.
//
// qof_cdi_GFP is a plain view: copied freely, it shares the file and never
// destroys it by itself. qof_cdi_GFP_RAII owns its file (owned = 1) and
// destroys it when it is destroyed or moved over; every swap-mode routine
// returns one by value and reads its operands through const views. Its name
// and hash fields are the checkpoint file name and the hash of its words
// while the checkpoint pool holds the number, set only by the checkpoint
// code; the swap file gets its own name when it is created.
//
// Routines that take a buffer and its size in bytes stream the file through
// it (normally the swap context's work buffer); they allocate nothing. Errors
// of the swap files pass through unchanged.
#pragma once
#include <string>

#include "arith_mul/mul_disk.h"
#include "arith_num/num_EFPh.h"
#include "arith_num/num_GFP.h"
#include "arith_num/swap_context.h"
#include "support/swap_file.h"

struct qm_status;
struct qof_cdi_GFP_RAII;
struct qof_cdi_GFP_forward;

struct qof_cdi_GFP {
    qm_SFP_sf* alloc_file = nullptr; // the number's swap file; null for an empty record
    u64 alloc_offset = 0;            // byte offset of the allocation in alloc_file
    qm_SFP_sf* data_file = nullptr;  // the file that holds word 0 (kept equal to alloc_file)
    u64 data_offset = 0;             // byte offset of word 0; word i at data_offset + 8 i
    i64 exp = 0;                     // word exponent of word 0
    u64 L = 0;                       // words in use
    u64 AL = 0;                      // words the file was made for; L <= AL
    u32 sign = 1;                    // 1 not negative, 0 negative

    qof_cdi_GFP() = default;
    qof_cdi_GFP(const qof_cdi_GFP&) = default;
    qof_cdi_GFP& operator=(const qof_cdi_GFP&) = default;
    // Takes every field; the source is left empty (its offsets stay).
    qof_cdi_GFP(qof_cdi_GFP&& other) noexcept;
    qof_cdi_GFP& operator=(qof_cdi_GFP&&) = default;

    // Destroys the file (every holder must be done with it): alloc_file,
    // data_file, L and AL become 0; exp, sign and the offsets stay. Nothing
    // for an empty record.
    void release();
    // Renames the file; keep = true makes it survive the process.
    void rename_file(const wchar_t* name, bool keep);

    i64 mag() const { return exp + static_cast<i64>(L); }
    // The word of absolute index k; 0 outside [exp, exp + L), without a read.
    u64 word_at(i64 k) const;
    // out[j] = word of index k + j for j < n, zeros outside the stored range;
    // the stored part in one read.
    void read_words(u64* out, i64 k, u64 n) const;
    // Raw digits (one value per byte) d .. d + n - 1 of the fraction: digit j
    // is digit j mod 16 (r16) or j mod 19 (r10, words in radix 10^19),
    // counted from the most significant, of the word of index -(j div 16) - 1
    // (-(j div 19) - 1). scratch holds the words the digits cover.
    void read_digits_r16(u64 d, u64 n, u8* out, u64* scratch) const;
    void read_digits_r10(u64 d, u64 n, u8* out, u64* scratch) const;
    // G := the top min(p + 2, L) words (G.AL too small: the invalid-parameters stop).
    void load_top(qob_cdi_GFP& G, u64 p) const;
    // E := all L words in E's base array, with its hash; E.AL becomes L.
    void load_EFPh(qob_cdi_EFPh& E) const;

    void negate(); // flips a non-zero sign
    // Keeps the top p + 2 words when L > p + 2 (exp and data_offset move up).
    void truncate(u64 p);
    // Drop zero (all-ones) words at the top, reading from the top down in
    // blocks of 512, 1,024, ... words through the buffer (bytes >= 8). All
    // zero gives zero (L 0, exp 0, sign 1); all ones leaves one word.
    void trim_top_zeros(u64* buffer, u64 bytes);
    void trim_top_ones(u64* buffer, u64 bytes);
    // Keeps the words of index below t, top zeros trimmed; zero when exp >= t.
    void keep_below(u64* buffer, u64 bytes, i64 t);
    // words := 2^(64 L) - words in place (0 stays 0), chunk by chunk from the
    // bottom through the buffer (bytes >= 8), with the chunk's progress on the
    // status line (may be null).
    void complement_words(u64* buffer, u64 bytes, qm_status* status);
    // this x w into a new file of L + 10 words with the given name.
    qof_cdi_GFP_RAII mul_word_copy(qz_swap_context* context, const wchar_t* name, u64 w) const;
    // Debug print of the record and its words (the top five above 99 words).
    void print() const;

    // Sums and scaling (num_GFP_swap_sum.cpp). The sums stream both operands
    // chunk by chunk from the bottom through the two halves of the context's
    // work buffer (chunks of buffer_bytes / 16 words; below 16 bytes the
    // invalid-parameters stop, below 4 MiB a warning) into a new file with
    // the given name. With p != 0 only the top p + 1 words of the operands'
    // union are formed, the words below dropped without rounding; p = 0 is
    // exact. Results get AL = L + 10, room for carry words.
    //
    // A + B; a single zero operand throws qm_exception "Zero Encountered".
    static qof_cdi_GFP_RAII add(const qof_cdi_GFP& A, qz_swap_context* context, const wchar_t* name,
                                const qof_cdi_GFP& B, u64 p);
    // A - B; zero operands allowed.
    static qof_cdi_GFP_RAII sub(const qof_cdi_GFP& A, qz_swap_context* context, const wchar_t* name,
                                const qof_cdi_GFP& B, u64 p);
    // |A| + |B|, sign 1, not trimmed (a carry adds a word of 1).
    static qof_cdi_GFP_RAII uadd(const qof_cdi_GFP& A, qz_swap_context* context,
                                 const wchar_t* name, const qof_cdi_GFP& B, u64 p);
    // out := |A| - |B|, returning 0; when the final borrow shows |A| < |B|,
    // out is released and 1 returned. out's old number is released first.
    static u8 usub(const qof_cdi_GFP& A, qz_swap_context* context, qof_cdi_GFP_RAII& out,
                   const wchar_t* name, const qof_cdi_GFP& B, u64 p);
    // (A - B) over the p + 1 words of index [e - p - 1, e) modulo 2^(64 (p + 1)),
    // top zeros trimmed; signs ignored.
    static qof_cdi_GFP_RAII rsub(const qof_cdi_GFP& A, qz_swap_context* context,
                                 const wchar_t* name, const qof_cdi_GFP& B, i64 e, u64 p);
    // In place: this x s (a carry word needs room in the file, else the
    // invalid-parameters stop); this x n with "Multiplying: " on the status
    // line; this x 2^b (exp moves by b >> 6, also for zero); shift is mul_pow2
    // for a non-zero number and b.
    void mul_word(qz_swap_context* context, u64 s);
    void mul_int(i64 n, qz_swap_context* context);
    void mul_pow2(qz_swap_context* context, i64 b);
    void shift(qz_swap_context* context, i64 b);

    // Products and transforms (num_GFP_swap_mul.cpp).
    //
    // A forward-transformed operand kept in a swap file of its own: the top
    // p + 2 words of a number (all of them with p = 0), transformed with the
    // parameters of a forward object. Transforms of one forward object combine
    // into cyclic products of its clen words: a product longer than that has
    // its top words folded onto its bottom ones, and the inverses keep only
    // the words the fold leaves intact (num_GFP_swap_mul.cpp). The transform
    // owns its file; a product consumes its first transform (TA) and leaves
    // the second (TB) usable, a square without keep consumes its transform.
    struct Transform {
        qm_SFP_sf* alloc_file = nullptr; // the transform file; null when empty
        u64 alloc_offset = 0;
        qof_cdi_GFP_forward* forward = nullptr; // the parameters it was made with
        i64 exp = 0;                            // of the transformed words
        u64 L = 0;                              // transformed words
        u32 sign = 1;                           // the operand's
        i64 mag = 0;                            // the whole operand's exp + L

        Transform() = default;
        // Transforms A's top min(p + 2, A.L) words (p = 0: all) into a new
        // file with the name; more than clen words is the invalid-parameters
        // stop.
        Transform(const qof_cdi_GFP& A, qof_cdi_GFP_forward& F, const wchar_t* name, u64 p);
        Transform(Transform&& other) noexcept;
        Transform& operator=(Transform&& other);
        Transform(const Transform&) = delete;
        Transform& operator=(const Transform&) = delete;
        ~Transform();
        void release(); // destroys the file

        // The exact words of T^2 (TA TB) below index te, at most p + 2 of them,
        // into a new file of two spare words with the name; zero when te lies at
        // or below the kept words, the fatal "Truncated Range" stop when it lies
        // above them. keep = true leaves T usable.
        static qof_cdi_GFP_RAII inverse_fsqr(Transform& T, const wchar_t* name, bool keep, i64 te,
                                             u64 p);
        static qof_cdi_GFP_RAII inverse_fsqr_all(Transform& T, const wchar_t* name, bool keep);
        static qof_cdi_GFP_RAII inverse_fsqr_top(Transform& T, const wchar_t* name, bool keep,
                                                 u64 p);
        static qof_cdi_GFP_RAII inverse_fmul(Transform& TA, const Transform& TB,
                                             const wchar_t* name, i64 te, u64 p);
        static qof_cdi_GFP_RAII inverse_fmul_all(Transform& TA, const Transform& TB,
                                                 const wchar_t* name);
        static qof_cdi_GFP_RAII inverse_fmul_top(Transform& TA, const Transform& TB,
                                                 const wchar_t* name, u64 p);
    };

    // A^2 and A B through the disk multiplication, cut to their top p + 2
    // words (p = 0: whole), into a new file of ten spare words with the name.
    static qof_cdi_GFP_RAII sqr(const qof_cdi_GFP& A, qz_swap_context* context, const wchar_t* name,
                                u64 p);
    static qof_cdi_GFP_RAII mul(const qof_cdi_GFP& A, qz_swap_context* context, const wchar_t* name,
                                const qof_cdi_GFP& B, u64 p);
};

struct qof_cdi_GFP_RAII : qof_cdi_GFP {
    u8 owned = 1;      // 1: destroying the object destroys the file
    std::wstring name; // checkpoint file name while pooled; empty otherwise
    u64 hash = 0;      // while pooled: the hash its checkpoint record carries

    // Every constructor that takes a device creates one file with the name
    // (null: the device names it) and leaves the name field empty.
    qof_cdi_GFP_RAII() = default;
    // Zero, in a file of 0 bytes.
    qof_cdi_GFP_RAII(qm_SFP_sfd* device, const wchar_t* name);
    // One word (L = 0 when w = 0), in a file of one word.
    qof_cdi_GFP_RAII(qm_SFP_sfd* device, const wchar_t* name, u64 w);
    // E's or G's words, in a file of their AL words; E is positive.
    qof_cdi_GFP_RAII(qm_SFP_sfd* device, const wchar_t* name, const qob_cdi_EFPh& E);
    qof_cdi_GFP_RAII(qm_SFP_sfd* device, const wchar_t* name, const qob_cdi_GFP& G);
    // Takes the number and the owned flag; the source is left empty and the
    // new object's name empty (hash 0).
    qof_cdi_GFP_RAII(qof_cdi_GFP_RAII&& other) noexcept;
    // Releases this number's file whatever its owned flag, then takes the
    // source's number and owned flag; keeps its own name and hash.
    qof_cdi_GFP_RAII& operator=(qof_cdi_GFP_RAII&& other);
    qof_cdi_GFP_RAII(const qof_cdi_GFP_RAII&) = delete;
    qof_cdi_GFP_RAII& operator=(const qof_cdi_GFP_RAII&) = delete;
    ~qof_cdi_GFP_RAII();
};

// The parameters shared by the transforms of one group of products: the disk
// multiplier selected for n + 6 words and clen = n + 6, the cyclic length the
// inverses assume (the selected transform holds at least that many words).
// Built on the caller's stack, owns no file, dropped without clean-up.
struct qof_cdi_GFP_forward {
    qz_swap_context* context;
    qmf_MULv3_multiplier multiplier;
    u64 clen;

    qof_cdi_GFP_forward(qz_swap_context* context, u64 n);
};
