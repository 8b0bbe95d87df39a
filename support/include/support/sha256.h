// SHA-256 (FIPS 180-4).
//
// The validation report signs its text with it and the checkpoint file
// carries it as the hash of its text. The message is taken as bytes; the
// callers that hash characters lay them out as little-endian code units
// first (2 bytes for the report's UTF-16 text, 4 for the checkpoint's).
#pragma once
#include <string>

#include "support/types.h"

// Incremental form: update any number of times, then finish once.
struct qm_sha256_state {
    u32 h[8];
    u8 block[64];
    u64 block_bytes; // bytes waiting in block, 0..63
    u64 total_bytes; // bytes hashed so far

    qm_sha256_state();
    void update(const void* data, u64 bytes);
    // The digest as the eight words H0..H7. The state is spent afterwards.
    void finish(u32 digest[8]);
};

// The digest of the first `bits` bits of data; bits is a multiple of 8.
void qm_sha256(const void* data, u64 bits, u32 digest[8]);
// The same as 64 lowercase hexadecimal characters (H0 first, each word most
// significant digit first) and a terminating NUL: out holds 65 characters.
void qm_sha256_hex(const void* data, u64 bits, char out[65]);
void qm_sha256_hex_bytes(const void* data, u64 bytes, char out[65]);
// The usual hexadecimal text of a digest.
std::string qm_sha256_digest_hex(const u32 digest[8]);
