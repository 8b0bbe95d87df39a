// Memory and disk estimates of products, and the run's twiddle tables.
//
// Every estimate is an envelope over sizes: it covers the largest product
// that any algorithm would handle at or below the given size, so a buffer
// sized for the largest product of a computation serves every smaller one.
#pragma once
#include "arith/mul_multiplier.h"

// Bytes of scratch for a front-end product of two n-word operands (any
// square or product with operands of at most n words, whole or windowed,
// every window), and for the workspace of a multiplier for up to 2n product
// words (two transforms and its scratch).
u64 qm_mul_scratch_c32(u64 n, u64 threads);
u64 qm_mul_scratch_c64(u64 n, u64 threads);
// Total bytes of such a product, operands' transforms included; all ones
// when no algorithm reaches the size.
u64 qm_mul_memory_c32(u64 n, u64 threads);
u64 qm_mul_memory_c64(u64 n, u64 threads);
// Entry points with an ignored leading argument.
u64 qm_mul_memory_c32_x(void* ignored, u64 n, u64 threads);
u64 qm_mul_memory_c64_x(void* ignored, u64 n, u64 threads);
// As qm_mul_memory_c64; all ones is the fatal stop
// "Internal Error: Maximum Size Exceeded".
u64 qm_mul_memory_checked_c64(u64 n, u64 threads);

// Swap mode: the I/O buffer (memory) and the transform files (disk) of a
// disk-backed product of `bits` bits; maxima over the table rows up to it.
int qmf_mul_memory(u64 bits, u64 min_io, u64 threads, u64* disk_bytes, u64* memory_bytes);
// For two n-word operands; outputs in the order (memory, disk).
void qmf_mul_memory_or_fail(u64 n, u64 min_io, u64 threads, u64* memory_bytes, u64* disk_bytes);
// Raise running maxima by the needs of a product step or a division step of
// n words on top of `base` bytes of disk.
void qmf_mul_memory_peak(u64 base, u64 n, u64 min_io, u64 threads, u64* memory_max, u64* disk_max);
void qmf_div_memory_peak(u64 base, u64 n, u64 min_io, u64 threads, u64* memory_max, u64* disk_max);
void qmf_VST_memory_scan(u64* disk_bytes, u64* memory_bytes, u64 bits, u64 min_io, u64 threads);

// Bytes of the table block that qm_MUL_build_tables fills for products up to
// `bits` bits.
u64 qm_transform_tables_memory(u64 bits);
// Builds the run's twiddle tables for products up to `bits` bits into buffer
// (qm_transform_tables_memory bytes, 16-byte aligned). A null buffer only
// fills the holder's size fields. Start from a holder with null pointers.
void qm_MUL_build_tables(qm_MUL_tables* tables, void* buffer, u64 bits);
