// Swap-file numbers: the record and its owner, reading by word, window and
// digit, the trims that read from the top, the two's complement and the
// scaled copy.
#include <cstring>
#include <utility>

#include "arith/digits.h"
#include "arith/swap_word_kernels.h"
#include "arith_num/internal/swap_number.h"
#include "arith_num/num_GFP_swap.h"
#include "support/console.h"
#include "support/contract.h"
#include "support/fatal.h"
#include "support/heap.h"
#include "support/status.h"

namespace {

// The first block a top trim reads. Each later block is twice the previous one, capped by the
// buffer and by L.
constexpr u64 first_trim_block = 512; // words

i64 as_i64(u64 x) {
    return static_cast<i64>(x);
}

// Words of one number written at word 0 of a new record's file.
void write_words(qof_cdi_GFP& x, const u64* words, u64 n) {
    // Writes at the record's byte 0 and sets L. exp and sign are left to the caller.
    qm_sf_write(x.data_file, x.data_offset, 0, 8 * n, words);
    x.L = n;
}

// Shared body of the two top trims: drops the top words equal to `drop`,
// reading blocks from the top down. Returns false when every word was one.
bool trim_top(qof_cdi_GFP& x, u64* buffer, u64 bytes, u64 drop) {
    QM_ASSERT(bytes >= 8);
    const u64 cap = bytes / 8;
    u64 block = first_trim_block;
    while (x.L > 0) {
        // Example: L 1000 reads words 488..999. If buffer[508] is the first word from the top that
        // differs, the three words above it go and L becomes 997.
        u64 c = block < x.L ? block : x.L;
        if (c > cap) c = cap;
        qm_sf_read(x.data_file, x.data_offset, 8 * (x.L - c), 8 * c, buffer);
        for (u64 i = c; i-- > 0;) {
            if (buffer[i] != drop) {
                x.L -= c - 1 - i;
                return true;
            }
        }
        x.L -= c;
        block = 2 * c;
    }
    return false;
}

// Digits d .. d + n - 1 of the fraction, `per` digits a word, each word
// turned into digits by `to_raw` (the most significant digit first).
void read_digits(const qof_cdi_GFP& x, u64 d, u64 n, u8* out, u64* scratch, u64 per,
                 void (*to_raw)(u8*, const u64*, u64)) {
    if (n == 0) return;
    // Rank r is the r-th word below the point, with per digits each: 16 for hex, 19 for decimal.
    // For example, per 16, d 20, n 30 reads ranks 1..3. It copies 12 digits from rank 1, 16 from
    // rank 2 and 2 from rank 3.
    const u64 first = d / per, last = (d + n - 1) / per; // word ranks below the point
    const u64 count = last - first + 1;
    // Rank r is the word of index -r - 1: the covered words, lowest first.
    x.read_words(scratch, -as_i64(last) - 1, count);
    u8 digits[32];
    u64 j = d;
    while (j < d + n) {
        const u64 rank = j / per;
        to_raw(digits, &scratch[last - rank], 1);
        u64 from = j % per, to = per;
        if ((rank + 1) * per > d + n) to = d + n - rank * per;
        std::memcpy(out + (j - d), digits + from, to - from);
        j += to - from;
    }
}

} // namespace

void num::swap_create(qof_cdi_GFP& x, qm_SFP_sfd* device, const wchar_t* name, u64 words) {
    // Allocation and data start at the same place. truncate later moves only data_offset, and
    // release and rename use the allocation pair.
    qm_sf_pointer f = qm_sfd_create_file(device, 8 * words, name);
    x.alloc_file = x.data_file = f.file;
    x.alloc_offset = x.data_offset = f.offset;
    x.exp = 0;
    x.L = 0;
    x.AL = words;
    x.sign = 1;
}

void num::swap_set_zero(qof_cdi_GFP& x) {
    x.L = 0;
    x.exp = 0;
    x.sign = 1;
}

void num::swap_put_word(qof_cdi_GFP& x, u64 i, u64 w) {
    // Writes word i counted from data_offset; L is not changed.
    qm_sf_write(x.data_file, x.data_offset, 8 * i, 8, &w);
}

qof_cdi_GFP::qof_cdi_GFP(qof_cdi_GFP&& o) noexcept
    : alloc_file(o.alloc_file), alloc_offset(o.alloc_offset), data_file(o.data_file),
      data_offset(o.data_offset), exp(o.exp), L(o.L), AL(o.AL), sign(o.sign) {
    // The source is left empty with a null alloc_file, so its release does nothing.
    o.alloc_file = o.data_file = nullptr;
    o.exp = 0;
    o.L = o.AL = 0;
    o.sign = 1;
}

