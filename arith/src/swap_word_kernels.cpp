// Chunked hashes and multiply-by-word of swap-file word ranges, with the disk
// transfers of one chunk overlapping the arithmetic on another.
//
// Hash (two half buffers A and B, chunks from the top down):
//
//   step 0:  read top chunk -> A
//   step k:  worker hashes A (seed h)   ||  read next lower chunk -> B
//            join, h := result, swap A and B
//   end:     hash the last chunk read on this thread
//
// Multiply (carries rise from word 0, so chunks go from the bottom up):
//
//   step 0:  read chunk 0 -> A; worker multiplies A || read chunk 1 -> B
//   step k:  worker multiplies B          ||  write A back, read next -> A
//            swap A and B
//   final:   worker multiplies the last   ||  write the one before
//   last:    write the last chunk
//
// The carry lives in the worker's parameter block and passes from one worker
// to the next; the join orders every hand-over of the carry and of a half.
#include "arith/swap_word_kernels.h"

#include <utility>

#include "arith/hash.h"
#include "arith/karatsuba.h"
#include "support/thread.h"

namespace {

constexpr char progress_color = 'G';
constexpr i32 progress_mode = 1;

// One step's progress segment, removed when the step ends.
struct step_progress {
    qm_status_scope scope;
    step_progress(qm_status* s, u64 k, u64 chunks) : scope(s) {
        scope.append_progress(static_cast<i64>(k), static_cast<i64>(chunks), progress_color,
                              progress_mode);
    }
};

u64 ceil_div(u64 a, u64 b) {
    return a / b + (a % b != 0);
}

template <class W> void read_words(qm_SFP_sf* f, u64 pos, u64 first, u64 count, W* buf) {
    if (count == 0) return;
    const u64 bytes = count * sizeof(W);
    f->read(pos + first * sizeof(W), bytes, bytes, 1, buf);
}

template <class W> void write_words(qm_SFP_sf* f, u64 pos, u64 first, u64 count, const W* buf) {
    if (count == 0) return;
    const u64 bytes = count * sizeof(W);
    f->write(pos + first * sizeof(W), bytes, bytes, 1, buf);
}

// The four hashes differ only in their kernel, thread body and parameter
// block; Hash supplies the three.
template <class W, class Params, class Kernel>
u64 chunked_hash(qm_SFP_sf* file, u64 pos, u64 n, u64 seed, W* buffer, u64 buffer_words,
                 qm_status* status, Params params, qm_thread_entry task, Kernel kernel) {
    if (n == 0) return seed;
    const u64 half = buffer_words / 2;
    const u64 chunks = ceil_div(n, half);
    W* a = buffer;
    W* b = buffer + half;
    u64 c = half < n ? half : n;
    u64 below = n - c; // words not yet read, under the chunks read
    {
        step_progress p(status, 0, chunks);
        read_words(file, pos, below, c, a);
    }
    u64 h = seed;
    for (u64 k = 1; below > 0; k++) {
        step_progress p(status, k, chunks);
        params.words = a;
        params.count = c;
        params.seed = h;
        qm_thread t;
        qm_thread_start(&t, task, &params);
        const u64 c2 = c < below ? c : below;
        read_words(file, pos, below - c2, c2, b);
        qm_thread_join_if_started(&t);
        h = params.result;
        std::swap(a, b);
        c = c2;
        below -= c2;
    }
    return kernel(a, c, h);
}

// Direct multiply: read, multiply, write, chunk by chunk from word 0.
template <class W, class Kernel>
W direct_mul(qm_SFP_sf* dst, u64 dst_pos, qm_SFP_sf* src, u64 src_pos, u64 n, W s, W carry,
             W* buffer, u64 buffer_words, qm_status* status, Kernel kernel) {
    const u64 c = buffer_words;
    const u64 chunks = ceil_div(n, c);
    for (u64 k = 0, first = 0; first < n; k++, first += c) {
        step_progress p(status, k, chunks);
        const u64 m = n - first < c ? n - first : c;
        read_words(src, src_pos, first, m, buffer);
        carry = kernel(buffer, m, s, carry);
        write_words(dst, dst_pos, first, m, buffer);
    }
    return carry;
}

// Threaded multiply over at least 16 words (so 2 x half <= n).
template <class W, class Params, class Kernel>
W threaded_mul(qm_SFP_sf* dst, u64 dst_pos, qm_SFP_sf* src, u64 src_pos, u64 n, W s, W carry_in,
               W* buffer, u64 buffer_words, qm_status* status, qm_thread_entry task,
               Kernel direct) {
    if (n < qmd_sf_mul_thread_min_words)
        return direct_mul<W>(dst, dst_pos, src, src_pos, n, s, carry_in, buffer, buffer_words,
                             status, direct);
    const u64 m = buffer_words < n ? buffer_words : n;
    const u64 half = m / 2;
    const u64 chunks = ceil_div(n, half);
    Params params{};
    params.s = s;
    params.carry = carry_in;
    auto multiply_on_worker = [&](W* chunk, u64 count, qm_thread* t) {
        params.A = chunk;
        params.n = count;
        qm_thread_start(t, task, &params);
    };

    // The chunk multiplied last (to be written) and the chunk read last (to
    // be multiplied), with their word positions and lengths.
    W* done = buffer;
    W* pending = buffer + half;
    u64 done_first = 0, done_count = half;
    u64 pending_first = half, pending_count = half;
    u64 next = 2 * half; // first word not yet read
    u64 k = 0;
    {
        step_progress p(status, k++, chunks);
        read_words(src, src_pos, 0, half, done);
        qm_thread t;
        multiply_on_worker(done, half, &t);
        read_words(src, src_pos, half, half, pending);
        qm_thread_join_if_started(&t);
    }
    while (next < n) {
        step_progress p(status, k++, chunks);
        qm_thread t;
        multiply_on_worker(pending, pending_count, &t);
        write_words(dst, dst_pos, done_first, done_count, done);
        const u64 c = n - next < half ? n - next : half;
        read_words(src, src_pos, next, c, done);
        qm_thread_join_if_started(&t);
        // The chunk just multiplied waits for its write; the one just read
        // is the next to multiply.
        std::swap(done, pending);
        done_first = pending_first;
        done_count = pending_count;
        pending_first = next;
        pending_count = c;
        next += c;
    }
    {
        step_progress p(status, k++, chunks);
        qm_thread t;
        multiply_on_worker(pending, pending_count, &t);
        write_words(dst, dst_pos, done_first, done_count, done);
        qm_thread_join_if_started(&t);
    }
    {
        step_progress p(status, k++, chunks);
        write_words(dst, dst_pos, pending_first, pending_count, pending);
    }
    return params.carry;
}

u32 mul32(u32* a, u64 n, u32 s, u32 c) {
    return qmb_MULB_c32i_smul_ip(a, n, s, c);
}
u64 mul64(u64* a, u64 n, u64 s, u64 c) {
    return qmb_MULB_c64i_smul_ip(a, n, s, c);
}

} // namespace

