// The settings of a swap-mode run in its checkpoint: the "Compute Parameters"
// section written when a run starts, and the settings record rebuilt from it
// when the run resumes.
#include "app/checkpoint_settings.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "app/settings.h"
#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_stack.h"
#include "checkpoint/cpr_text.h"
#include "checkpoint/cpr_verify.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/raid_file.h"
#include "support/swap_folder.h"

namespace {

constexpr wchar_t k_title[] = L"Compute Parameters";
// What the menus accept: the thread prompt, option 12's least block size,
// the output-format prompt.
constexpr i64 k_max_threads = 256;
constexpr i64 k_min_block_size = 262144;
constexpr u64 k_min_compressed_digits = 1048576;
constexpr i64 k_min_digits_per_file = 1000000;

i64 as_i64(u64 v) {
    return static_cast<i64>(v);
}

std::string text_of(i64 v) {
    return std::to_string(v);
}

std::wstring wide(const std::string& text) {
    std::wstring w;
    for (const char c : text)
        w += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return w;
}

// The section's values as the file holds them.
struct stored_values {
    i64 constant_id = 0, param = 0, algorithm = 0, mode = 0, p = 0, dec = 0, hex = 0;
    std::wstring path;
    i64 digits_per_file = 0, tds = 0, minIO = 0;
    i64 ML = 0, memTW = 0, memIO = 0, Osize = 0, Msize = 0, Fsize = 0;
};

// What the figures depend on in the swap configuration block: its total
// buffer, its global minimum I/O size and its layout (group types and path
// counts, in path records that open no marker).
struct swap_block_figures {
    i64 buffer_total = 0;
    i64 min_io_global = 0;
    qm_R03_settings layout;
};

// Reads the "Raid-File 0/3 Settings" block at p, its values checked, without
// touching a folder, and returns the position after its last value.
const wchar_t* scan_swap_block(const wchar_t* p, swap_block_figures& out) {
    checkpoint::raid_block block;
    p = checkpoint::read_raid_block(p, block);
    out.buffer_total = block.buffer_total;
    out.min_io_global = block.min_io;
    for (const checkpoint::raid_block::group& g : block.groups)
        out.layout.groups.emplace_back(g.type).paths.resize(g.paths.size());
    return p;
}

// The inputs of the record: constant, algorithm, digit counts, mode, path,
// output format, threads, minimum I/O size.
void restore_inputs(const stored_values& v, qz_settings& s) {
    checkpoint::require_range("constant_id", v.constant_id, 0, 9);
    if (s.set_constant(static_cast<i32>(v.constant_id), v.param)) {
        const char* accepted = "any";
        if (v.constant_id == 0) accepted = "a number of 2 or more that is not a perfect square";
        if (v.constant_id == 4) accepted = "2 to 4294967295";
        if (v.constant_id == 5) accepted = "2 to 2147483647";
        checkpoint::invalid_value("param", v.param, accepted);
    }
    checkpoint::require_range("algorithm", v.algorithm, 0, i64(s.constant->count) - 1);
    s.set_algorithm(static_cast<i32>(v.algorithm));
    // A checkpoint is written by swap-mode runs only.
    if (v.mode != 1) checkpoint::invalid_value("mode", v.mode, "1 (swap mode)");

    if (s.set_decimal_digits(static_cast<u64>(v.dec)))
        checkpoint::invalid_value("dec", v.dec,
                                  "100 to " + std::to_string(s.constant->get_max_digits()));
    // The hexadecimal count is the one the decimal count gives, 0, or one
    // that gives this decimal count.
    const i64 own_hex = as_i64(s.hex);
    if (v.hex != own_hex) {
        const bool taken = v.hex >= 0 && s.set_hex_digits(static_cast<u64>(v.hex)) == nullptr &&
                           as_i64(s.dec) == v.dec;
        if (!taken)
            checkpoint::invalid_value("hex", v.hex,
                                      "0, " + text_of(own_hex) +
                                          ", or a count whose decimal count is " + text_of(v.dec));
    }
    if (v.p != as_i64(s.p)) checkpoint::invalid_value("p", v.p, text_of(as_i64(s.p)));
    if (const char* why = s.set_mode(1))
        checkpoint::invalid_value("mode", v.mode, std::string("1, refused here: ") + why);

    if (const char* why = app::check_path_text(v.path)) {
        // A "=" or "*" would have cut the section; a control character
        // cannot come from the path prompt.
        const std::wstring t =
            L"Value out of range - Checkpoint corrupted.\n\nKey:       path\nValue:     " + v.path +
            L"\nAccepted:  " + wide(why);
        qm_fatal_w(t.c_str());
    }
    if (s.set_path(v.path)) {
        // The folder may be gone (a drive not mounted) or refuse writes (a
        // read-only mount): say which, in full (the default path is the
        // working folder), and why. The folder is none of the computation's
        // files, which stay sound: once it takes files, the resume goes on.
        const std::wstring t =
            L"Unable to write to path.\n\n" + support::full_path(v.path) + L"\n" +
            wide(support::errno_reason(support::folder_write_error(nullptr, v.path.c_str())));
        qm_fatal_w(t.c_str(), support::stop_cause::system);
    }

    // The output-format prompt: text, one compressed file, or files of at
    // least 10^6 digits and fewer than the digits of either radix.
    const bool compressible =
        s.dec >= k_min_compressed_digits && (s.hex == 0 || s.hex >= k_min_compressed_digits);
    const i64 most_per_file = as_i64(s.hex != 0 ? s.hex - 1 : s.dec - 1);
    const bool format_ok =
        v.digits_per_file == 0 ||
        (compressible &&
         (v.digits_per_file == as_i64(qz_one_compressed_file) ||
          (v.digits_per_file >= k_min_digits_per_file && v.digits_per_file <= most_per_file)));
    if (!format_ok)
        checkpoint::invalid_value("digits_per_file", v.digits_per_file,
                                  compressible
                                      ? "0, -1 (one file) or " + text_of(k_min_digits_per_file) +
                                            " to " + text_of(most_per_file)
                                      : "0 (too few digits to compress)");
    s.set_digits_per_file(static_cast<u64>(v.digits_per_file));

    checkpoint::require_range("tds", v.tds, 1, k_max_threads);
    s.set_threads(static_cast<u64>(v.tds));
    checkpoint::require_range("minIO", v.minIO, k_min_block_size, INT64_MAX);
    s.set_min_io(static_cast<u64>(v.minIO));
}

// The swap configuration's global minimum I/O size and the memory and disk
// figures, built through the settings from the restored inputs.
void restore_figures(const stored_values& v, const swap_block_figures& swap, qz_settings& s) {
    // What option 10 and option 12 leave: the configuration's minimum for
    // minIO; without a usable configuration option 12 leaves minIO itself.
    const u64 by_layout = swap.layout.min_io_bytes(s.minIO);
    const bool usable = swap.layout.is_valid();
    const i64 global = swap.min_io_global;
    if (global != as_i64(by_layout) && (usable || global != v.minIO))
        checkpoint::invalid_value("minIO_global", global,
                                  usable ? text_of(as_i64(by_layout))
                                         : text_of(v.minIO) + " or " + text_of(as_i64(by_layout)));
    s.device.min_io = static_cast<u64>(global);
    s.device.settings.buffer_total = static_cast<u64>(swap.buffer_total);
    s.update_memory();
    if (s.estimate_error)
        checkpoint::invalid_value("dec", v.dec,
                                  std::string("a count whose memory can be estimated (") +
                                      s.estimate_error + ")");

    // The memory cap: at least the run's least memory, below what stops the
    // Custom Compute screen from starting.
    if (s.Msize > u64(INT64_MAX))
        checkpoint::invalid_value("ML", v.ML, "none: these settings need more than 2^63 bytes");
    checkpoint::require_range("ML", v.ML, as_i64(s.Msize), INT64_MAX);
    s.ML = static_cast<u64>(v.ML);
    s.update_memory();
    const std::pair<const char*, const u64*> derived[] = {
        {"memTW", &s.memTW},
        {"memIO", &s.memIO},
        {"Osize", &s.Osize},
        {"Msize", &s.Msize},
    };
    const i64 stored[] = {v.memTW, v.memIO, v.Osize, v.Msize};
    for (std::size_t i = 0; i < std::size(stored); ++i)
        if (stored[i] != as_i64(*derived[i].second))
            checkpoint::invalid_value(derived[i].first, stored[i],
                                      text_of(as_i64(*derived[i].second)));
    // The disk figure is the one for the cap the settings held when they
    // were last figured: the cap itself, or, when it was below the least
    // memory and raised to it, a smaller one, which needs more disk (up to
    // the figure for no cap at all).
    u64 least_disk = s.Fsize, most_disk = s.Fsize;
    if (s.ML == s.Msize) {
        s.ML = 0;
        s.update_memory(); // raises the cap to Msize again
        least_disk = std::min(least_disk, s.Fsize);
        most_disk = std::max(most_disk, s.Fsize);
    }
    if (v.Fsize < as_i64(least_disk) || v.Fsize > as_i64(most_disk))
        checkpoint::invalid_value("Fsize", v.Fsize,
                                  least_disk == most_disk ? text_of(as_i64(least_disk))
                                                          : text_of(as_i64(least_disk)) + " to " +
                                                                text_of(as_i64(most_disk)));
    s.Fsize = static_cast<u64>(v.Fsize);
}

} // namespace

