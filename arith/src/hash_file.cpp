// Hashes of word ranges held in a swap file. Horner's scheme needs the words
// from the top down, so the range is read in blocks of the caller's buffer
// size from its top: each block's hash becomes the seed of the block below
// it, and the lowest block (1 to B words) gives the result. Each block is one
// contiguous read; nothing is read for an empty range.
#include <cassert>

#include "arith/hash.h"
#include "support/swap_file.h"

namespace {

template <class W, class Hash>
u64 hash_file(qm_SFP_sf* file, u64 offset, u64 count, u64 seed, W* buffer, u64 buffer_words,
              Hash hash) {
    assert(buffer_words >= 1);
    u64 h = seed;
    u64 end = offset + count * sizeof(W);
    while (count > buffer_words) {
        const u64 bytes = buffer_words * sizeof(W);
        end -= bytes;
        file->read(end, bytes, bytes, 1, buffer);
        h = hash(buffer, buffer_words, h);
        count -= buffer_words;
    }
    if (count == 0) return h;
    const u64 bytes = count * sizeof(W);
    file->read(offset, bytes, bytes, 1, buffer);
    return hash(buffer, count, h);
}

} // namespace

u64 qm_hash_words32_file(qm_SFP_sf* file, u64 offset, u64 count, u64 seed, u32* buffer,
                         u64 buffer_words) {
    return hash_file(file, offset, count, seed, buffer, buffer_words, qm_hash_words32);
}

u64 qm_hash_words64_file(qm_SFP_sf* file, u64 offset, u64 count, u64 seed, u64* buffer,
                         u64 buffer_words) {
    return hash_file(file, offset, count, seed, buffer, buffer_words, qm_hash_words64);
}

u64 qm_hash_words32_radix_file(u32 radix, qm_SFP_sf* file, u64 offset, u64 count, u64 seed,
                               u32* buffer, u64 buffer_words) {
    return hash_file(
        file, offset, count, seed, buffer, buffer_words,
        [radix](const u32* w, u64 n, u64 s) { return qm_hash_words32_radix(radix, w, n, s); });
}

u64 qm_hash_words64_radix_file(u64 radix, qm_SFP_sf* file, u64 offset, u64 count, u64 seed,
                               u64* buffer, u64 buffer_words) {
    return hash_file(
        file, offset, count, seed, buffer, buffer_words,
        [radix](const u64* w, u64 n, u64 s) { return qm_hash_words64_radix(radix, w, n, s); });
}