u64 qmd_sf_hash_u32(qm_SFP_sf* file, u64 pos, u64 n, u64 seed, u32* buffer, u64 buffer_words,
                    qm_status* status) {
    return chunked_hash(file, pos, n, seed, buffer, buffer_words, status, qm_hash_words32_params{},
                        qm_hash_words32_task,
                        [](const u32* w, u64 c, u64 h) { return qm_hash_words32(w, c, h); });
}

u64 qmd_sf_hash_u64(qm_SFP_sf* file, u64 pos, u64 n, u64 seed, u64* buffer, u64 buffer_words,
                    qm_status* status) {
    return chunked_hash(file, pos, n, seed, buffer, buffer_words, status, qm_hash_words64_params{},
                        qm_hash_words64_task,
                        [](const u64* w, u64 c, u64 h) { return qm_hash_words64(w, c, h); });
}

u64 qmd_sf_hash_u32_radix(u32 radix, qm_SFP_sf* file, u64 pos, u64 n, u64 seed, u32* buffer,
                          u64 buffer_words, qm_status* status) {
    qm_hash_words32_radix_params p{};
    p.radix = radix;
    return chunked_hash(
        file, pos, n, seed, buffer, buffer_words, status, p, qm_hash_words32_radix_task,
        [radix](const u32* w, u64 c, u64 h) { return qm_hash_words32_radix(radix, w, c, h); });
}

