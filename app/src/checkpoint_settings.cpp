// The settings of a swap-mode run in its checkpoint: the "Compute Parameters"
// section written when a run starts, and the settings record rebuilt from it
// when the run resumes.
#include "app/checkpoint_settings.h"

#include "app/settings.h"
#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_stack.h"
#include "checkpoint/cpr_text.h"
#include "support/fatal.h"

namespace {

constexpr wchar_t k_title[] = L"Compute Parameters";

i64 as_i64(u64 v) {
    return static_cast<i64>(v);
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
    return t;
}

void app::restore_settings_text(const wchar_t* section, qz_settings& s) {
    const wchar_t* p = qzg_CPR_skip_to_section(section);
    if (!p) qm_fatal("Invalid Checkpoint");
    i64 v = 0, id = 0;
    // By position, never by key, as the section was written.
    p = qzg_CPR_parse_int(p, &id);
    p = qzg_CPR_parse_int(p, &s.param);
    p = qzg_CPR_parse_int(p, &v);
    s.algorithm = static_cast<i32>(v);
    p = qzg_CPR_parse_int(p, &v);
    s.mode = static_cast<i32>(v);
    p = qzg_CPR_parse_int(p, &v);
    s.p = static_cast<u64>(v);
    p = qzg_CPR_parse_int(p, &v);
    s.dec = static_cast<u64>(v);
    p = qzg_CPR_parse_int(p, &v);
    s.hex = static_cast<u64>(v);
    std::wstring path;
    p = qzg_CPR_parse_string(p, path);
    if (!p) qm_fatal("Unexpected end of string.");
    if (const char* why = s.set_path(path)) qm_fatal(why);
    p = qzg_CPR_parse_int(p, &v);
    s.digits_per_file = static_cast<u64>(v);
    p = qzg_CPR_parse_int(p, &v);
    s.tds = static_cast<u64>(v);
    p = qzg_CPR_parse_int(p, &v);
    s.minIO = static_cast<u64>(v);
    p = qzg_CPR_restore_raid_settings(p, s.device);
    p = checkpoint::skip_line(p); // the swap block's closing empty line
    u64* const figures[] = {&s.ML, &s.memTW, &s.memIO, &s.Osize, &s.Msize, &s.Fsize};
    for (u64* f : figures) {
        p = qzg_CPR_parse_int(p, &v);
        *f = static_cast<u64>(v);
    }
    // The constant object is not stored: it is made again from its ID and
    // parameter, which also recomputes the derived figures.
    if (const char* why = s.set_constant(static_cast<i32>(id), s.param)) qm_fatal(why);
}
void qzr_write_compute_parameters(const qz_settings& settings, qzg_CPR_stack& stack) {
    qzg_CPR_push_text_frame(stack, app::compute_parameters_text(settings));
    stack.depth++;
}

void qzg_CPR_restore_settings(qz_settings& settings, qzg_CPR_stack& stack) {
    if (stack.depth >= stack.frames.size()) qm_fatal("Invalid Checkpoint");
    app::restore_settings_text(stack.frames[stack.depth]->text.c_str(), settings);
    stack.depth++;
}
