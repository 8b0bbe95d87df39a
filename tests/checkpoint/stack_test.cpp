// The step protocol on in-memory swap files: the two-halves function stopped
// after every commit (and between every write and its rename) and resumed
// from the file gives the uninterrupted result, re-entering frames at saved
// steps 0, 1 and 2; at every commit the checkpoint's number files are
// exactly those the file names; the stack's destruction keeps them and
// qzg_CPR_delete_file removes them; the frames' refusals, and the stops of a
// replay that reads a step, a record or a frame its function cannot have
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <fstream>
#include <string>

#include "checkpoint/cpr_file.h"
#include "checkpoint/stop_hook.h"
#include "common/capture_console.h"
#include "common/run_process.h"
#include "halves.h"
#include "support/exception.h"

namespace {

using namespace halves_rig;

constexpr u64 terms = 12;

// The number files a checkpoint text names ("    file:" lines).
std::set<std::wstring> named_files(const std::wstring& text) {
    std::set<std::wstring> names;
    const std::wstring key = L"    file:\t";
    for (u64 at = text.find(key); at != std::wstring::npos; at = text.find(key, at + 1)) {
        const u64 from = at + key.size();
        names.insert(text.substr(from, text.find(L'\r', from) - from));
    }
    return names;
}

std::set<std::wstring> checkpoint_files(const qm_mem_sfd& dev) {
    std::set<std::wstring> names;
    for (const std::wstring& n : dev.stored_names())
        if (n.rfind(L"qzr_checkpoint", 0) == 0) names.insert(n);
    return names;
}

// What every commit of a run is checked for, and where the run is stopped.
struct watcher {
    static inline qm_mem_sfd* dev = nullptr;
    static inline u64 commits = 0;
    static inline u64 stop_after = ~u64(0); // commit count to stop at
    static inline bool stop_before_rename = false;
    static inline std::set<std::wstring> on_disk; // what the last file names
    static inline std::vector<std::string> faults;
    static inline std::set<u64> steps_seen;

    struct stop {};

    static void hook(checkpoint::stop_point where) {
        if (where == checkpoint::stop_point::boundary) return;
        if (where == checkpoint::stop_point::file_written) {
            // Until the rename, the old file's numbers must all be there.
            const std::set<std::wstring> have = checkpoint_files(*dev);
            for (const auto& n : on_disk)
                if (!have.count(n)) faults.push_back("deleted before its last commit");
            if (stop_before_rename && commits + 1 == stop_after) throw stop{};
            return;
        }
        if (where != checkpoint::stop_point::committed) return;
        ++commits;
        const std::wstring text = checkpoint::read_text_file();
        on_disk = named_files(text);
        if (checkpoint_files(*dev) != on_disk)
            faults.push_back("commit " + std::to_string(commits) +
                             ": the number files are not those the file names");
        if (commits == stop_after) throw stop{};
    }
    static void reset(qm_mem_sfd* d) {
        dev = d;
        commits = 0;
        stop_after = ~u64(0);
        stop_before_rename = false;
        on_disk.clear();
        faults.clear();
    }
};

struct result {
    std::vector<u64> P, Q, R;
    bool operator==(const result&) const = default;
};

// Runs [0, terms) in a fresh stack; the numbers' words, or nothing when the
// run was stopped.
bool run_fresh(qm_mem_sfd& dev, result& out) {
    run_state r(&dev);
    qzg_CPR_stack S(false);
    start(S, r);
    qof_cdi_GFP_RAII P, Q, R;
    qof_cdi_GFP_RAII* x[3] = {&P, &Q, &R};
    try {
        halves(S, &dev, x, 0, terms, 0);
    } catch (const watcher::stop&) {
        return false;
    }
    out = {words_of(P), words_of(Q), words_of(R)};
    qzg_CPR_delete_file(S);
    return true;
}

// The saved steps of the function frames of a loaded stack (between the
// parameters frame and the two run-time frames).
std::vector<u64> saved_steps(const qzg_CPR_stack& S) {
    std::vector<u64> steps;
    for (u64 i = 2; i + 2 < S.frames.size(); ++i) {
        i64 depth, step;
        const wchar_t* p = qzg_CPR_skip_to_section(S.frames[i]->text.c_str());
        qzg_CPR_parse_int(qzg_CPR_parse_int(p, &depth), &step);
        steps.push_back(static_cast<u64>(step));
    }
    return steps;
}

// Loads the file and runs again to the end.
result run_resumed(qm_mem_sfd& dev, std::set<u64>& steps) {
    run_state r(&dev);
    qzg_CPR_stack S(true);
    for (u64 s : saved_steps(S))
        steps.insert(s);
    resume(S, r);
    EXPECT_NE(r.log.text.find("--- Resuming From Checkpoint ---"), std::string::npos);
    qof_cdi_GFP_RAII P, Q, R;
    qof_cdi_GFP_RAII* x[3] = {&P, &Q, &R};
    halves(S, &dev, x, 0, terms, 0);
    EXPECT_EQ(S.depth, S.frames.size()) << "every saved frame was entered and left";
    result out{words_of(P), words_of(Q), words_of(R)};
    qzg_CPR_delete_file(S);
    return out;
}

TEST(CheckpointStack, StoppedAfterAnyCommitResumesToTheSameResult) {
    in_temp_folder cwd("checkpoint-stack");
    capture_console console;
    qm_mem_sfd dev;
    watcher::reset(&dev);
    checkpoint::set_stop_hook(&watcher::hook);
    result whole;
    ASSERT_TRUE(run_fresh(dev, whole));
    const u64 total = watcher::commits;
    // Seven ranges split ([0, 12), its halves, and their halves of 3 terms).
    EXPECT_EQ(total, 2u * 7) << "two commits per splitting level";
    for (u64 k = 0; k < terms; ++k)
        ASSERT_EQ(whole.P[k], k) << "the rig's merge";
    EXPECT_TRUE(watcher::faults.empty()) << watcher::faults.front();
    EXPECT_EQ(dev.stored_file_count(), 0u);
    EXPECT_FALSE(std::ifstream("Arvonel Checkpoint File.txt").good());

    std::set<u64> steps;
    for (bool before_rename : {false, true})
        for (u64 k = 1; k <= total; ++k) {
            qm_mem_sfd d;
            watcher::reset(&d);
            watcher::stop_after = k;
            watcher::stop_before_rename = before_rename;
            result first, resumed;
            ASSERT_FALSE(run_fresh(d, first)) << k;
            // The stack is gone: the files of the last commit stay for the
            // resume, nothing else of the checkpoint does.
            const std::set<std::wstring> kept = checkpoint_files(d);
            EXPECT_EQ(kept, watcher::on_disk) << "stopped at commit " << k;
            watcher::stop_after = ~u64(0);
            if (!std::ifstream("Arvonel Checkpoint File.txt").good()) {
                // Stopped before the first file was in place: a restart
                // starts afresh.
                EXPECT_TRUE(before_rename && k == 1) << k;
                EXPECT_TRUE(kept.empty());
                ASSERT_TRUE(run_fresh(d, resumed));
            } else {
                resumed = run_resumed(d, steps);
            }
            EXPECT_TRUE(resumed == whole)
                << "stopped at commit " << k << (before_rename ? " before its rename" : "");
            EXPECT_TRUE(watcher::faults.empty()) << k << ": " << watcher::faults.front();
            EXPECT_EQ(d.stored_file_count(), 0u) << k << ": no file is left";
        }
    checkpoint::set_stop_hook(nullptr);
    EXPECT_EQ(steps, (std::set<u64>{0, 1, 2})) << "frames re-entered at every saved step";
}

} // namespace

