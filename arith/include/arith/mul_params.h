// Multiplication parameter objects: the two interfaces through which every
// large product of the program runs, and the holder of a run's twiddle tables.
//
// An in-memory parameter object (qmb_MULv3_tp) knows one transform size. It
// forward-transforms an operand into a caller buffer, squares or multiplies
// transformed operands pointwise and transforms back into any window [lo, hi)
// of output words. The FFT, HNT and VST engines implement it; everything else
// of the interface (whole and windowed products, the 64-bit forms) is built
// here on the three transform operations.
//
// The disk-backed object (qmf_MULv3_tp) does the same with operands,
// transforms and outputs held in swap files.
//
// Words are little-endian, so n 64-bit words are the same memory as 2n 32-bit
// words; the default 64-bit operations rest on that. Every length, bound and
// window counts words of the operation's own size.
//
// The window contract. Every operation that returns words [lo, hi) of a
// square or product X (the windowed operations here, the multiplier's
// products of transforms, the window front-ends and the windowed Karatsuba
// products) returns hi - lo words whose value W, read as one number, is
//
//     W = E - d  (mod B^(hi - lo)),  d = 0 or 1,  E = floor(X / B^lo) mod B^(hi - lo),
//
// B the word radix: exact, or one unit short in the lowest returned word. A
// window from word 0 is exact. A unit short can run through every word of
// the window that is 0 in E (E = 0 gives all ones), so a caller keeps guard
// words below what it uses and reads a top word of all ones as possibly 0
// with a borrow. Why it holds: what an engine leaves out below lo (the
// operand words a window reduction drops, the HNT's points below the word
// under the window, the words below the window under the VST's carry into a
// carry region that starts below it) weighs less than one unit of word lo,
// so it can take away one carry, never more, and nothing is ever added.
//
// Wrap-around. A product longer than the object's capacity comes back reduced
// modulo the transform length: its top words fold onto its bottom words. The
// folded words and the word just above them are not words of the true
// product (a floating-point engine rounds a negative folded coefficient to a
// huge positive one whose carry reaches into that word). Callers that use a
// wrapped product keep only the words from wrap + qm_MUL_wrap_slack_words
// upward, and for those the contract is widened to d = -1, 0 or 1: the
// cyclic folds of the HNT and the VST add the top words onto the bottom ones
// and can carry one unit into the kept words, the FFT's negacyclic fold
// subtracts them and can borrow one.
#pragma once
#include "support/types.h"

struct qm_FFT_twiddle_set;
namespace qm_VST {
struct TwiddleTables;
}
class qm_SFP_sfd;
class qm_SFP_sf;
struct qm_status;

// Words above the folded part of a wrapped product that are not kept.
inline constexpr u64 qm_MUL_wrap_slack_words = 1;

// qm_exception codes of the multiplication engines and front-end.
// A transform engine's check of its own output failed (the product is wrong).
inline constexpr i32 qm_MUL_output_check_failed = 1;
// No transform has exactly the requested capacity.
inline constexpr i32 qm_MUL_no_exact_capacity = -3;
// The product is larger than the engines' parameter tables reach.
inline constexpr i32 qm_MUL_size_limit = -4;
// The product's size selects an engine missing from this build.
inline constexpr i32 qm_MUL_engine_missing = -5;
// A disk-backed operation got a caller buffer smaller than it needs.
inline constexpr i32 qm_MUL_disk_buffer_too_small = 0x10000000;

// The twiddle tables of a run, built once for the largest product by
// qm_MUL_build_tables and only read afterwards (by every thread). The holder
// does not own the tables: they live in a caller buffer.
struct qm_MUL_tables {
    u64 bits = 0;                         // largest product the tables serve
    u64 reserved = 0;                     // 0x100000 once built; unused
    qm_FFT_twiddle_set* fft = nullptr;    // null when no FFT tables were built
    qm_VST::TwiddleTables* vst = nullptr; // null when no VST tables were built
};

