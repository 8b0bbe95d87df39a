// Default operations of the disk-backed multiplication parameter object:
// squares and products through scratch transform files, and the composed
// and 64-bit operations over the engine's forward, pointwise and inverse
// steps.
//
// Each step shows its label on the caller's status line while it runs. The
// scratch files are deleted when the product is done, and also when a step
// throws, so a failed product leaves nothing on the swap paths. A buffer too
// small for the engine fails before the first file is made: the steps check
// only their own need, and the forward transforms need less than the
// pointwise step, so a short buffer would otherwise fail after a forward
// transform's I/O.
#include <utility>

#include "arith/mul_params.h"
#include "support/exception.h"
#include "support/status.h"
#include "support/swap_file.h"

namespace {

// A scratch transform file of the swap device, deleted when the holder ends
// unless it was released earlier.
class scratch_file {
  public:
    scratch_file(qm_SFP_sfd* device, u64 bytes, const wchar_t* name)
        : f_(qm_sfd_create_file(device, bytes, name).file) {}
    ~scratch_file() { release(); }
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;
    qm_SFP_sf* get() const { return f_; }
    void release() { qm_sf_destroy(std::exchange(f_, nullptr), 0); }

  private:
    qm_SFP_sf* f_;
};

// Runs one step with its label on the status line (colour T).
template <class F> void step(qm_status* status, const char* label, F&& body) {
    qm_status_scope scope(status);
    scope.append_text(label, 'T', 1);
    body();
}

void check_buffer(const qmf_MULv3_tp& tp, u64 bytes) {
    if (bytes < tp.memory_bytes) throw qm_exception(qm_MUL_disk_buffer_too_small, nullptr);
}

// A forward or an inverse transform step of one word size.
using disk_forward = void (qmf_MULv3_tp::*)(qm_SFP_sf*, u64, qm_SFP_sf*, u64, u64, void*, u64,
                                            qm_status*) const;
using disk_inverse = void (qmf_MULv3_tp::*)(qm_SFP_sf*, u64, qm_SFP_sf*, u64, u64, u64, void*, u64,
                                            qm_status*) const;

// The whole square and product of one word size through transform files of
// their own, each step labelled on the status line.
void disk_sqr(const qmf_MULv3_tp& tp, disk_forward forward, disk_inverse inverse,
              qm_SFP_sfd* device, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi, qm_SFP_sf* A, u64 A_pos,
              u64 n, void* buffer, u64 bytes, qm_status* status) {
    check_buffer(tp, bytes);
    scratch_file Ta(device, tp.file_bytes, L"qzr_Ta.sf");
    step(status, "SF-", [&] { (tp.*forward)(Ta.get(), 0, A, A_pos, n, buffer, bytes, status); });
    step(status, "SP-", [&] { tp.pointwise_sqr(Ta.get(), 0, Ta.get(), 0, buffer, bytes, status); });
    step(status, "SI-",
         [&] { (tp.*inverse)(Ta.get(), 0, R, R_pos, lo, hi, buffer, bytes, status); });
}

void disk_mul(const qmf_MULv3_tp& tp, disk_forward forward, disk_inverse inverse,
              qm_SFP_sfd* device, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi, qm_SFP_sf* A, u64 A_pos,
              u64 na, qm_SFP_sf* B, u64 B_pos, u64 nb, void* buffer, u64 bytes, qm_status* status) {
    check_buffer(tp, bytes);
    scratch_file Ta(device, tp.file_bytes, L"qzr_Ta.sf");
    step(status, "MA-", [&] { (tp.*forward)(Ta.get(), 0, A, A_pos, na, buffer, bytes, status); });
    scratch_file Tb(device, tp.file_bytes, L"qzr_Tb.sf");
    step(status, "MB-", [&] { (tp.*forward)(Tb.get(), 0, B, B_pos, nb, buffer, bytes, status); });
    step(status, "MP-", [&] { tp.pointwise_mul(Ta.get(), 0, Tb.get(), 0, buffer, bytes, status); });
    Tb.release();
    step(status, "MI-",
         [&] { (tp.*inverse)(Ta.get(), 0, R, R_pos, lo, hi, buffer, bytes, status); });
}

} // namespace

