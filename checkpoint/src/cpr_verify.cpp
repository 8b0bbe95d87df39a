// The saved numbers' hashes and the check of a loaded checkpoint's numbers.
#include "checkpoint/cpr_verify.h"

#include <string>
#include <vector>

#include "arith/hash.h"
#include "arith/swap_word_kernels.h"
#include "arith_num/num_GFP_swap.h"
#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_stack.h"
#include "checkpoint/cpr_text.h"
#include "checkpoint/internal/number_record.h"
#include "support/fatal.h"
#include "support/raid_file.h"

namespace {

// Words of the buffer a hash streams through when the run has none.
constexpr u64 own_buffer_words = 8192; // 64 KiB
// Precisions above this give the bounds of this one (see the bounds below).
constexpr u64 bound_precision_cap = u64(1) << 40;

// Every record of the stack's frames, in frame order.
std::vector<checkpoint::number_record> records_of(const qzg_CPR_stack& S) {
    std::vector<checkpoint::number_record> out;
    for (const auto& f : S.frames) {
        const wchar_t* p = f->text.c_str();
        while (*p) {
            if (checkpoint::is_record_file_line(p)) {
                checkpoint::number_record r;
                p = checkpoint::read_number_record(p, r);
                out.push_back(std::move(r));
                continue;
            }
            while (*p && *p != L'\n')
                ++p;
            if (*p) ++p;
        }
    }
    return out;
}

std::string text_of(i64 v) {
    return std::to_string(v);
}

// The name and the fields against what a run at precision p saves.
void check_fields(const checkpoint::number_record& r, u64 p) {
    if (!checkpoint::is_number_name(r.name))
        qm_fatal("Invalid number name - Checkpoint corrupted.");
    checkpoint::require_range("sign", r.sign, 0, 1);
    checkpoint::require_range("hash", r.hash, 0, static_cast<i64>(qm_m61_prime) - 1);
    const i64 words = static_cast<i64>(checkpoint::max_saved_words(p));
    checkpoint::require_range("AL", r.AL, 0, words);
    checkpoint::require_range("L", r.L, 0, r.AL);
    // Files are made with the allocation at byte 0 and word 0 of the number
    // at the allocation; dropping low words moves the data offset up by
    // whole words, and the L words stay inside the file's AL.
    checkpoint::require_range("B", r.B, 0, 0);
    const i64 top = r.B + 8 * (r.AL - r.L);
    if (r.T < r.B || r.T > top || (r.T - r.B) % 8 != 0)
        checkpoint::invalid_value("T", r.T,
                                  "multiples of 8 from " + text_of(r.B) + " to " + text_of(top));
    const i64 e = static_cast<i64>(checkpoint::max_saved_exponent(p));
    checkpoint::require_range("exp", r.exp, -e, e);
}

// The folders of the device's paths, one per line after the first, for the
// stop on a damaged number; empty for another device.
std::wstring folders_of(qm_SFP_sfd* device) {
    const auto* raid = dynamic_cast<const qm_R03_rfd*>(device);
    if (!raid) return {};
    std::wstring out;
    for (const auto& g : raid->settings.groups)
        for (const auto& path : g.paths) {
            out += out.empty() ? L"\nFolders:  " : L"\n          ";
            out += path.path.empty() ? L"." : path.path;
        }
    return out;
}

// A saved number's file opened for the check: closed with its members kept,
// also when a read leaves through an exception (a file opened from existing
// members would delete them on close).
struct opened_file {
    qm_SFP_sf* f;
    ~opened_file() {
        f->set_delete_on_close(false);
        delete f;
    }
};

// Opens the number's file, checks what its storage holds and the hash of its
// words, and closes it again with its members kept.
void check_file(const checkpoint::number_record& r, qz_swap_context& swap) {
    u64 held = 0, hash = 0;
    qof_cdi_GFP x;
    {
        opened_file file{swap.device->open_file(static_cast<u64>(r.AL) * 8, r.name)};
        x.alloc_file = x.data_file = file.f;
        x.alloc_offset = static_cast<u64>(r.B);
        x.data_offset = static_cast<u64>(r.T);
        x.exp = r.exp;
        x.L = static_cast<u64>(r.L);
        x.AL = static_cast<u64>(r.AL);
        x.sign = static_cast<u32>(r.sign);
        held = file.f->stored_bytes();
        if (x.L == 0 || x.data_offset + 8 * x.L <= held) hash = checkpoint::number_hash(x, &swap);
    }
    if (x.L != 0 && x.data_offset + 8 * x.L > held) {
        // The fields lie within the file's AL words (check_fields): its
        // storage lost the rest.
        const std::wstring why =
            L"A saved number is cut short - Checkpoint corrupted.\n\nNumber:   " + r.name +
            L"\nHolds:    " + std::to_wstring(held) + L" bytes of the " +
            std::to_wstring(x.data_offset + 8 * x.L) + L" its words reach" +
            folders_of(swap.device);
        qm_fatal_w(why.c_str());
    }
    if (hash != static_cast<u64>(r.hash)) {
        const std::wstring why =
            L"A saved number does not match its hash - Checkpoint corrupted.\n\nNumber:   " +
            r.name + folders_of(swap.device);
        qm_fatal_w(why.c_str());
    }
}

} // namespace

