// Runs one checkpoint scenario named by argv[1] in a real process (its
// working directory holds the files), so that the fatal stops of the text
// reader, the writer's backstop, the loader and the frames are tested with
// their texts and exit status. Prints "returned normally" when the scenario
// did not stop.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_text.h"
#include "checkpoint/internal/stop_hook.h"
#include "halves.h"
#include "support/internal/raid_member_file.h"
#include "support/file.h"
#include "support/raid_file.h"

namespace {

i64 g_i;
std::wstring g_s;

// A group of two folders "a" and "b" in the working directory whose markers
// are then swapped, read back from the checkpoint block.
void restore_swapped_markers() {
    qm_make_dir(L"a");
    qm_make_dir(L"b");
    qm_R03_rfd d;
    d.settings.add_group(raid::type_raid0);
    d.settings.add_path(0, L"a");
    d.settings.add_path(0, L"b");
    d.settings.compute_block_sizes();
    d.settings.compute_buffers();
    std::wstring text;
    qm_R03_rfd::write_settings_text(text, d);
    for (const char* m : {"a/qzr_SwapPathID.txt", "b/qzr_SwapPathID.txt"}) {
        FILE* f = std::fopen(m, "wb");
        std::fputs(m[0] == 'a' ? "00\t1" : "00\t0", f);
        std::fclose(f);
    }
    qm_R03_rfd back;
    qzg_CPR_restore_raid_settings(text.c_str(), back);
}

// A run of the two-halves function stopped after commit k: its checkpoint
// file and number files are left in the working directory and the device.
void stopped_run(qm_mem_sfd& dev, u64 k) {
    static u64 left;
    left = k;
    struct stop {};
    checkpoint::set_stop_hook([](checkpoint::stop_point where) {
        if (where == checkpoint::stop_point::committed && --left == 0) throw stop{};
    });
    halves_rig::run_state r(&dev);
    qzg_CPR_stack S(false);
    halves_rig::start(S, r);
    qof_cdi_GFP_RAII P, Q, R;
    qof_cdi_GFP_RAII* x[3] = {&P, &Q, &R};
    try {
        halves_rig::halves(S, &dev, x, 0, 12, 0);
    } catch (const stop&) {
    }
    checkpoint::set_stop_hook(nullptr);
}

// The file of a stopped run, loaded and resumed with `edit` applied to its
// text first (the hash made anew: a deliberate edit).
void resume_edited(void (*edit)(std::wstring&), i32 depth) {
    qm_mem_sfd dev;
    stopped_run(dev, 3);
    std::wstring text = checkpoint::read_text_file();
    text.erase(text.find(L"\r\n** End Stack Frames **"));
    edit(text);
    checkpoint::write_text_file(checkpoint::sealed_text(std::move(text)));
    halves_rig::run_state r(&dev);
    qzg_CPR_stack S(true);
    halves_rig::resume(S, r);
    // The frames of [0, 12) at step 0 and of [0, 6) at step 1 with its left
    // half's records.
    u64 step;
    qzg_CPR_frame::enter(S, L"halves()", &step, depth);
    qzg_CPR_frame* F = qzg_CPR_frame::enter(S, L"halves()", &step, 0);
    F->process_GFP_loading(&dev);
}

void foreign_name(std::wstring& t) {
    const u64 at = t.find(L"qzr_checkpoint");
    t.replace(at, t.find(L'\r', at) - at, L"../qzr_checkpoint1_1_P0.qsf");
    const u64 file = t.find(L"    file:\t") + 10;
    t.replace(file, t.find(L'\r', file) - file, L"../qzr_checkpoint1_1_P0.qsf");
}

void no_edit(std::wstring&) {}

// A commit on a RAID 0 of folders "a" and "b" whose file systems fail to
// sync, after a first commit that went through.
void commit_with_failing_sync() {
    qm_make_dir(L"a");
    qm_make_dir(L"b");
    qm_R03_rfd d;
    d.settings.quick_raid0({L"a", L"b"});
    d.allocate_buffers(nullptr);
    qzg_CPR_stack S(false);
    S.device = &d;
    qzg_CPR_commit(S);
    qzg_CPR_push_text_frame(S, halves_rig::parameters_text());
    raid::set_fault_hook([](raid::member_op op, const std::string&, u64, u64) {
        return op == raid::member_op::sync ? 5 : 0;
    });
    qzg_CPR_commit(S);
}

const struct {
    const char* name;
    std::function<void()> run;
} scenarios[] = {
    {"parse_plus", [] { qzg_CPR_parse_int(L"k:\t+5\r\n", &g_i); }},
    {"parse_blank", [] { qzg_CPR_parse_int(L"k:\t 5\r\n", &g_i); }},
    {"parse_no_tab", [] { qzg_CPR_parse_int(L"k: 5\r\nnext:\t1\r\n", &g_i); }},
    {"parse_no_lf", [] { qzg_CPR_parse_int(L"k:\t5", &g_i); }},
    {"string_no_lf", [] { qzg_CPR_parse_string(L"k:\tabc", g_s); }},
    {"skip_short", [] { qzg_CPR_skip_to_section(L"\r\n=====\r\n==> t\r\n"); }},
    {"cut_unended", [] { qzg_CPR_cut_section(L"\r\n===\r\n==> t\r\n\r\nk:\t1\r\n", g_s); }},
    {"write_value_equals", [] { qzg_CPR_write_field(g_s, L"path:", L"/a=b"); }},
    {"write_value_star", [] { qzg_CPR_write_field(g_s, L"path:", L"/a*b"); }},
    {"write_value_lf", [] { qzg_CPR_write_field(g_s, L"path:", L"/a\nb"); }},
    {"write_title_equals", [] { qzg_CPR_write_header(g_s, L"f(a=b)"); }},
    {"raid_wrong_path", restore_swapped_markers},
    {"enter_other_depth", [] { resume_edited(no_edit, 1); }},
    {"load_foreign_name", [] { resume_edited(foreign_name, 0); }},
    {"section_with_equals",
     [] {
         qzg_CPR_stack S(false);
         qzg_CPR_push_text_frame(S, halves_rig::parameters_text() + L"a\t=\r\n");
     }},
    {"load", [] { qzg_CPR_stack S(true); }},
    {"commit_sync_fails", commit_with_failing_sync},
    {"runtime_missing",
     [] {
         qzg_CPR_stack S(false);
         qzg_CPR_load_runtime_sections(S);
     }},
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    for (const auto& s : scenarios)
        if (std::strcmp(s.name, argv[1]) == 0) {
            s.run();
            std::printf("returned normally\n");
            return 0;
        }
    std::printf("unknown scenario %s\n", argv[1]);
    return 2;
}
