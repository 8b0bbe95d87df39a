// Disk multiplication: the choice of the disk-backed engine for a product
// size, and the window products of file operands, each written once over
// the word size.
#include "arith_mul/mul_disk.h"

#include <new>
#include <type_traits>

#include "arith/mul_window.h"
#include "arith_mul/mul_frontend.h"
#include "hnt/hnt_disk_tp.h"
#include "support/swap_file.h"
#include "vst/vst_disk_tp.h"

// select_bits constructs either disk object in M->storage (256 bytes, aligned to 16). These checks
// turn an object that outgrows that room into a build error rather than a write past storage.
static_assert(sizeof(qmf_HNT_tp) <= qmf_MULv3_storage_bytes,
              "disk HNT object does not fit the multiplier");
static_assert(alignof(qmf_HNT_tp) <= 16, "disk HNT object alignment");
static_assert(sizeof(qmf_VST_tp) <= qmf_MULv3_storage_bytes,
              "disk VST object does not fit the multiplier");
static_assert(alignof(qmf_VST_tp) <= 16, "disk VST object alignment");
// The multiplier is dropped without running a destructor.
static_assert(std::is_trivially_destructible_v<qmf_HNT_tp> &&
              std::is_trivially_destructible_v<qmf_VST_tp>);

namespace {

// The disk HNT is used below 2^38 product bits and the disk VST from there; a c64 product of 2^32
// words is 2^38 bits and takes the VST. The object is constructed in storage and planned by
// build_for_size before M->tp is set, so a throw from the plan leaves M->tp as it was. Always
// returns 0.
int select_bits(qmf_MULv3_multiplier* M, u64 bits, u64 buffer_bytes, u64 min_io, u64 threads,
                qm_MUL_tables* tables) {
    if (bits < qm_MUL_vst_threshold_bits) {
        auto* tp = new (M->storage) qmf_HNT_tp();
        tp->build_for_size(bits, buffer_bytes, min_io, threads, tables);
        M->tp = tp;
    } else {
        auto* tp = new (M->storage) qmf_VST_tp();
        tp->build_for_size(bits, buffer_bytes, min_io, threads, tables);
        M->tp = tp;
    }
    return 0;
}

// A file operand: the swap file and the byte offset of its lowest word. The
// window reductions move it up by whole words.
template <class W> struct file_words {
    qm_SFP_sf* file;
    u64 pos;
    // Dropping k low words moves the offset by k words of W: three dropped u32 words add 12 bytes,
    // three u64 words add 24.
    file_words& operator+=(u64 k) {
        pos += sizeof(W) * k;
        return *this;
    }
};

// These aliases let the window reductions run on file operands, advancing each operand through
// file_words::operator+=.
template <class W> using sqr_window = qm_sqr_window<W, file_words<W>>;
template <class W> using mul_window = qm_mul_window<W, file_words<W>>;

// The least cyclic length whose fold of a product of F words lands below lo,
// and no shorter than the window.
u64 cyclic_words(u64 F, u64 lo, u64 hi) {
    // Example: a square of 100 words (F = 200) with window [150, 180) gives folded = 50 and N =
    // 180, and words 180 to 199 wrap onto 0 to 19, below 150. Window [10, 20) gives N = 190, and
    // words 190 to 199 wrap onto 0 to 9. When hi >= F, N = hi and nothing wraps; when F <= lo,
    // folded is 0.
    const u64 folded = F > lo ? F - lo : 0;
    return hi > folded ? hi : folded;
}

// Maps a word size to its selection and the tp member functions, so that sqr_slice and mul_slice
// are each written once.
template <class W> struct disk_traits;

template <> struct disk_traits<u32> {
    static constexpr auto select = qmf_MULv3_select_c32;
    static constexpr auto sqr = &qmf_MULv3_tp::sqr_c32;
    static constexpr auto mul = &qmf_MULv3_tp::mul_c32;
};

template <> struct disk_traits<u64> {
    static constexpr auto select = qmf_MULv3_select_c64;
    static constexpr auto sqr = &qmf_MULv3_tp::sqr_c64;
    static constexpr auto mul = &qmf_MULv3_tp::mul_c64;
};

// A window that no product word reaches.
void write_zeros(qm_SFP_sf* R, u64 R_pos, u64 bytes) {
    // A static 4 KiB block of zeros is written in pieces of at most its size: 10,000 bytes go as
    // 4096, 4096 and 1808. A length of zero bytes writes nothing.
    static const u64 zeros[512] = {};
    for (u64 at = 0; at < bytes; at += sizeof zeros) {
        const u64 len = bytes - at < sizeof zeros ? bytes - at : sizeof zeros;
        qm_sf_write(R, R_pos, at, len, zeros);
    }
}

template <class W>
int sqr_slice(qm_SFP_sfd* device, qm_MUL_tables* tables, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
              qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer, u64 bytes, u64 threads,
              qm_status* status) {
    using T = disk_traits<W>;
    // An empty or inverted window returns before any reduction, selection or write.
    if (hi <= lo) return 0;
    sqr_window<W> w{{A, A_pos}, n, lo, hi};
    // When the reduction finds no product word reaching the window, the whole original window of
    // hi - lo words is written as zeros and no multiplier is built.
    if (!qm_reduce_sqr_window(w)) {
        write_zeros(R, R_pos, sizeof(W) * (hi - lo));
        return 0;
    }
    // M's object lives in M's own storage and is dropped at return without a destructor call,
    // which the trivially-destructible check above allows.
    qmf_MULv3_multiplier M;
    // Sized from the reduced operand and window: 2 * w.n product words, folded as cyclic_words
    // chooses, with the buffer size and the device's minimum I/O planning the object.
    const int r = T::select(&M, cyclic_words(2 * w.n, w.lo, w.hi), bytes, qm_sfd_get_min_io(device),
                            threads, tables);
    if (r != 0) return r;
    (M.tp->*T::sqr)(device, R, R_pos, w.lo, w.hi, w.A.file, w.A.pos, w.n, buffer, bytes, status);
    return 0;
}

template <class W>
int mul_slice(qm_SFP_sfd* device, qm_MUL_tables* tables, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
              qm_SFP_sf* A, u64 A_pos, u64 na, qm_SFP_sf* B, u64 B_pos, u64 nb, void* buffer,
              u64 bytes, u64 threads, qm_status* status) {
    using T = disk_traits<W>;
    if (hi <= lo) return 0;
    mul_window<W> w;
    // The reduction fills w with the operands as L and S, their word counts and the moved window;
    // the product length for the fold is nL + nS.
    if (!qm_reduce_mul_window(w, {A, A_pos}, na, {B, B_pos}, nb, lo, hi)) {
        write_zeros(R, R_pos, sizeof(W) * (hi - lo));
        return 0;
    }
    qmf_MULv3_multiplier M;
    const int r = T::select(&M, cyclic_words(w.nL + w.nS, w.lo, w.hi), bytes,
                            qm_sfd_get_min_io(device), threads, tables);
    if (r != 0) return r;
    (M.tp->*T::mul)(device, R, R_pos, w.lo, w.hi, w.L.file, w.L.pos, w.nL, w.S.file, w.S.pos, w.nS,
                    buffer, bytes, status);
    return 0;
}

} // namespace

