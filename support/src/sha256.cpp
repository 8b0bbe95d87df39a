// SHA-256 as FIPS 180-4 specifies it: 64-byte blocks, a 64-word message
// schedule and 64 rounds, the message padded with one 1 bit, zeros and its
// length in bits as a big-endian 64-bit number.
#include "support/sha256.h"

#include <cstring>

#include "support/contract.h"

namespace {

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr u32 k_round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Rotate right. Callers pass n from 2 to 25 only, so 32 - n never reaches 32 and the left shift
// stays defined.
inline u32 rotr(u32 x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Folds one 64-byte block at p into the chaining value h. Words are read big-endian, so bytes 01
// 02 03 04 give w[0] = 0x01020304.
void compress(u32 h[8], const u8* p) {
    u32 w[64];
    for (int t = 0; t < 16; t++)
        w[t] = u32(p[4 * t]) << 24 | u32(p[4 * t + 1]) << 16 | u32(p[4 * t + 2]) << 8 |
               u32(p[4 * t + 3]);
    // Extends the 16 message words to 64. Each new word mixes four earlier ones, and every
    // addition wraps modulo 2^32 as u32 arithmetic does.
    for (int t = 16; t < 64; t++) {
        u32 s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        u32 s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    // Here k is the eighth working register, not a round constant; the round constants come from
    // k_round.
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int t = 0; t < 64; t++) {
        u32 t1 =
            k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k_round[t] + w[t];
        u32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The feed-forward adds the working values back into h, which is how state carries from block
    // to block.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

} // namespace

// The standard's initial hash value; block starts empty, with no pending or counted bytes.
qm_sha256_state::qm_sha256_state()
    : h{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      block{}, block_bytes(0), total_bytes(0) {}

// Bytes that do not fill a block wait in block, with block_bytes between 0 and 63. Whole 64-byte
// runs are compressed straight from the caller's memory without copying.
void qm_sha256_state::update(const void* data, u64 bytes) {
    // An empty update may come with a null pointer, which memcpy must not see.
    if (bytes == 0) return;
    const u8* p = static_cast<const u8*>(data);
    total_bytes += bytes;
    if (block_bytes) {
        // Example: with block_bytes 60 and bytes 10, take is 4. The block fills and is compressed,
        // and the remaining 6 bytes go to the tail copy.
        u64 take = 64 - block_bytes < bytes ? 64 - block_bytes : bytes;
        std::memcpy(block + block_bytes, p, take);
        block_bytes += take;
        p += take;
        bytes -= take;
        if (block_bytes < 64) return;
        compress(h, block);
        block_bytes = 0;
    }
    for (; bytes >= 64; p += 64, bytes -= 64)
        compress(h, p);
    if (bytes) std::memcpy(block, p, bytes);
    block_bytes = bytes;
}

// Example: after 3 bytes, 0x80 goes to index 3, zeros fill 4..55 and the bit length 24 fills
// 56..63, so one compress finishes. With 56 pending bytes, the 0x80 makes 57, which is more than
// 56, so a second block carries the length.
void qm_sha256_state::finish(u32 digest[8]) {
    const u64 bits = total_bytes * 8;
    block[block_bytes++] = 0x80;
    if (block_bytes > 56) {
        std::memset(block + block_bytes, 0, 64 - block_bytes);
        compress(h, block);
        block_bytes = 0;
    }
    std::memset(block + block_bytes, 0, 56 - block_bytes);
    // The bit length is stored big-endian, most significant byte first.
    for (int i = 0; i < 8; i++)
        block[56 + i] = static_cast<u8>(bits >> (56 - 8 * i));
    compress(h, block);
    block_bytes = 0;
    // h is left holding the digest after the copy.
    for (int i = 0; i < 8; i++)
        digest[i] = h[i];
}

void qm_sha256(const void* data, u64 bits, u32 digest[8]) {
    // Every caller hashes whole bytes.
    QM_ASSERT(bits % 8 == 0);
    qm_sha256_state s;
    s.update(data, bits / 8);
    s.finish(digest);
}

// Each word gives eight hex digits, most significant nibble first, so 0x0a1b2c3d becomes
// "0a1b2c3d".
std::string qm_sha256_digest_hex(const u32 digest[8]) {
    static const char hex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            out[8 * i + j] = hex[(digest[i] >> (28 - 4 * j)) & 15];
    return out;
}

void qm_sha256_hex(const void* data, u64 bits, char out[65]) {
    u32 digest[8];
    qm_sha256(data, bits, digest);
    // Copies the 64 digits and the terminator, so out needs room for 65 chars.
    std::memcpy(out, qm_sha256_digest_hex(digest).c_str(), 65);
}

void qm_sha256_hex_bytes(const void* data, u64 bytes, char out[65]) {
    qm_sha256_hex(data, bytes * 8, out);
}
