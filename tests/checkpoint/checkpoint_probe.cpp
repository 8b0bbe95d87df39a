// Runs one checkpoint scenario named by argv[1] in a real process (its
// working directory holds the files), so that the fatal stops of the text
// reader, the writer's backstop, the loader and the frames are tested with
// their texts and exit status. Prints "returned normally" when the scenario
// did not stop.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_text.h"
#include "checkpoint/cpr_verify.h"
#include "checkpoint/stop_hook.h"
#include "halves.h"
#include "support/internal/raid_member_file.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/raid_file.h"

namespace {

i64 g_i;
std::wstring g_s;
int g_argc = 0;
char** g_argv = nullptr;

// The scenario's own arguments (argv[2], ...); empty when missing.
std::string arg(int i) {
    return i + 1 < g_argc ? g_argv[i + 1] : "";
}

std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// The identity of the stopped runs below: their markers name it, and their
// restores are this computation's.
const std::string k_identity = "0123456789abcdef0123456789abcdef";

// A group of two folders "a" and "b" in the working directory whose markers
// are then swapped, read back from the checkpoint block.
void restore_swapped_markers() {
    qm_make_dir(L"a");
    qm_make_dir(L"b");
    qm_R03_rfd d;
    d.settings.identity = k_identity;
    d.settings.add_group(raid::type_raid0);
    d.settings.add_path(0, L"a");
    d.settings.add_path(0, L"b");
    d.settings.compute_block_sizes();
    d.settings.compute_buffers();
    std::wstring text;
    qm_R03_rfd::write_settings_text(text, d);
    for (const char* m : {"a/qzr_SwapPathID.txt", "b/qzr_SwapPathID.txt"}) {
        FILE* f = std::fopen(m, "wb");
        std::fputs((std::string(m[0] == 'a' ? "00\t1\t" : "00\t0\t") + k_identity).c_str(), f);
        std::fclose(f);
    }
    // The run stops: its checkpoint keeps the markers, its locks go.
    std::fclose(std::fopen("Arvonel Checkpoint File.txt", "wb"));
    d.reset();
    qm_R03_rfd back;
    qzg_CPR_restore_raid_settings(text.c_str(), back, k_identity, {});
}

// A configuration over folders of the working directory ("" is the working
// directory itself), as a stopped run leaves it: the block its checkpoint
// carries, the markers in place (kept by the checkpoint file) and held by
// nobody. `flagged` names a path of a RAID 3 group flagged failed.
struct probe_group {
    u32 type;
    std::vector<const wchar_t*> paths;
};

std::wstring stopped_block(const std::vector<probe_group>& groups,
                           const wchar_t* flagged = nullptr) {
    qm_R03_rfd d;
    d.settings.identity = k_identity;
    for (const probe_group& g : groups) {
        d.settings.add_group(g.type);
        for (const wchar_t* path : g.paths) {
            if (*path) qm_make_dir(path);
            if (const char* e = d.settings.add_path(d.settings.groups.size() - 1, path)) {
                std::printf("configuration refused: %s\n", e);
                std::exit(2);
            }
        }
    }
    d.settings.compute_block_sizes();
    d.settings.compute_buffers();
    for (qm_R03_group& g : d.settings.groups)
        for (qm_R03_path& p : g.paths)
            if (flagged && p.path == flagged) {
                p.status = -1;
                g.failed = 1;
            }
    std::wstring text;
    qm_R03_rfd::write_settings_text(text, d);
    std::fclose(std::fopen("Arvonel Checkpoint File.txt", "wb"));
    d.reset();
    return text;
}

void remove_marker(const char* folder) {
    std::remove((std::string(folder) + (*folder ? "/" : "") + "qzr_SwapPathID.txt").c_str());
}

void restore_block(const std::wstring& text) {
    qm_R03_rfd back;
    qzg_CPR_restore_raid_settings(text.c_str(), back, k_identity, {});
}

// Paths lost (their markers gone) in ways no group survives.
void lost_in_raid0() {
    const std::wstring t = stopped_block({{raid::type_raid0, {L"a", L"b"}}});
    remove_marker("b");
    restore_block(t);
}
void lost_two_of_raid3() {
    const std::wstring t = stopped_block({{raid::type_raid3, {L"a", L"b", L"c"}}});
    remove_marker("a");
    remove_marker("c");
    restore_block(t);
}
void lost_beside_a_failed_drive() {
    const std::wstring t = stopped_block({{raid::type_raid3, {L"a", L"b", L"c"}}}, L"b");
    remove_marker("c");
    restore_block(t);
}
void lost_with_its_folder() {
    const std::wstring t = stopped_block({{raid::type_raid3, {L"a", L"b", L"c"}}});
    std::filesystem::remove_all("c");
    restore_block(t);
}
void lost_default_path() {
    const std::wstring t = stopped_block({{raid::type_raid0, {L"a", L""}}});
    remove_marker("");
    restore_block(t);
}

// Paths the user can mend: a folder missing (its drive not mounted), a
// marker the system keeps from the program (EACCES through the open hook,
// or EIO through the read hook once it is open, which also deny where the
// probe runs as root).
int deny_marker_of_b(const char* path) {
    return std::strcmp(path, "b/qzr_SwapPathID.txt") == 0 ? EACCES : 0;
}
int fail_read_of_b(const char* path) {
    return std::strcmp(path, "b/qzr_SwapPathID.txt") == 0 ? EIO : 0;
}
void missing_in_raid0() {
    const std::wstring t = stopped_block({{raid::type_raid0, {L"a", L"b"}}});
    std::filesystem::remove_all("b");
    restore_block(t);
}
void missing_beside_a_lost_path() {
    const std::wstring t = stopped_block({{raid::type_raid3, {L"a", L"b", L"c"}}});
    remove_marker("a");
    std::filesystem::remove_all("c");
    restore_block(t);
}
void unreadable_in_raid0() {
    const std::wstring t = stopped_block({{raid::type_raid0, {L"a", L"b"}}});
    support::set_open_hook(deny_marker_of_b);
    restore_block(t);
}
void unreadable_at_read_in_raid0() {
    const std::wstring t = stopped_block({{raid::type_raid0, {L"a", L"b"}}});
    support::set_read_hook(fail_read_of_b);
    restore_block(t);
}
void unreadable_beside_a_failed_drive() {
    const std::wstring t = stopped_block({{raid::type_raid3, {L"a", L"b", L"c"}}}, L"c");
    support::set_open_hook(deny_marker_of_b);
    restore_block(t);
}
void unreadable_beside_a_lost_path() {
    const std::wstring t = stopped_block({{raid::type_raid3, {L"a", L"b", L"c"}}});
    remove_marker("c");
    support::set_open_hook(deny_marker_of_b);
    restore_block(t);
}

// A folder a live configuration of this process holds, as another program
// would hold it.
void restore_in_use() {
    qm_make_dir(L"a");
    qm_R03_rfd d;
    d.settings.identity = k_identity;
    d.settings.quick_raid0({L"a"});
    std::wstring text;
    qm_R03_rfd::write_settings_text(text, d);
    restore_block(text);
}

// The block of a RAID 0 group of a and b and a RAID 3 group of c, d and e,
// its markers gone, with the nth line of a key given another value: every
// value is checked before any folder is looked at.
struct block_edit {
    const char* name;
    const wchar_t* key;
    int nth;
    const wchar_t* value;
};
const block_edit block_edits[] = {
    {"groups_65", L"    files          :", 0, L"65"},
    {"groups_negative", L"    files          :", 0, L"-1"},
    {"type_2", L"        type       :", 1, L"2"},
    {"paths_0", L"        files      :", 0, L"0"},
    {"paths_9", L"        files      :", 0, L"9"},
    {"raid3_of_one_path", L"        files      :", 1, L"1"},
    {"failed_in_raid0", L"        failed     :", 0, L"1"},
    {"failed_2", L"        failed     :", 1, L"2"},
    {"failed_without_a_flagged_path", L"        failed     :", 1, L"1"},
    {"flagged_path_not_counted", L"        Status     :", 3, L"-1"},
    {"status_below_minus_1", L"        Status     :", 0, L"-2"},
    {"status_past_32_bits", L"        Status     :", 0, L"4294967296"},
    {"block_0", L"        block      :", 0, L"0"},
    {"block_other", L"        block      :", 1, L"4096"},
    {"buffer_L_0", L"        buffer_L   :", 1, L"0"},
    {"buffer_per_file", L"    buffer_per_file:", 0, L"0"},
    {"buffer_total", L"    buffer_total   :", 0, L"1"},
    {"path_tab", L"        Path       :", 0, L"a\tb"},
    {"path_escape", L"        Path       :", 4, L"e\x1b"},
    {"path_twice", L"        Path       :", 1, L"a"},
    {"path_twice_spelled", L"        Path       :", 3, L"./c"},
};

void restore_edited_block(const block_edit& e) {
    std::wstring t =
        stopped_block({{raid::type_raid0, {L"a", L"b"}}, {raid::type_raid3, {L"c", L"d", L"e"}}});
    for (const char* f : {"a", "b", "c", "d", "e"})
        remove_marker(f);
    u64 at = 0;
    for (int i = 0; i <= e.nth; ++i)
        at = t.find(e.key, i == 0 ? 0 : at + 1);
    const u64 value = t.find(L'\t', at) + 1;
    t.replace(value, t.find(L'\r', value) - value, e.value);
    restore_block(t);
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

// The checkpoint file with `edit` applied to its text and sealed again (a
// deliberate edit: its hash is made anew).
void edit_checkpoint(const std::function<void(std::wstring&)>& edit) {
    std::wstring text = checkpoint::read_text_file();
    text.erase(text.find(L"\r\n** End Stack Frames **"));
    edit(text);
    checkpoint::write_text_file(checkpoint::sealed_text(std::move(text)));
}

// Replaces the first `from` of the text, or ends the probe when it is missing.
void replace_first(std::wstring& t, const std::wstring& from, const std::wstring& to) {
    const u64 at = t.find(from);
    if (at == std::wstring::npos) {
        std::printf("edit target missing\n");
        std::exit(2);
    }
    t.replace(at, from.size(), to);
}

// The two-halves run stopped after its third commit, its text edited
// (argv[2] replaced by argv[3], first occurrence), resumed and run to the
// end: the frames of [0, 12) at step 0 and of [0, 6) at step 1 are entered
// through their frame scopes.
void resume_halves_edited() {
    qm_mem_sfd dev;
    stopped_run(dev, 3);
    edit_checkpoint([](std::wstring& t) {
        if (arg(1) != "swap") return replace_first(t, wide(arg(1)), wide(arg(2)));
        // "swap a b": every a becomes b and every b a (two records trade roles).
        const std::wstring a = wide(arg(2)), b = wide(arg(3));
        std::wstring out;
        for (u64 i = 0; i < t.size();) {
            if (t.compare(i, a.size(), a) == 0) {
                out += b;
                i += a.size();
            } else if (t.compare(i, b.size(), b) == 0) {
                out += a;
                i += b.size();
            } else {
                out += t[i++];
            }
        }
        t = out;
    });
    halves_rig::run_state r(&dev);
    qzg_CPR_stack S(true);
    halves_rig::resume(S, r);
    qof_cdi_GFP_RAII P, Q, R;
    qof_cdi_GFP_RAII* x[3] = {&P, &Q, &R};
    halves_rig::halves(S, &dev, x, 0, 12, 0);
    qzg_CPR_delete_file(S);
}

// A resumable function with an integer record of its own: "PSR:" k, which
// it can only have written within [2, 5], recorded at its step 1.
i64 with_row(qzg_CPR_stack& S, i64 k) {
    checkpoint::frame_scope F(S, L"with_row()", 0, 1);
    F.begin_step(1);
    F.record(L"PSR:", &k, 2, 5);
    F.commit();
    return k;
}

// with_row stopped after its commit at k = 4, "PSR:" TAB 4 edited to
// argv[2], resumed.
void resume_row_edited() {
    qm_mem_sfd dev;
    {
        static bool stopped;
        stopped = false;
        checkpoint::set_stop_hook([](checkpoint::stop_point where) {
            if (where == checkpoint::stop_point::committed && !stopped) {
                stopped = true;
                throw 0;
            }
        });
        halves_rig::run_state r(&dev);
        qzg_CPR_stack S(false);
        halves_rig::start(S, r);
        try {
            with_row(S, 4);
        } catch (int) {
        }
        checkpoint::set_stop_hook(nullptr);
    }
    edit_checkpoint(
        [](std::wstring& t) { replace_first(t, L"PSR:\t4", L"PSR:\t" + wide(arg(1))); });
    halves_rig::run_state r(&dev);
    qzg_CPR_stack S(true);
    halves_rig::resume(S, r);
    std::printf("row %ld\n", static_cast<long>(with_row(S, 0)));
    qzg_CPR_delete_file(S);
}

// ---------------------------------------------------------------------------
// Saved numbers checked when a run resumes.

// A number that spans both folders of a RAID 0 of two (blocks of 256 KiB),
// and the precision its run is taken to have.
constexpr u64 big_words = 40000;
constexpr u64 big_precision = 40000;
constexpr char big_name[] = "qzr_checkpoint1_0_X.qsf";

u64 big_word(u64 i) {
    return i * 0x9E3779B97F4A7C15ull + 1;
}

// The swap device of a scenario: in memory, or a RAID 0 of the folders "a"
// and "b" in the working directory.
struct scenario_device {
    qm_mem_sfd mem;
    std::unique_ptr<qm_R03_rfd> raid;
    qm_SFP_sfd* dev = &mem;

    explicit scenario_device(const std::string& kind) {
        if (kind != "raid") return;
        qm_make_dir(L"a");
        qm_make_dir(L"b");
        raid = std::make_unique<qm_R03_rfd>();
        raid->settings.quick_raid0({L"a", L"b"});
        raid->allocate_buffers(nullptr);
        dev = raid.get();
    }
    // Byte `pos` of the saved number's file: the member file holding it and
    // the offset there.
    std::pair<std::string, u64> member_byte(u64 pos) const {
        if (!raid) return {"", pos};
        const u64 block = raid->settings.groups[0].block;
        const u64 row = pos / (2 * block), in_row = pos % (2 * block);
        return {std::string(in_row < block ? "a/" : "b/") + big_name, row * block + in_row % block};
    }
    // Overwrites n bytes of the saved number's file from byte pos: in the
    // member files themselves on the RAID, through the device in memory.
    void damage(u64 pos, u64 n) {
        const std::vector<u8> junk(n, 0xEE);
        if (!raid) {
            qm_SFP_sf* f = mem.open_file(8 * big_words, wide(big_name));
            f->write(pos, n, n, 1, junk.data());
            f->set_delete_on_close(false);
            delete f;
            return;
        }
        for (u64 k = 0; k < n; ++k) {
            const auto [path, at] = member_byte(pos + k);
            const int fd = ::open(path.c_str(), O_WRONLY);
            if (fd < 0 || ::pwrite(fd, &junk[k], 1, static_cast<off_t>(at)) != 1) std::exit(3);
            ::close(fd);
        }
    }
};

// The function of the check's scenarios: step 0 makes the number (words
// big_word(i)), the boundary into step 1 keeps it as "X" and commits, step 1
// reads its words.
std::vector<u64> keep_one(qzg_CPR_stack& S, qm_SFP_sfd* dev) {
    checkpoint::frame_scope F(S, L"keep_one()", 0, 1);
    qof_cdi_GFP_RAII x;
    if (F.step() == 0) {
        std::vector<u64> w(big_words);
        for (u64 i = 0; i < big_words; ++i)
            w[i] = big_word(i);
        halves_rig::make_number(dev, x, w);
    }
    F.begin_step(1);
    const qof_cdi_GFP_RAII* kept = F.keep(L"X", 0, x);
    F.commit();
    return halves_rig::words_of(*kept);
}

// One edit of a stopped run's files (argv[3] is a list of them, separated
// by ";"): "k=v" sets field k of the record ("file" both its name lines),
// "bytes@pos+n" overwrites n bytes of the number's file from byte pos,
// "cut@member+n" cuts the member file "a" or "b" to n bytes.
void apply_edit(scenario_device& d, const std::string& e) {
    if (e.empty() || e == "none") return;
    if (e.rfind("bytes@", 0) == 0) {
        const u64 plus = e.find('+');
        d.damage(std::stoull(e.substr(6, plus - 6)), std::stoull(e.substr(plus + 1)));
        return;
    }
    if (e.rfind("cut@", 0) == 0) {
        const std::string path = e.substr(4, 1) + "/" + big_name;
        if (::truncate(path.c_str(), static_cast<off_t>(std::stoull(e.substr(6)))) != 0)
            std::exit(3);
        return;
    }
    const u64 eq = e.find('=');
    const std::string key = e.substr(0, eq), value = e.substr(eq + 1);
    edit_checkpoint([&](std::wstring& t) {
        if (key == "file") {
            replace_first(t, wide(big_name) + L"\r\n", wide(value) + L"\r\n");
            replace_first(t, L"file:\t" + wide(big_name), L"file:\t" + wide(value));
            return;
        }
        std::wstring line = L"    " + wide(key);
        line.resize(8, L' ');
        line += L":\t";
        const u64 at = t.find(line);
        if (at == std::wstring::npos) std::exit(2);
        const u64 from = at + line.size();
        t.replace(from, t.find(L'\r', from) - from, wide(value));
    });
}

// "verify <mem|raid> <edits>": keep_one stopped after its commit, the edits
// applied, the checkpoint loaded and its saved numbers checked at precision
// big_precision through a work buffer of 32 KiB; a check that passes is
// followed by the replay, which must read the same words back.
void verify_saved() {
    scenario_device d(arg(1));
    {
        checkpoint::set_stop_hook([](checkpoint::stop_point where) {
            if (where == checkpoint::stop_point::committed) throw 0;
        });
        halves_rig::run_state r(d.dev);
        qzg_CPR_stack S(false);
        halves_rig::start(S, r);
        try {
            keep_one(S, d.dev);
        } catch (int) {
        }
        checkpoint::set_stop_hook(nullptr);
    }
    const std::string edits = arg(2);
    for (u64 from = 0; from <= edits.size();) {
        u64 end = edits.find(';', from);
        if (end == std::string::npos) end = edits.size();
        apply_edit(d, edits.substr(from, end - from));
        from = end + 1;
    }
    halves_rig::run_state r(d.dev);
    qzg_CPR_stack S(true);
    halves_rig::resume(S, r);
    std::vector<u64> buffer(4096);
    qz_swap_context swap{d.dev, nullptr, buffer.data(), 8 * buffer.size(), 2, nullptr};
    checkpoint::verify_saved_numbers(S, swap, big_precision);
    std::printf("verified\n");
    const std::vector<u64> w = keep_one(S, d.dev);
    for (u64 i = 0; i < big_words; ++i)
        if (w.size() != big_words || w[i] != big_word(i)) {
            std::printf("replayed words differ\n");
            std::exit(4);
        }
    std::printf("replayed\n");
    qzg_CPR_delete_file(S);
}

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

// A checkpoint that fits the working folder's volume, then one far larger
// than the volume: the second write stops.
void write_past_a_full_volume() {
    checkpoint::write_text_file(checkpoint::sealed_text(checkpoint::header_text()));
    checkpoint::write_text_file(
        checkpoint::sealed_text(checkpoint::header_text() + std::wstring(1 << 20, L'x')));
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
    {"raid_lost_raid0", lost_in_raid0},
    {"raid_lost_two_of_raid3", lost_two_of_raid3},
    {"raid_lost_beside_a_failed_drive", lost_beside_a_failed_drive},
    {"raid_lost_with_its_folder", lost_with_its_folder},
    {"raid_lost_default_path", lost_default_path},
    {"raid_missing_raid0", missing_in_raid0},
    {"raid_missing_beside_a_lost_path", missing_beside_a_lost_path},
    {"raid_unreadable_raid0", unreadable_in_raid0},
    {"raid_unreadable_at_read_raid0", unreadable_at_read_in_raid0},
    {"raid_unreadable_beside_a_failed_drive", unreadable_beside_a_failed_drive},
    {"raid_unreadable_beside_a_lost_path", unreadable_beside_a_lost_path},
    {"raid_in_use", restore_in_use},
    {"enter_other_depth", [] { resume_edited(no_edit, 1); }},
    {"load_foreign_name", [] { resume_edited(foreign_name, 0); }},
    {"section_with_equals",
     [] {
         qzg_CPR_stack S(false);
         qzg_CPR_push_text_frame(S, halves_rig::parameters_text() + L"a\t=\r\n");
     }},
    {"load", [] { qzg_CPR_stack S(true); }},
    {"commit_sync_fails", commit_with_failing_sync},
    {"write_full", write_past_a_full_volume},
    {"runtime_missing",
     [] {
         qzg_CPR_stack S(false);
         qzg_CPR_load_runtime_sections(S);
     }},
    {"resume_halves", resume_halves_edited},
    {"resume_row", resume_row_edited},
    {"verify", verify_saved},
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_argc = argc;
    g_argv = argv;
    // Every stop shows which note its cause chose.
    support::set_stop_note("NOTE OF THE FILES", "NOTE OF THE SYSTEM");
    for (const auto& s : scenarios)
        if (std::strcmp(s.name, argv[1]) == 0) {
            s.run();
            std::printf("returned normally\n");
            return 0;
        }
    for (const block_edit& e : block_edits)
        if (std::string("raid_value_") + e.name == argv[1]) {
            restore_edited_block(e);
            std::printf("returned normally\n");
            return 0;
        }
    std::printf("unknown scenario %s\n", argv[1]);
    return 2;
}