int qmf_MULv3_select_c32(qmf_MULv3_multiplier* M, u64 n, u64 buffer_bytes, u64 min_io, u64 threads,
                         qm_MUL_tables* tables) {
    return select_bits(M, 32 * n, buffer_bytes, min_io, threads, tables);
}

int qmf_MULv3_select_c64(qmf_MULv3_multiplier* M, u64 n, u64 buffer_bytes, u64 min_io, u64 threads,
                         qm_MUL_tables* tables) {
    return select_bits(M, 64 * n, buffer_bytes, min_io, threads, tables);
}

// An empty window, or one that no product word reaches, gives 0, matching the cases where the
// slices write nothing or zeros; otherwise this is the N the slice would select.
u64 qmf_MULv3_sqr_slice_words(u64 n, u64 lo, u64 hi) {
    // Only the counts matter here; the operand's position is not used.
    sqr_window<u64> w{{nullptr, 0}, n, lo, hi};
    if (hi <= lo || !qm_reduce_sqr_window(w)) return 0;
    return cyclic_words(2 * w.n, w.lo, w.hi);
}

// Works as above for a product: N comes from nL + nS of the reduced operands.
u64 qmf_MULv3_mul_slice_words(u64 na, u64 nb, u64 lo, u64 hi) {
    mul_window<u64> w;
    if (hi <= lo || !qm_reduce_mul_window(w, {nullptr, 0}, na, {nullptr, 0}, nb, lo, hi)) return 0;
    return cyclic_words(w.nL + w.nS, w.lo, w.hi);
}

// Each entry point stamps out the template for its word size: c32 for 4-byte words, c64 for 8-byte
// words.
int qmf_MULv3_sqr_slice_c32(qm_SFP_sfd* device, qm_MUL_tables* tables, qm_SFP_sf* R, u64 R_pos,
                            u64 lo, u64 hi, qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer, u64 bytes,
                            u64 threads, qm_status* status) {
    return sqr_slice<u32>(device, tables, R, R_pos, lo, hi, A, A_pos, n, buffer, bytes, threads,
                          status);
}

int qmf_MULv3_sqr_slice_c64(qm_SFP_sfd* device, qm_MUL_tables* tables, qm_SFP_sf* R, u64 R_pos,
                            u64 lo, u64 hi, qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer, u64 bytes,
                            u64 threads, qm_status* status) {
    return sqr_slice<u64>(device, tables, R, R_pos, lo, hi, A, A_pos, n, buffer, bytes, threads,
                          status);
}

int qmf_MULv3_mul_slice_c32(qm_SFP_sfd* device, qm_MUL_tables* tables, qm_SFP_sf* R, u64 R_pos,
                            u64 lo, u64 hi, qm_SFP_sf* A, u64 A_pos, u64 na, qm_SFP_sf* B,
                            u64 B_pos, u64 nb, void* buffer, u64 bytes, u64 threads,
                            qm_status* status) {
    return mul_slice<u32>(device, tables, R, R_pos, lo, hi, A, A_pos, na, B, B_pos, nb, buffer,
                          bytes, threads, status);
}

int qmf_MULv3_mul_slice_c64(qm_SFP_sfd* device, qm_MUL_tables* tables, qm_SFP_sf* R, u64 R_pos,
                            u64 lo, u64 hi, qm_SFP_sf* A, u64 A_pos, u64 na, qm_SFP_sf* B,
                            u64 B_pos, u64 nb, void* buffer, u64 bytes, u64 threads,
                            qm_status* status) {
    return mul_slice<u64>(device, tables, R, R_pos, lo, hi, A, A_pos, na, B, B_pos, nb, buffer,
                          bytes, threads, status);
}
