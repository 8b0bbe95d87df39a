// The passes of the disk-backed VST over transform files.
//
// Geometry. A transform of 2^k elements is 2^d rows of 2^(k-d) elements. The
// input pass transforms the 2^(k-d) columns of d levels (column g: elements
// g + r 2^(k-d), read from the operand's blocks of the same numbers); a row
// of Lr > level levels is then one pass of a levels over its columns (column
// g of a row: its elements g + r 2^(Lr-a)) and its 2^a sub-rows of Lr - a
// levels in turn; rows of `level` levels are left to the pointwise pass. The
// inverse is the mirror, ending in the output pass, which hands each column
// group's blocks to the writer.
//
// Each pass moves chunks of whole columns through two halves of the bulk
// with qm_run_chunks; a chunk holds the same columns of every row, as one
// strided read of one run per row.
#pragma once
#include <string>

#include "support/chunk_pipeline.h"
#include "vst/vst_disk_tp.h"
#include "vst_kernels/operand_io.h"
#include "vst_kernels/prime_set.h"

class qm_SFP_sf;
struct qm_status;

namespace vst {

// The buffer areas and the prime set of one operation, after its size check.
struct disk_ctx {
    const qmf_VST_tp* tp;
    const qm_VST::PrimeSet* set;
    u8* bulk;
    u64 bulk_bytes;
    u8* S;
    u8* A;
    u8* D;
    i64* records;
    qm_status* status;
    u64 B() const { return tp->packed_block_bytes / 16; }
    // Operand (or product) bytes of one block.
    u64 block_operand_bytes() const { return u64(tp->p - 1) * 3 * u64(tp->m) << tp->s; }
};

enum class disk_op { forward, pointwise, inverse };

// Checks the buffer (qm_exception qm_VST_disk_buffer_too_small) and lays it
// out for the operation.
disk_ctx disk_layout(const qmf_VST_tp& tp, disk_op op, void* buffer, u64 bytes, qm_status* status);

// The input pass of an operand of `bytes` bytes (file bytes past it read as
// zero) from byte src_pos of src into the transform at T_pos of T, then the
// row passes down to rows of `level` levels.
void disk_forward(const disk_ctx& c, qm_VST::RawOperandIn* reader, qm_SFP_sf* T, u64 T_pos,
                  qm_SFP_sf* src, u64 src_pos, u64 bytes);

// The row passes over `rows` consecutive rows of Lr levels from byte pos of
// T: forward (down to rows of `level` levels) and the inverse mirror.
void disk_forward_rows(const disk_ctx& c, qm_SFP_sf* T, u64 pos, u64 rows, u32 Lr);
void disk_inverse_rows(const disk_ctx& c, qm_SFP_sf* T, u64 pos, u64 rows, u32 Lr);

// The levels of a row pass over a row of Lr levels: Lr - level, split by
// min(pass_levels, c), at least 2.
u32 disk_row_levels(const qmf_VST_tp& tp, u32 Lr);

// D := S^2 (D may be S), or D := D * S: the last `level` forward levels, the
// pointwise step and the first inverse levels of every row.
void disk_pointwise(const disk_ctx& c, bool multiply, qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S,
                    u64 S_pos);

// The inverse of the transform at T_pos of T into words [start, end) of the
// writer's word size, word start at byte R_pos of R: the row passes, the
// output pass and the carries between rows. Returns the OR of the check
// values. The writer was built with start 0 and the records of c.
u64 disk_inverse(const disk_ctx& c, qm_VST::RawOperandOut* writer, u32 word_bytes, qm_SFP_sf* T,
                 u64 T_pos, qm_SFP_sf* R, u64 R_pos, u64 start, u64 end);

} // namespace vst