void qmf_MULv3_tp::sqr_c32(qm_SFP_sfd* device, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
                           qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer, u64 bytes,
                           qm_status* status) const {
    disk_sqr(*this, &qmf_MULv3_tp::forward_c32, &qmf_MULv3_tp::inverse_c32, device, R, R_pos, lo,
             hi, A, A_pos, n, buffer, bytes, status);
}

void qmf_MULv3_tp::mul_c32(qm_SFP_sfd* device, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
                           qm_SFP_sf* A, u64 A_pos, u64 na, qm_SFP_sf* B, u64 B_pos, u64 nb,
                           void* buffer, u64 bytes, qm_status* status) const {
    disk_mul(*this, &qmf_MULv3_tp::forward_c32, &qmf_MULv3_tp::inverse_c32, device, R, R_pos, lo,
             hi, A, A_pos, na, B, B_pos, nb, buffer, bytes, status);
}

void qmf_MULv3_tp::sqr_c64(qm_SFP_sfd* device, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
                           qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer, u64 bytes,
                           qm_status* status) const {
    disk_sqr(*this, &qmf_MULv3_tp::forward_c64, &qmf_MULv3_tp::inverse_c64, device, R, R_pos, lo,
             hi, A, A_pos, n, buffer, bytes, status);
}

void qmf_MULv3_tp::mul_c64(qm_SFP_sfd* device, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
                           qm_SFP_sf* A, u64 A_pos, u64 na, qm_SFP_sf* B, u64 B_pos, u64 nb,
                           void* buffer, u64 bytes, qm_status* status) const {
    disk_mul(*this, &qmf_MULv3_tp::forward_c64, &qmf_MULv3_tp::inverse_c64, device, R, R_pos, lo,
             hi, A, A_pos, na, B, B_pos, nb, buffer, bytes, status);
}

void qmf_MULv3_tp::sqr_inverse_c32(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* S, u64 S_pos, qm_SFP_sf* R,
                                   u64 R_pos, u64 lo, u64 hi, void* buffer, u64 bytes,
                                   qm_status* status) const {
    pointwise_sqr(T, T_pos, S, S_pos, buffer, bytes, status);
    inverse_c32(T, T_pos, R, R_pos, lo, hi, buffer, bytes, status);
}

void qmf_MULv3_tp::mul_inverse_c32(qm_SFP_sf* TA, u64 TA_pos, qm_SFP_sf* TB, u64 TB_pos,
                                   u32 release_b, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
                                   void* buffer, u64 bytes, qm_status* status) const {
    pointwise_mul(TA, TA_pos, TB, TB_pos, buffer, bytes, status);
    if (release_b) qm_sf_destroy(TB, TB_pos);
    inverse_c32(TA, TA_pos, R, R_pos, lo, hi, buffer, bytes, status);
}

void qmf_MULv3_tp::forward_c64(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* A, u64 A_pos, u64 n,
                               void* buffer, u64 bytes, qm_status* status) const {
    forward_c32(T, T_pos, A, A_pos, 2 * n, buffer, bytes, status);
}

void qmf_MULv3_tp::sqr_inverse_c64(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* S, u64 S_pos, qm_SFP_sf* R,
                                   u64 R_pos, u64 lo, u64 hi, void* buffer, u64 bytes,
                                   qm_status* status) const {
    pointwise_sqr(T, T_pos, S, S_pos, buffer, bytes, status);
    inverse_c64(T, T_pos, R, R_pos, lo, hi, buffer, bytes, status);
}

void qmf_MULv3_tp::mul_inverse_c64(qm_SFP_sf* TA, u64 TA_pos, qm_SFP_sf* TB, u64 TB_pos,
                                   u32 release_b, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
                                   void* buffer, u64 bytes, qm_status* status) const {
    pointwise_mul(TA, TA_pos, TB, TB_pos, buffer, bytes, status);
    if (release_b) qm_sf_destroy(TB, TB_pos);
    inverse_c64(TA, TA_pos, R, R_pos, lo, hi, buffer, bytes, status);
}

void qmf_MULv3_tp::inverse_c64(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
                               void* buffer, u64 bytes, qm_status* status) const {
    inverse_c32(T, T_pos, R, R_pos, 2 * lo, 2 * hi, buffer, bytes, status);
}