void qof_cdi_GFP::release() {
    if (!alloc_file) return;
    // Destroys through the allocation pair, which truncate does not move.
    qm_sf_destroy(alloc_file, alloc_offset);
    alloc_file = data_file = nullptr;
    L = AL = 0;
}

void qof_cdi_GFP::rename_file(const wchar_t* name, bool keep) {
    qm_sf_rename(alloc_file, alloc_offset, name, keep);
}

u64 qof_cdi_GFP::word_at(i64 k) const {
    if (k < exp || k >= mag()) return 0;
    u64 w;
    qm_sf_read(data_file, data_offset, 8 * static_cast<u64>(k - exp), 8, &w);
    return w;
}

void qof_cdi_GFP::read_words(u64* out, i64 k, u64 n) const {
    if (n == 0) return;
    const i64 end = k + as_i64(n);
    // Like the in-memory read: the stored part of [k, k + n) is read from the file and the rest is
    // zero-filled.
    const i64 lo = k > exp ? k : exp, hi = end < mag() ? end : mag();
    if (lo >= hi) {
        std::memset(out, 0, 8 * n);
        return;
    }
    std::memset(out, 0, 8 * static_cast<u64>(lo - k));
    qm_sf_read(data_file, data_offset, 8 * static_cast<u64>(lo - exp),
               8 * static_cast<u64>(hi - lo), out + (lo - k));
    std::memset(out + (hi - k), 0, 8 * static_cast<u64>(end - hi));
}

void qof_cdi_GFP::read_digits_r16(u64 d, u64 n, u8* out, u64* scratch) const {
    read_digits(*this, d, n, out, scratch, 16, CVN_u64_to_raw_r16);
}

void qof_cdi_GFP::read_digits_r10(u64 d, u64 n, u8* out, u64* scratch) const {
    read_digits(*this, d, n, out, scratch, 19, CVN_u64_to_raw_r10);
}

void qof_cdi_GFP::load_top(qob_cdi_GFP& G, u64 p) const {
    // Loads the top min(L, p + 2) words into G's base. For example, L 10 and p 3 read words 5..9
    // and raise G.exp by 5.
    const u64 n = L < p + 2 ? L : p + 2;
    if (G.AL < n) {
        qm_print_u64(G.AL);
        qm_print("  ");
        qm_print_u64(n);
        qm_invalid_parameters_fail();
    }
    G.words = G.base;
    qm_sf_read(data_file, data_offset, 8 * (L - n), 8 * n, G.words);
    G.exp = exp + as_i64(L - n);
    G.L = n;
    G.sign = sign;
}

// Reads every word. E has no sign, so only the magnitude is loaded; E's AL is set to L, and its
// hash is recomputed.
void qof_cdi_GFP::load_EFPh(qob_cdi_EFPh& E) const {
    QM_ASSERT(E.AL >= L);
    qm_sf_read(data_file, data_offset, 0, 8 * L, E.base);
    E.words = E.base;
    E.exp = exp;
    E.L = E.AL = L;
    E.rehash();
}

void qof_cdi_GFP::negate() {
    if (L != 0) sign ^= 1;
}

void qof_cdi_GFP::truncate(u64 p) {
    if (L <= p + 2) return;
    // Drops low words by moving data_offset 8 bytes per word. For example, L 10 and p 3 drop 5
    // words.
    const u64 drop = L - (p + 2);
    data_offset += 8 * drop;
    exp += as_i64(drop);
    L = p + 2;
}

void qof_cdi_GFP::trim_top_zeros(u64* buffer, u64 bytes) {
    // A number whose words were all zero becomes the canonical zero.
    if (!trim_top(*this, buffer, bytes, 0)) num::swap_set_zero(*this);
}

void qof_cdi_GFP::trim_top_ones(u64* buffer, u64 bytes) {
    // When every word is all ones, one such word is kept: L becomes 1.
    if (L != 0 && !trim_top(*this, buffer, bytes, ~u64(0))) L = 1;
}

void qof_cdi_GFP::keep_below(u64* buffer, u64 bytes, i64 t) {
    if (L == 0 || t >= mag()) return;
    if (exp >= t) return num::swap_set_zero(*this);
    // Keeps the words below position t, then trims zero words from the new top.
    L = static_cast<u64>(t - exp);
    trim_top_zeros(buffer, bytes);
}

