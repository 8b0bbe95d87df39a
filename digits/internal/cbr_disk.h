// The disk side of the radix conversion and its check, in the two word
// families: disk multiplier selection and operations, the swap-file word
// kernels, word I/O, and swap files that are destroyed when their holder
// goes out of scope (so that a failed or thrown attempt leaves no file).
#pragma once
#include "arith/swap_word_kernels.h"
#include "arith_mul/mul_disk.h"
#include "support/swap_file.h"

namespace digits {

// Declared only: the u64 and u32 specializations below supply the disk operations, so any other
// word type fails to compile.
template <class W> struct cbr_disk;

// 64-bit family: every member forwards its arguments unchanged to the matching c64 disk routine
// and hands back its result, so callers stay generic over W.
template <> struct cbr_disk<u64> {
    static int select(qmf_MULv3_multiplier* M, u64 n, u64 bytes, u64 min_io, u64 threads,
                      qm_MUL_tables* tables) {
        return qmf_MULv3_select_c64(M, n, bytes, min_io, threads, tables);
    }
    static void forward(const qmf_MULv3_tp* tp, qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* A, u64 A_pos,
                        u64 n, void* buffer, u64 bytes, qm_status* status) {
        tp->forward_c64(T, T_pos, A, A_pos, n, buffer, bytes, status);
    }
    static void sqr_inverse(const qmf_MULv3_tp* tp, qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* S,
                            u64 S_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi, void* buffer,
                            u64 bytes, qm_status* status) {
        tp->sqr_inverse_c64(T, T_pos, S, S_pos, R, R_pos, lo, hi, buffer, bytes, status);
    }
    static void mul_inverse(const qmf_MULv3_tp* tp, qm_SFP_sf* TA, u64 TA_pos, qm_SFP_sf* TB,
                            u64 TB_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi, void* buffer,
                            u64 bytes, qm_status* status) {
        tp->mul_inverse_c64(TA, TA_pos, TB, TB_pos, 0, R, R_pos, lo, hi, buffer, bytes, status);
    }
    static u64 mul_word(qm_SFP_sf* f, u64 pos, u64 n, u64 s, u64* buffer, u64 buffer_words,
                        qm_status* status) {
        return qmd_sf_mul_u64(f, pos, n, s, 0, buffer, buffer_words, status);
    }
    static u64 hash(qm_SFP_sf* f, u64 pos, u64 n, u64* buffer, u64 buffer_words,
                    qm_status* status) {
        return qmd_sf_hash_u64(f, pos, n, 0, buffer, buffer_words, status);
    }
};

// 32-bit family, mirroring the u64 one with the c32 routines; mul_word returns a u32 word, while
// hash still returns a 64-bit value.
template <> struct cbr_disk<u32> {
    static int select(qmf_MULv3_multiplier* M, u64 n, u64 bytes, u64 min_io, u64 threads,
                      qm_MUL_tables* tables) {
        return qmf_MULv3_select_c32(M, n, bytes, min_io, threads, tables);
    }
    static void forward(const qmf_MULv3_tp* tp, qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* A, u64 A_pos,
                        u64 n, void* buffer, u64 bytes, qm_status* status) {
        tp->forward_c32(T, T_pos, A, A_pos, n, buffer, bytes, status);
    }
    static void sqr_inverse(const qmf_MULv3_tp* tp, qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* S,
                            u64 S_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi, void* buffer,
                            u64 bytes, qm_status* status) {
        tp->sqr_inverse_c32(T, T_pos, S, S_pos, R, R_pos, lo, hi, buffer, bytes, status);
    }
    static void mul_inverse(const qmf_MULv3_tp* tp, qm_SFP_sf* TA, u64 TA_pos, qm_SFP_sf* TB,
                            u64 TB_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi, void* buffer,
                            u64 bytes, qm_status* status) {
        tp->mul_inverse_c32(TA, TA_pos, TB, TB_pos, 0, R, R_pos, lo, hi, buffer, bytes, status);
    }
    static u32 mul_word(qm_SFP_sf* f, u64 pos, u64 n, u32 s, u32* buffer, u64 buffer_words,
                        qm_status* status) {
        return qmd_sf_mul_u32(f, pos, n, s, 0, buffer, buffer_words, status);
    }
    static u64 hash(qm_SFP_sf* f, u64 pos, u64 n, u32* buffer, u64 buffer_words,
                    qm_status* status) {
        return qmd_sf_hash_u32(f, pos, n, 0, buffer, buffer_words, status);
    }
};

// A swap file destroyed with its holder unless handed on.
class sf_owner {
  public:
    sf_owner() = default;
    // Creates a file of `bytes` bytes on the device and keeps only the file pointer from the
    // creation result.
    sf_owner(qm_SFP_sfd* device, u64 bytes, const wchar_t* name)
        : f_(qm_sfd_create_file(device, bytes, name).file) {}
    // Destroying on scope exit means an early return or a thrown qm_exception inside a conversion
    // still removes the file.
    ~sf_owner() { destroy(); }
    sf_owner(const sf_owner&) = delete;
    sf_owner& operator=(const sf_owner&) = delete;
    // The source is left holding null, so exactly one holder ever destroys a given file.
    sf_owner(sf_owner&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }
    // The self-check matters: without it, destroy() would remove the very file this holder is
    // about to keep.
    sf_owner& operator=(sf_owner&& o) noexcept {
        if (this != &o) {
            destroy();
            f_ = o.f_;
            o.f_ = nullptr;
        }
        return *this;
    }
    // Borrowed pointer only: ownership stays here, and the pointer is stale after destroy() or
    // after this holder is destroyed.
    qm_SFP_sf* get() const { return f_; }
    // Resetting f_ after the call keeps a second destroy(), or the destructor after an explicit
    // destroy(), from passing the same file again.
    void destroy() {
        qm_sf_destroy(f_, 0);
        f_ = nullptr;
    }

  private:
    qm_SFP_sf* f_ = nullptr;
};

// n words of W between a file (byte position pos) and memory.
template <class W> void read_words(qm_SFP_sf* f, u64 pos, u64 n, W* out) {
    // pos is a byte offset and the length is sizeof(W) * n bytes; for example, n = 3 u32 words at
    // pos 8 read bytes 8 to 19.
    qm_sf_read(f, 0, pos, sizeof(W) * n, out);
}
// Same byte arithmetic as read_words; callers compute pos in bytes, not words.
template <class W> void write_words(qm_SFP_sf* f, u64 pos, u64 n, const W* in) {
    qm_sf_write(f, 0, pos, sizeof(W) * n, in);
}
// Reads a single word at byte pos; the value starts at 0 before the read fills it.
template <class W> W word_at(qm_SFP_sf* f, u64 pos) {
    W w = 0;
    qm_sf_read(f, 0, pos, sizeof(W), &w);
    return w;
}

} // namespace digits
