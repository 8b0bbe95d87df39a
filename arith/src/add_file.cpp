// Adds into a number held in a swap file. The addend's words are read,
// added to with the two-chain kernel and written back; a carry left over is
// then rippled upward through the file words block by block. A carry almost
// always dies in the first word, so the first ripple block is small (64 words)
// and each further one twice as long (capped by the buffer and the words
// left), so that a long run of all-ones words still costs few I/O calls. A
// block is written back whole, even when only its first word changed.
#include <cassert>

#include "arith/add.h"
#include "support/swap_file.h"

namespace {

constexpr u64 first_ripple_block = 64; // words

// W: the file's word type; `halves` u32 words per W.
template <class W>
u32 add_file(qm_SFP_sf* file, u64 offset, u64 file_words, const W* B, u64 nB, W* buffer,
             u64 buffer_words, u32 carry) {
    assert(buffer_words >= 1);
    constexpr u64 halves = sizeof(W) / 4;
    u32* buf32 = reinterpret_cast<u32*>(buffer);
    // The addend, in pieces of at most the buffer's size: a longer addend
    // than the buffer would otherwise overrun it.
    u64 pos = 0;
    while (pos < nB) {
        const u64 len = nB - pos < buffer_words ? nB - pos : buffer_words;
        const u64 at = offset + pos * sizeof(W), bytes = len * sizeof(W);
        file->read(at, bytes, bytes, 1, buffer);
        carry = ADD_add_cin2(buf32, reinterpret_cast<const u32*>(B + pos), halves * len, carry);
        file->write(at, bytes, bytes, 1, buffer);
        pos += len;
    }
    for (u64 block = first_ripple_block; carry != 0 && pos < file_words;) {
        u64 len = block < buffer_words ? block : buffer_words;
        if (len > file_words - pos) len = file_words - pos;
        const u64 at = offset + pos * sizeof(W), bytes = len * sizeof(W);
        file->read(at, bytes, bytes, 1, buffer);
        carry = ADD_add_word(buf32, carry, halves * len);
        file->write(at, bytes, bytes, 1, buffer);
        pos += len;
        if (block < buffer_words) block *= 2; // never past the cap, so it cannot wrap
    }
    return carry;
}

} // namespace

u32 ADD_add_file32(qm_SFP_sf* file, u64 offset, u64 file_words, const u32* B, u64 nB, u32* buffer,
                   u64 buffer_words, u32 carry_in) {
    return add_file(file, offset, file_words, B, nB, buffer, buffer_words, carry_in);
}

u32 ADD_add_file64(qm_SFP_sf* file, u64 offset, u64 file_words, const u64* B, u64 nB, u64* buffer,
                   u64 buffer_words, u32 carry_in) {
    return add_file(file, offset, file_words, B, nB, buffer, buffer_words, carry_in);
}