// In-memory multiplication parameter object.
//
// Buffer layout of the whole and windowed operations: the first operand's
// transform (transform_bytes), for products the second operand's transform
// (transform_bytes), then the engine's scratch (scratch_bytes). A square needs
// transform_bytes + scratch_bytes, a product 2 * transform_bytes +
// scratch_bytes.
//
// The object is immutable after construction; several threads may use it at
// once, each with its own buffers. It owns nothing and is dropped without
// clean-up (the multiplier holds it in place).
class qmb_MULv3_tp {
  public:
    qm_MUL_tables* tables = nullptr; // may be null for objects built only to read sizes
    u64 transform_bytes = 0;         // bytes of one forward-transformed operand
    u64 scratch_bytes = 0;           // scratch of one forward or inverse step

    virtual void nop() = 0;

    // R[0, 2n) = A^2; R[0, na + nb) = A * B. R must not overlap A, B or buffer.
    virtual void sqr_c32(u32* R, const u32* A, u64 n, void* buffer) const;
    virtual void mul_c32(u32* R, const u32* A, u64 na, const u32* B, u64 nb, void* buffer) const;
    virtual void sqr_c64(u64* R, const u64* A, u64 n, void* buffer) const;
    virtual void mul_c64(u64* R, const u64* A, u64 na, const u64* B, u64 nb, void* buffer) const;

    // R[0, hi - lo) = words [lo, hi) of the square or product, under the
    // window contract above.
    virtual void sqr_c32_slice(u32* R, u64 lo, u64 hi, const u32* A, u64 n, void* buffer) const;
    virtual void mul_c32_slice(u32* R, u64 lo, u64 hi, const u32* A, u64 na, const u32* B, u64 nb,
                               void* buffer) const;
    virtual void sqr_c64_slice(u64* R, u64 lo, u64 hi, const u64* A, u64 n, void* buffer) const;
    virtual void mul_c64_slice(u64* R, u64 lo, u64 hi, const u64* A, u64 na, const u64* B, u64 nb,
                               void* buffer) const;

    // Forward transform of the n-word operand A into T (transform_bytes).
    virtual void forward_c32(void* T, const u32* A, u64 n, void* scratch) const = 0;
    // Pointwise square of T, inverse, words [lo, hi) of the square into
    // R[0, hi - lo), under the window contract. T is destroyed.
    virtual void sqr_inverse_c32(void* T, u32* R, u64 lo, u64 hi, void* scratch) const = 0;
    // Pointwise product of TA and TB, inverse, words [lo, hi) into R. TA is
    // destroyed; TB is left as it was, so a transform may serve several products.
    virtual void mul_inverse_c32(void* TA, const void* TB, u32* R, u64 lo, u64 hi,
                                 void* scratch) const = 0;

    // The 32-bit operations with the word count, respectively lo and hi, doubled.
    virtual void forward_c64(void* T, const u64* A, u64 n, void* scratch) const;
    virtual void sqr_inverse_c64(void* T, u64* R, u64 lo, u64 hi, void* scratch) const;
    virtual void mul_inverse_c64(void* TA, const void* TB, u64* R, u64 lo, u64 hi,
                                 void* scratch) const;

    // True when both objects (of the same dynamic type) have equal parameters,
    // so that their transforms may be combined.
    virtual bool same_params(const qmb_MULv3_tp& other) const = 0;

  protected:
    qmb_MULv3_tp() = default;
    ~qmb_MULv3_tp() = default;
    qmb_MULv3_tp(const qmb_MULv3_tp&) = default;
    qmb_MULv3_tp& operator=(const qmb_MULv3_tp&) = default;
};

// Disk-backed multiplication parameter object. Operands, transforms and
// outputs are (swap file, byte offset) pairs; every operation takes the
// caller's I/O buffer (at least memory_bytes) and the status line (may be
// null). Word counts and bounds of the c64 operations are 64-bit words; file
// offsets are bytes and are never scaled.
class qmf_MULv3_tp {
  public:
    qm_MUL_tables* tables = nullptr;
    u64 memory_bytes = 0; // I/O buffer one operation needs
    u64 file_bytes = 0;   // bytes of one transform file