std::wstring app::compute_parameters_text(const qz_settings& s) {
    std::wstring t;
    qzg_CPR_write_header(t, k_title);
    qzg_CPR_write_field_i64(t, L"constant_id       :", s.constant_id);
    qzg_CPR_write_field_i64(t, L"param             :", s.param);
    qzg_CPR_write_field_i64(t, L"algorithm         :", s.algorithm);
    qzg_CPR_write_field_i64(t, L"mode              :", s.mode);
    qzg_CPR_write_field_i64(t, L"p                 :", as_i64(s.p));
    qzg_CPR_write_field_i64(t, L"dec               :", as_i64(s.dec));
    qzg_CPR_write_field_i64(t, L"hex               :", as_i64(s.hex));
    qzg_CPR_write_field(t, L"path              :", s.path);
    qzg_CPR_write_field_i64(t, L"digits_per_file   :", as_i64(s.digits_per_file));
    qzg_CPR_write_field_i64(t, L"tds               :", as_i64(s.tds));
    qzg_CPR_write_field_i64(t, L"minIO             :", as_i64(s.minIO));
    qm_R03_rfd::write_settings_text(t, s.device);
    qzg_CPR_write_field_i64(t, L"ML                :", as_i64(s.ML));
    qzg_CPR_write_field_i64(t, L"memTW             :", as_i64(s.memTW));
    qzg_CPR_write_field_i64(t, L"memIO             :", as_i64(s.memIO));
    qzg_CPR_write_field_i64(t, L"Osize             :", as_i64(s.Osize));
    qzg_CPR_write_field_i64(t, L"Msize             :", as_i64(s.Msize));
    qzg_CPR_write_field_i64(t, L"Fsize             :", as_i64(s.Fsize));
    const std::string& id = s.device.settings.identity;
    qzg_CPR_write_field(t, support::identity_key, std::wstring(id.begin(), id.end()));
    return t;
}