u64 checkpoint::number_hash(const qof_cdi_GFP& x, qz_swap_context* swap) {
    if (x.L == 0) return number_hash_seed;
    if (swap && swap->buffer && swap->buffer_bytes >= 16)
        return qmd_sf_hash_u64(x.data_file, x.data_offset, x.L, number_hash_seed, swap->buffer,
                               swap->buffer_bytes / 8, swap->status);
    std::vector<u64> own(own_buffer_words);
    return qmd_sf_hash_u64(x.data_file, x.data_offset, x.L, number_hash_seed, own.data(),
                           own.size(), nullptr);
}

// The bounds below were found by recording every saved number of swap-mode
// runs of every constant and algorithm (10^6 digits with the least memory
// and with larger caps, 4 x 10^6 digits with the least memory; Catalan by
// Huvent's series and the Euler-Mascheroni constant also at 2 and 8 x 10^6):
//
//   - L and AL: at most 2p + 13 words. The longest saved numbers are the
//     products kept whole (Pi's final product, the Euler-Mascheroni
//     constant's S = Q^2 and D = Q (R + S)) of operands cut to p + 2 words,
//     with a few spare words; every other saved number is cut to p + 2 words
//     or is a block sum of fewer. Bound: 4p + 4096, twice that.
//   - |exp|: at most 69p (Catalan by Huvent's series at 8 x 10^6 digits; the
//     Euler-Mascheroni constant reaches 60p). The largest exponents are
//     those of series sums cut to p + 2 words: their exact values have
//     N (c log2 N + d) bits for N terms, N proportional to p, so they grow
//     as p log2 p (Huvent's series: 60p, 63p, 66p and 69p at 1, 2, 4 and
//     8 x 10^6 digits, 3p more per doubling; |exp| / (p log2 p) <= 3.84 in
//     every run). Bound: 16 p bits(p) + 4096, four times the largest seen
//     and about five times what that growth gives at 2^40 words.
//
// Precisions above 2^40 words (2 x 10^13 digits) get the bounds of 2^40:
// far beyond any run, and they keep every bound below 2^50, so that sums
// and differences of exponents and sizes made from them cannot overflow.
u64 checkpoint::max_saved_words(u64 p) {
    const u64 q = p < bound_precision_cap ? p : bound_precision_cap;
    return 4 * q + 4096;
}

u64 checkpoint::max_saved_exponent(u64 p) {
    const u64 q = p < bound_precision_cap ? p : bound_precision_cap;
    const u64 bits = q == 0 ? 0 : 64 - static_cast<u64>(__builtin_clzll(q));
    return 16 * q * bits + 4096;
}

void checkpoint::verify_saved_numbers(qzg_CPR_stack& S, qz_swap_context& swap, u64 p) {
    const std::vector<number_record> records = records_of(S);
    // Every field is checked before the first file is opened: a size read
    // from the file decides how much the device maps.
    for (const number_record& r : records)
        check_fields(r, p);
    // A number recorded in more than one place is read once.
    std::set<std::wstring> read;
    for (const number_record& r : records)
        if (read.insert(r.name).second) check_file(r, swap);
}

std::set<std::wstring> checkpoint::saved_number_names(const qzg_CPR_stack& S) {
    std::set<std::wstring> names;
    for (const number_record& r : records_of(S))
        names.insert(r.name);
    return names;
}
