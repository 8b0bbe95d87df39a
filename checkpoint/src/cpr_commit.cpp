// The commit of a checkpoint with its run-time sections, and their restore
// on a resume.
#include <cstring>
#include <string>

#include "checkpoint/cpr_commit.h"
#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_stack.h"
#include "checkpoint/cpr_text.h"
#include "checkpoint/stop_hook.h"
#include "support/clock.h"
#include "support/event_log.h"
#include "support/fatal.h"
#include "support/raid_file.h"
#include "support/strings.h"
#include "support/swap_file.h"

namespace {

constexpr wchar_t runtime_title[] = L"Run-Time Parameters";
constexpr wchar_t event_log_title[] = L"Event Log";
constexpr char resumed_event[] = "--- Resuming From Checkpoint ---";
// Far above any run's count of commits.
constexpr i64 max_checkpoint_id = i64(1) << 62;
// Far above any run's computation time (some 31,700 years), in seconds.
constexpr double max_bench_seconds = 1e12;
const std::wstring no_groups_line = L"    files          :\t0\r\n";

i64 bits_of(double x) {
    i64 b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
double double_of(i64 b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// A benchmark total as the file holds it (a double's bit pattern), held to
// a finite time from 0 to max_bench_seconds: a NaN, an infinity or a
// negative time would reach the report and its signature as they are.
double bench_seconds(const char* key, i64 bits) {
    const double x = double_of(bits);
    if (!(x >= 0 && x <= max_bench_seconds))
        checkpoint::invalid_value(key, bits,
                                  "the bit pattern of a time from 0 to 1e12 seconds (0 to " +
                                      std::to_string(bits_of(max_bench_seconds)) + ")");
    return x;
}

// The swap configuration block of "Compute Parameters" as the device has it
// now. A drive flagged failed during the run, or a lost one taken back by a
// resume, is skipped by every write from then on: a checkpoint that names
// numbers written since must say so, or its resume would read that drive's
// members as data (a parity mismatch that nothing recovers). A block
// without groups (the default path, which the driver sets up again on a
// resume, a RAID 0 of one path) stays as it was written.
void refresh_swap_block(qzg_CPR_stack& S) {
    const auto* raid = dynamic_cast<const qm_R03_rfd*>(S.device);
    if (!raid || raid->settings.groups.empty() || S.frames.size() < 2) return;
    std::wstring& text = S.frames[1]->text;
    const std::wstring title = L"\r\nRaid-File 0/3 Settings\r\n";
    const std::size_t at = text.find(title);
    if (at == std::wstring::npos) return;
    const std::size_t from = at + 2;
    // No groups: the first line after the title is the count, 0.
    if (text.compare(at + title.size(), no_groups_line.size(), no_groups_line) == 0) return;
    // The block ends with an empty line; paths hold no line breaks.
    const std::size_t end = text.find(L"\r\n\r\n", from);
    if (end == std::wstring::npos) return;
    std::wstring block;
    qm_R03_rfd::write_settings_text(block, *raid);
    text.replace(from, end + 4 - from, block);
}

// Pops the run-time frames of a commit also when the write is left through
// an exception (a stop requested by a test).
struct runtime_frames {
    qzg_CPR_stack& stack;
    ~runtime_frames() {
        qzg_CPR_pop_frame(stack);
        qzg_CPR_pop_frame(stack);
    }
};

} // namespace

void qzg_CPR_push_runtime_sections(qzg_CPR_stack& S) {
    std::wstring t;
    qzg_CPR_write_header(t, runtime_title);
    qzg_CPR_write_field(t, L"m_time_start      :", S.start ? *S.start : std::wstring());
    qzg_CPR_write_field_i64(t, L"m_bench_wall_time :",
                            bits_of(S.stopwatch ? S.stopwatch->wall_total : 0.0));
    qzg_CPR_write_field_i64(t, L"m_bench_cpu_time  :",
                            bits_of(S.stopwatch ? S.stopwatch->cpu_total : 0.0));
    qzg_CPR_write_field_i64(t, L"Peak Disk Logical :",
                            static_cast<i64>(S.device ? qm_sfd_get_peak_disk_usage(S.device) : 0));
    qzg_CPR_write_field_i64(t, L"checkpoint_id     :", S.checkpoint_id);
    std::wstring e;
    qzg_CPR_write_header(e, event_log_title);
    if (S.log) {
        // Events may name a product ("8 * ArcSinlemn( 1 / 2 )") or hold an
        // "=", which in the file would end the section or mark its end: the
        // kept copy has "x" and "-" in their place.
        std::string text = S.log->text;
        for (char& c : text)
            c = c == '*' ? 'x' : c == '=' ? '-' : c;
        e += qmb_STR_a_to_w_direct(text);
    }
    // Both texts are made before either is pushed: a refused one leaves the
    // stack as it was.
    qzg_CPR_push_text_frame(S, std::move(t));
    qzg_CPR_push_text_frame(S, std::move(e));
}

void qzg_CPR_write_file(qzg_CPR_stack& S) {
    refresh_swap_block(S);
    std::wstring text;
    std::map<std::wstring, std::shared_ptr<qof_cdi_GFP_RAII>> pool;
    for (const auto& f : S.frames) {
        text += f->text;
        for (const auto& x : f->saved)
            pool[x->name] = x;
    }
    // The numbers the file names reach the disk before it does.
    checkpoint::run_stop_hook(checkpoint::stop_point::syncing);
    if (const i32 e = S.device ? S.device->sync_kept() : 0)
        checkpoint::unwritable(e, S.device->sync_failed_folder);
    checkpoint::run_stop_hook(checkpoint::stop_point::new_file);
    checkpoint::write_text_file(checkpoint::sealed_text(std::move(text)), S.committing);
    checkpoint::run_stop_hook(checkpoint::stop_point::in_place);
    if (S.committed) S.committed();
    // The file in place is this run's own: a resume's note is done with.
    support::clear_stop_note();
    // Numbers only the old pool held go with it now that no file names them.
    S.pool.swap(pool);
}

void qzg_CPR_commit(qzg_CPR_stack& S) {
    if (Stopwatch* w = S.stopwatch; w && w->running) {
        const qm_time_stamp now = qm_now();
        const double cpu = qm_cpu_seconds();
        w->wall_total += qm_seconds_between(now, w->wall_start);
        w->cpu_total += cpu - w->cpu_start;
        w->wall_start = now;
        w->cpu_start = cpu;
    }
    qzg_CPR_push_runtime_sections(S);
    {
        runtime_frames pushed{S};
        qzg_CPR_write_file(S);
    }
    checkpoint::run_stop_hook(checkpoint::stop_point::committed);
}

void qzg_CPR_load_runtime_sections(qzg_CPR_stack& S) {
    const u64 n = S.frames.size();
    if (n < 2) qm_fatal("Invalid Checkpoint");
    const wchar_t* p = qzg_CPR_skip_to_section(S.frames[n - 2]->text.c_str());
    if (!p) qm_fatal("Invalid Checkpoint");
    std::wstring start;
    p = qzg_CPR_parse_string(p, start);
    if (!p) qm_fatal("Invalid Checkpoint");
    i64 wall = 0, cpu = 0, peak = 0, id = 0;
    p = qzg_CPR_parse_int(p, &wall);
    p = qzg_CPR_parse_int(p, &cpu);
    p = qzg_CPR_parse_int(p, &peak);
    qzg_CPR_parse_int(p, &id);
    const double wall_seconds = bench_seconds("m_bench_wall_time", wall);
    const double cpu_seconds = bench_seconds("m_bench_cpu_time", cpu);
    if (S.start) *S.start = start;
    if (S.stopwatch) {
        S.stopwatch->wall_total = wall_seconds;
        S.stopwatch->cpu_total = cpu_seconds;
    }
    if (S.device) qm_sfd_note_disk_usage(S.device, static_cast<u64>(peak));
    // Every commit adds 1 and the saved numbers' names carry it: a negative
    // one would make names this program refuses, one near 2^63 overflow.
    checkpoint::require_range("checkpoint_id", id, 0, max_checkpoint_id);
    S.checkpoint_id = id;

    const wchar_t* body = qzg_CPR_skip_to_section(S.frames[n - 1]->text.c_str());
    if (S.log) {
        if (body) S.log->append_raw(qmb_STR_w_to_a_direct(body).c_str());
        qz_EventLog::append(S.log, resumed_event);
    }
    qzg_CPR_pop_frame(S);
    qzg_CPR_pop_frame(S);
}