void app::restore_settings_text(const wchar_t* section, qz_settings& s,
                                const std::set<std::wstring>& names) {
    const wchar_t* p = qzg_CPR_skip_to_section(section);
    if (!p) qm_fatal("Invalid Checkpoint");
    // By position, never by key, as the section was written; every value is
    // read before any is used.
    stored_values v;
    p = qzg_CPR_parse_int(p, &v.constant_id);
    p = qzg_CPR_parse_int(p, &v.param);
    p = qzg_CPR_parse_int(p, &v.algorithm);
    p = qzg_CPR_parse_int(p, &v.mode);
    p = qzg_CPR_parse_int(p, &v.p);
    p = qzg_CPR_parse_int(p, &v.dec);
    p = qzg_CPR_parse_int(p, &v.hex);
    p = qzg_CPR_parse_string(p, v.path);
    if (!p) qm_fatal("Unexpected end of string.");
    p = qzg_CPR_parse_int(p, &v.digits_per_file);
    p = qzg_CPR_parse_int(p, &v.tds);
    p = qzg_CPR_parse_int(p, &v.minIO);
    const wchar_t* const swap_block = p;
    swap_block_figures swap;
    p = scan_swap_block(p, swap);
    p = checkpoint::skip_line(p); // the swap block's closing empty line
    i64* const figures[] = {&v.ML, &v.memTW, &v.memIO, &v.Osize, &v.Msize, &v.Fsize};
    for (i64* f : figures)
        p = qzg_CPR_parse_int(p, f);
    std::wstring identity;
    p = qzg_CPR_parse_string(p, identity);
    if (!p) qm_fatal("Unexpected end of string.");
    // The swap folders are proven this computation's by it: a value that
    // could not come from a run would prove nothing.
    const std::string id(identity.begin(), identity.end());
    if (!support::is_run_identity(id) || std::wstring(id.begin(), id.end()) != identity)
        checkpoint::invalid_text("identity", identity, "32 lowercase hexadecimal digits");

    // The record is built again through the setters, in the order the menus
    // leave their effects, and each stored value must be what they give.
    // All of it comes before the swap configuration is restored, which opens
    // (and may re-create) the swap folders' markers.
    restore_inputs(v, s);
    restore_figures(v, swap, s);
    qzg_CPR_restore_raid_settings(swap_block, s.device, id, names);
}
void qzr_write_compute_parameters(const qz_settings& settings, qzg_CPR_stack& stack) {
    qzg_CPR_push_text_frame(stack, app::compute_parameters_text(settings));
    stack.depth++;
}

void qzg_CPR_restore_settings(qz_settings& settings, qzg_CPR_stack& stack) {
    if (stack.depth >= stack.frames.size()) qm_fatal("Invalid Checkpoint");
    app::restore_settings_text(stack.frames[stack.depth]->text.c_str(), settings,
                               checkpoint::saved_number_names(stack));
    stack.depth++;
}