u64 qmd_sf_hash_u64_radix(u64 radix, qm_SFP_sf* file, u64 pos, u64 n, u64 seed, u64* buffer,
                          u64 buffer_words, qm_status* status) {
    qm_hash_words64_radix_params p{};
    p.radix = radix;
    return chunked_hash(
        file, pos, n, seed, buffer, buffer_words, status, p, qm_hash_words64_radix_task,
        [radix](const u64* w, u64 c, u64 h) { return qm_hash_words64_radix(radix, w, c, h); });
}

u32 qmd_sf_mul_u32(qm_SFP_sf* file, u64 pos, u64 n, u32 s, u32 carry_in, u32* buffer,
                   u64 buffer_words, qm_status* status) {
    return threaded_mul<u32, qmb_MULB_c32i_smul_ip_params>(file, pos, file, pos, n, s, carry_in,
                                                           buffer, buffer_words, status,
                                                           qmb_MULB_c32i_smul_ip_task, mul32);
}

u64 qmd_sf_mul_u64(qm_SFP_sf* file, u64 pos, u64 n, u64 s, u64 carry_in, u64* buffer,
                   u64 buffer_words, qm_status* status) {
    return threaded_mul<u64, qmb_MULB_c64i_smul_ip_params>(file, pos, file, pos, n, s, carry_in,
                                                           buffer, buffer_words, status,
                                                           qmb_MULB_c64i_smul_ip_task, mul64);
}

u32 qmd_sf_mul_u32_direct(qm_SFP_sf* file, u64 pos, u64 n, u32 s, u32 carry_in, u32* buffer,
                          u64 buffer_words, qm_status* status) {
    return direct_mul<u32>(file, pos, file, pos, n, s, carry_in, buffer, buffer_words, status,
                           mul32);
}

u64 qmd_sf_mul_u64_direct(qm_SFP_sf* file, u64 pos, u64 n, u64 s, u64 carry_in, u64* buffer,
                          u64 buffer_words, qm_status* status) {
    return direct_mul<u64>(file, pos, file, pos, n, s, carry_in, buffer, buffer_words, status,
                           mul64);
}

u32 qmd_sf_mul_u32_copy(qm_SFP_sf* dst, u64 dst_pos, qm_SFP_sf* src, u64 src_pos, u64 n, u32 s,
                        u32 carry_in, u32* buffer, u64 buffer_words, qm_status* status) {
    return threaded_mul<u32, qmb_MULB_c32i_smul_ip_params>(dst, dst_pos, src, src_pos, n, s,
                                                           carry_in, buffer, buffer_words, status,
                                                           qmb_MULB_c32i_smul_ip_task, mul32);
}

u64 qmd_sf_mul_u64_copy(qm_SFP_sf* dst, u64 dst_pos, qm_SFP_sf* src, u64 src_pos, u64 n, u64 s,
                        u64 carry_in, u64* buffer, u64 buffer_words, qm_status* status) {
    return threaded_mul<u64, qmb_MULB_c64i_smul_ip_params>(dst, dst_pos, src, src_pos, n, s,
                                                           carry_in, buffer, buffer_words, status,
                                                           qmb_MULB_c64i_smul_ip_task, mul64);
}

u32 qmd_sf_mul_u32_copy_direct(qm_SFP_sf* dst, u64 dst_pos, qm_SFP_sf* src, u64 src_pos, u64 n,
                               u32 s, u32 carry_in, u32* buffer, u64 buffer_words,
                               qm_status* status) {
    return direct_mul<u32>(dst, dst_pos, src, src_pos, n, s, carry_in, buffer, buffer_words, status,
                           mul32);
}

u64 qmd_sf_mul_u64_copy_direct(qm_SFP_sf* dst, u64 dst_pos, qm_SFP_sf* src, u64 src_pos, u64 n,
                               u64 s, u64 carry_in, u64* buffer, u64 buffer_words,
                               qm_status* status) {
    return direct_mul<u64>(dst, dst_pos, src, src_pos, n, s, carry_in, buffer, buffer_words, status,
                           mul64);
}