// Takes the two's complement in buffer-sized chunks. Low zero words stay zero, the lowest nonzero
// word is negated and every word above is inverted. For example, [0, 5, 7] becomes [0, -5, ~7].
// The zeros flag carries that state across chunk boundaries.
void qof_cdi_GFP::complement_words(u64* buffer, u64 bytes, qm_status* status) {
    if (L == 0) return;
    QM_ASSERT(bytes >= 8);
    const u64 c = bytes / 8, chunks = (L + c - 1) / c;
    bool zeros = true; // every word below is zero so far: the unit is still to come
    for (u64 k = 0; k < chunks; ++k) {
        qm_status_scope progress(status);
        progress.append_progress(as_i64(k), as_i64(chunks), 'G', 1);
        const u64 n = k + 1 < chunks ? c : L - k * c;
        qm_sf_read(data_file, data_offset, 8 * k * c, 8 * n, buffer);
        u64 i = 0;
        for (; zeros && i < n; ++i) {
            if (buffer[i] != 0) {
                buffer[i] = 0 - buffer[i];
                zeros = false;
            }
        }
        for (; i < n; ++i)
            buffer[i] = ~buffer[i];
        qm_sf_write(data_file, data_offset, 8 * k * c, 8 * n, buffer);
    }
}

qof_cdi_GFP_RAII qof_cdi_GFP::mul_word_copy(qz_swap_context* context, const wchar_t* name,
                                            u64 w) const {
    // A zero number gives an empty record.
    if (L == 0) return qof_cdi_GFP_RAII(context->device, name);
    qof_cdi_GFP_RAII out;
    // Room for L + 10 words leaves space for the carry word appended at index L.
    num::swap_create(out, context->device, name, L + 10);
    out.exp = exp;
    out.sign = sign;
    out.L = L;
    u64 carry = qmd_sf_mul_u64_copy(out.data_file, out.data_offset, data_file, data_offset, L, w, 0,
                                    context->buffer, context->buffer_bytes / 8, context->status);
    if (carry) num::swap_put_word(out, out.L++, carry);
    return out;
}

void qof_cdi_GFP::print() const {
    qm_print("sign =    ");
    qm_print_u64(sign);
    qm_print("\nmag =     ");
    qm_print_i64(mag());
    qm_print("\nexp =     ");
    qm_print_i64(exp);
    qm_print("\nL =       ");
    qm_print_u64(L);
    qm_print("\nAL =      ");
    qm_print_u64(AL);
    qm_print("\n");
    // Above 99 words only the top five are printed. Smaller numbers are read whole into a
    // temporary heap block.
    if (L > 99) {
        u64 top[5];
        read_words(top, mag() - 5, 5);
        qm_print_u64_array(top, 5);
    } else if (L > 0) {
        u64* words = static_cast<u64*>(qm_heap_alloc(nullptr, 8 * L, 8));
        read_words(words, exp, L);
        qm_print_u64_array(words, L);
        qm_free(words);
    } else {
        qm_print_u64_list(nullptr, 0);
    }
    qm_print("\n");
}

qof_cdi_GFP_RAII::qof_cdi_GFP_RAII(qm_SFP_sfd* device, const wchar_t* name) {
    // An empty record: zero words allocated, value zero.
    num::swap_create(*this, device, name, 0);
}

qof_cdi_GFP_RAII::qof_cdi_GFP_RAII(qm_SFP_sfd* device, const wchar_t* name, u64 w) {
    num::swap_create(*this, device, name, 1);
    // A one-word record. A zero w leaves L at 0.
    if (w != 0) write_words(*this, &w, 1);
}

qof_cdi_GFP_RAII::qof_cdi_GFP_RAII(qm_SFP_sfd* device, const wchar_t* name, const qob_cdi_EFPh& E) {
    num::swap_create(*this, device, name, E.AL);
    // If writing fails, the new record is destroyed before the exception goes on, so no file is
    // left behind.
    try {
        write_words(*this, E.words, E.L);
    } catch (...) {
        release();
        throw;
    }
    exp = E.exp;
}

qof_cdi_GFP_RAII::qof_cdi_GFP_RAII(qm_SFP_sfd* device, const wchar_t* name, const qob_cdi_GFP& G) {
    num::swap_create(*this, device, name, G.AL);
    try {
        write_words(*this, G.words, G.L);
    } catch (...) {
        release();
        throw;
    }
    exp = G.exp;
    sign = G.sign;
}

qof_cdi_GFP_RAII::qof_cdi_GFP_RAII(qof_cdi_GFP_RAII&& other) noexcept
    : qof_cdi_GFP(static_cast<qof_cdi_GFP&&>(other)), owned(other.owned) {}

qof_cdi_GFP_RAII& qof_cdi_GFP_RAII::operator=(qof_cdi_GFP_RAII&& other) {
    // Self-assignment must return early, or release would destroy the record about to be kept. The
    // source's fields are cleared afterwards so it no longer refers to the moved record.
    if (this == &other) return *this;
    release();
    qof_cdi_GFP::operator=(static_cast<const qof_cdi_GFP&>(other));
    other.alloc_file = other.data_file = nullptr;
    other.exp = 0;
    other.L = other.AL = 0;
    other.sign = 1;
    owned = other.owned;
    return *this;
}

qof_cdi_GFP_RAII::~qof_cdi_GFP_RAII() {
    if (owned) release();
}