namespace {

// The message of the qm_exception body throws; empty when none.
template <class F> std::string thrown(F&& body) {
    try {
        body();
    } catch (const qm_exception& e) {
        return e.static_message ? e.static_message : "";
    }
    return {};
}

// A saved number is named by checkpoint, index and key; re-recording needs a
// saved number that the pool holds; a name the pool holds is refused before
// the working number's file is renamed over the pooled one's.
// Events naming a product or holding "=" are kept, with "x" and "-" in
// place of the file's structural characters, and read back whole.
TEST(CheckpointStack, EventLogWithStarsAndEqualsCommitsAndLoads) {
    in_temp_folder cwd("checkpoint-log");
    capture_console console;
    qm_mem_sfd dev;
    {
        run_state r(&dev);
        qzg_CPR_stack S(false);
        start(S, r);
        qz_EventLog::append(&r.log, "8 * ArcSinlemn( 1 / 2 )");
        qz_EventLog::append(&r.log, "a = b");
        qz_EventLog::append(&r.log, "last event");
        qzg_CPR_commit(S);
    }
    run_state r(&dev);
    qzg_CPR_stack S(true);
    resume(S, r);
    EXPECT_NE(r.log.text.find("8 x ArcSinlemn( 1 / 2 )"), std::string::npos) << r.log.text;
    EXPECT_NE(r.log.text.find("a - b"), std::string::npos) << r.log.text;
    EXPECT_NE(r.log.text.find("last event"), std::string::npos) << r.log.text;
    qzg_CPR_delete_file(S);
}

TEST(CheckpointStack, FrameRefusals) {
    in_temp_folder cwd("checkpoint-stack");
    capture_console console;
    qm_mem_sfd dev;
    run_state r(&dev);
    qzg_CPR_stack S(false);
    start(S, r);
    u64 step = 9;
    qzg_CPR_frame* F = qzg_CPR_frame::create(S, L"f()", &step, -2);
    EXPECT_EQ(step, 0u);
    EXPECT_EQ(S.depth, 3u);
    S.checkpoint_id = 11;
    F->set_step(1);
    qof_cdi_GFP_RAII a, b, c, d;
    make_number(&dev, a, {1, 2});
    make_number(&dev, b, {3});
    make_number(&dev, c, {5});
    make_number(&dev, d, {7, 8, 9});
    qof_cdi_GFP_RAII* A = F->process_GFP_saving(L"P0", 3, a);
    EXPECT_EQ(A->name, L"qzr_checkpoint12_3_P0.qsf");
    EXPECT_EQ(a.L, 0u) << "the working number is left empty";
    EXPECT_EQ(words_of(*A), (std::vector<u64>{1, 2}));
    qzg_CPR_commit(S);
    EXPECT_TRUE(dev.file_exists(L"qzr_checkpoint12_3_P0.qsf"));

    F->set_step(2);
    EXPECT_EQ(thrown([&] { F->process_GFP_running(&c); }), "qzg_CPR_frame::process_GFP_running()");
    qof_cdi_GFP_RAII* B = F->process_GFP_saving(L"Q0", 3, b);
    EXPECT_EQ(thrown([&] { F->process_GFP_running(B); }),
              "qzg_CPR_frame::process_GFP_running(): Object not found in pool.");
    EXPECT_EQ(F->process_GFP_running(A), A);

    S.checkpoint_id = 12; // as if the id had gone back: P0 at index 3 again
    EXPECT_EQ(thrown([&] { F->process_GFP_saving(L"P0", 3, d); }),
              "Frame::process_GFP_loading(): Naming Conflict.");
    EXPECT_EQ(d.L, 3u) << "the working number is left as it was";
    EXPECT_EQ(words_of(*A), (std::vector<u64>{1, 2})) << "the pooled number is intact";
    qzg_CPR_leave_frame(S);
    EXPECT_EQ(S.depth, 2u);
    qzg_CPR_delete_file(S);
}

// Fatal stops of the loader and the frames, each in a process of its own.
TEST(CheckpointStack, LoaderAndFrameStops) {
    const fatal_stop_case cases[] = {
        {"enter_other_depth", "Depth mismatch - Checkpoint corrupted."},
        {"load_foreign_name", "Invalid number name - Checkpoint corrupted."},
        {"section_with_equals", "A checkpoint section may hold \"=\" only in its rule"},
        {"runtime_missing", "Invalid Checkpoint"},
    };
    for (const auto& c : cases) {
        temp_folder dir("checkpoint-stops");
        const process_result r = run_process(build_path("tests/checkpoint/checkpoint_probe"),
                                             {c.scenario}, "\n", dir.path);
        EXPECT_TRUE(ended_in_fatal_stop(r, c.text)) << c.scenario;
    }
}

// Steps and integer records read back must be ones the function can have
// written, and a frame must be the entering function's.
// A replay reads only what its function can have written: a saved step
// above its last (halves() has steps 0 to 2; "-1" reads as 2^64 - 1), an
// integer record outside its range (with_row() writes "PSR:" 2 to 5), a
// frame of another function, a step whose records are not all there and a
// negative checkpoint number each stop the resume, and so do two saved
// numbers that trade places; a record at the edge of its range resumes.
TEST(CheckpointStack, ReplayedStepsRecordsAndTitlesStop) {
    const char* out_of_range = "Value out of range - Checkpoint corrupted.";
    const struct {
        std::vector<std::string> args; // the probe's scenario and its edit
        const char* text;              // the stop's text, or the normal end
        const char* key;               // the key the range stop names
    } cases[] = {
        {{"resume_halves", "Step:\t0", "Step:\t3"}, out_of_range, "Step"},
        {{"resume_halves", "Step:\t0", "Step:\t-1"}, out_of_range, "Step"},
        {{"resume_halves", "==> halves()", "==> other()"},
         "Frame title mismatch - Checkpoint corrupted.",
         nullptr},
        {{"resume_halves", "Step:\t1", "Step:\t2"},
         "Invalid number name - Checkpoint corrupted.",
         nullptr},
        // Two saved numbers trade places: each would be used as the other.
        {{"resume_halves", "swap", "_1_P0.qsf", "_1_Q0.qsf"},
         "Saved number out of place - Checkpoint corrupted.",
         nullptr},
        {{"resume_row", "6"}, out_of_range, "PSR"},
        {{"resume_row", "1"}, out_of_range, "PSR"},
        {{"resume_row", "-1"}, out_of_range, "PSR"},
        {{"resume_row", "5"}, nullptr, nullptr},
        {{"resume_halves", "checkpoint_id     :\t3", "checkpoint_id     :\t-1"},
         out_of_range,
         "checkpoint_id"},
    };
    for (const auto& c : cases) {
        temp_folder dir("checkpoint-replay");
        const process_result r =
            run_process(build_path("tests/checkpoint/checkpoint_probe"), c.args, "\n", dir.path);
        if (!c.text) {
            EXPECT_NE(r.output.find("row 5\nreturned normally"), std::string::npos) << r.output;
            continue;
        }
        EXPECT_TRUE(ended_in_fatal_stop(r, c.text)) << c.args[0] << " " << c.args.back();
        if (c.key) {
            EXPECT_NE(r.output.find(std::string("Key:       ") + c.key + "\n"), std::string::npos)
                << r.output;
        }
    }
}

} // namespace