    virtual void nop() = 0;

    // Words [lo, hi) of the square or product into R through scratch
    // transform files of their own, "qzr_Ta.sf" (the first operand, then the
    // pointwise result) and "qzr_Tb.sf" (the second operand), created on the
    // device and deleted when done or when a step throws. A buffer below
    // memory_bytes throws qm_exception qm_MUL_disk_buffer_too_small before
    // any file is made or read. The file names are fixed, so disk products
    // on one device run one at a time.
    virtual void sqr_c32(qm_SFP_sfd* device, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi, qm_SFP_sf* A,
                         u64 A_pos, u64 n, void* buffer, u64 bytes, qm_status* status) const;
    virtual void mul_c32(qm_SFP_sfd* device, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi, qm_SFP_sf* A,
                         u64 A_pos, u64 na, qm_SFP_sf* B, u64 B_pos, u64 nb, void* buffer,
                         u64 bytes, qm_status* status) const;
    virtual void sqr_c64(qm_SFP_sfd* device, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi, qm_SFP_sf* A,
                         u64 A_pos, u64 n, void* buffer, u64 bytes, qm_status* status) const;
    virtual void mul_c64(qm_SFP_sfd* device, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi, qm_SFP_sf* A,
                         u64 A_pos, u64 na, qm_SFP_sf* B, u64 B_pos, u64 nb, void* buffer,
                         u64 bytes, qm_status* status) const;

    virtual void forward_c32(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer,
                             u64 bytes, qm_status* status) const = 0;
    // pointwise_sqr(T, S), then inverse_c32(T, R, lo, hi).
    virtual void sqr_inverse_c32(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* S, u64 S_pos, qm_SFP_sf* R,
                                 u64 R_pos, u64 lo, u64 hi, void* buffer, u64 bytes,
                                 qm_status* status) const;
    // pointwise_mul(TA, TB); TB's file is destroyed when release_b is non-zero;
    // then inverse_c32(TA, R, lo, hi).
    virtual void mul_inverse_c32(qm_SFP_sf* TA, u64 TA_pos, qm_SFP_sf* TB, u64 TB_pos,
                                 u32 release_b, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
                                 void* buffer, u64 bytes, qm_status* status) const;
    virtual void forward_c64(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer,
                             u64 bytes, qm_status* status) const;
    virtual void sqr_inverse_c64(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* S, u64 S_pos, qm_SFP_sf* R,
                                 u64 R_pos, u64 lo, u64 hi, void* buffer, u64 bytes,
                                 qm_status* status) const;
    virtual void mul_inverse_c64(qm_SFP_sf* TA, u64 TA_pos, qm_SFP_sf* TB, u64 TB_pos,
                                 u32 release_b, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
                                 void* buffer, u64 bytes, qm_status* status) const;
    // D := pointwise square of S (D may equal S); D := D pointwise times S.
    virtual void pointwise_sqr(qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S, u64 S_pos, void* buffer,
                               u64 bytes, qm_status* status) const = 0;
    virtual void pointwise_mul(qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S, u64 S_pos, void* buffer,
                               u64 bytes, qm_status* status) const = 0;
    // Inverse transform of T, words [lo, hi) into the file region R.
    virtual void inverse_c32(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
                             void* buffer, u64 bytes, qm_status* status) const = 0;
    virtual void inverse_c64(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
                             void* buffer, u64 bytes, qm_status* status) const;
    virtual bool same_params(const qmf_MULv3_tp& other) const = 0;

  protected:
    qmf_MULv3_tp() = default;
    ~qmf_MULv3_tp() = default;
    qmf_MULv3_tp(const qmf_MULv3_tp&) = default;
    qmf_MULv3_tp& operator=(const qmf_MULv3_tp&) = default;
};

// True when a and b are the same object; false when their dynamic types
// differ; else a->same_params(*b).
bool qm_MULv3_tp_same_params(const qmf_MULv3_tp* a, const qmf_MULv3_tp* b);
