// Fills of swap-file ranges with test words, block by block through the
// caller's buffer. The double-buffered forms split the buffer into two halves
// and generate the next half on a thread while the current one is written.
#include <cassert>
#include <utility>

#include "arith/test_words.h"
#include "support/swap_file.h"
#include "support/thread.h"

namespace {

// The generator is picked by word size at compile time; word k gets the test word of index start +
// k, so any block can be made on its own.
template <class W> void fill(W* a, u64 n, u64 start) {
    if constexpr (sizeof(W) == 8)
        qm_rand_fill64(a, n, start);
    else
        qm_rand_fill32(a, n, start);
}

template <class W>
void fill_file(qm_SFP_sf* file, u64 offset, u64 count, u64 start, W* buffer, u64 buffer_words) {
    assert(buffer_words >= 1);
    // Each pass fills and writes at most buffer_words words, then advances offset by their bytes
    // and start by their count; for example, count 10 with buffer 4 writes blocks of 4, 4 and 2
    // from indices start, start+4 and start+8.
    while (count > 0) {
        const u64 n = count < buffer_words ? count : buffer_words;
        fill(buffer, n, start);
        file->write(offset, n * sizeof(W), n * sizeof(W), 1, buffer);
        offset += n * sizeof(W);
        start += n;
        count -= n;
    }
}

template <class W, class Params, u64 (*task)(qm_thread*)>
void fill_file_mt(qm_SFP_sf* file, u64 offset, u64 count, u64 start, W* buffer, u64 buffer_words) {
    // An odd buffer_words leaves its last word unused.
    const u64 half = buffer_words / 2;
    assert(half >= 1);
    W* cur = buffer;
    W* next = buffer + half;
    // The first block is filled on this thread. A count of 0 leaves cur_n at 0, so the final write
    // is skipped.
    u64 cur_n = count < half ? count : half;
    fill(cur, cur_n, start);
    u64 remaining = count - cur_n;
    while (remaining > 0) {
        const u64 m = remaining < half ? remaining : half;
        // The worker fills next with the block after cur, from index start + cur_n, while cur is
        // written. The join comes before the swap, so a half is never written while it is being
        // filled.
        Params p{next, m, start + cur_n};
        qm_thread t;
        qm_thread_start(&t, task, &p);
        file->write(offset, cur_n * sizeof(W), cur_n * sizeof(W), 1, cur);
        qm_thread_join_if_started(&t);
        offset += cur_n * sizeof(W);
        start += cur_n;
        std::swap(cur, next);
        cur_n = m;
        remaining -= m;
    }
    if (cur_n > 0) file->write(offset, cur_n * sizeof(W), cur_n * sizeof(W), 1, cur);
}

} // namespace

void qm_rand_fill_file32(qm_SFP_sf* file, u64 offset, u64 count, u64 start, u32* buffer,
                         u64 buffer_words) {
    fill_file(file, offset, count, start, buffer, buffer_words);
}

void qm_rand_fill_file64(qm_SFP_sf* file, u64 offset, u64 count, u64 start, u64* buffer,
                         u64 buffer_words) {
    fill_file(file, offset, count, start, buffer, buffer_words);
}

void qm_rand_fill_file32_mt(qm_SFP_sf* file, u64 offset, u64 count, u64 start, u32* buffer,
                            u64 buffer_words) {
    fill_file_mt<u32, qm_rand_fill32_params, qm_rand_fill32_task>(file, offset, count, start,
                                                                  buffer, buffer_words);
}

void qm_rand_fill_file64_mt(qm_SFP_sf* file, u64 offset, u64 count, u64 start, u64* buffer,
                            u64 buffer_words) {
    fill_file_mt<u64, qm_rand_fill64_params, qm_rand_fill64_task>(file, offset, count, start,
                                                                  buffer, buffer_words);
}
