// Checkpoint frames and the checkpoint stack of a swap-mode computation.
//
// A resumable function runs as numbered steps inside a frame. At each
// boundary between two steps it hands the numbers the remaining steps need
// to its frame (their swap files take checkpoint names and are recorded in
// the frame's text) and commits: the whole stack is written to the
// checkpoint file (cpr_file.h). After a restart the stack is loaded from that
// file; the program calls the same functions in the same order, each enters
// its saved frame, skips the finished steps, takes its numbers back in the
// order it recorded them and goes on live.
//
// The step protocol of a resumable function (frame F, stack S, device D):
//
//   u64 step;
//   qzg_CPR_frame* F = S.depth < S.frames.size()
//       ? qzg_CPR_frame::enter(S, L"f()", &step, d) : qzg_CPR_frame::create(S, L"f()", &step, d);
//   ... a switch on step; at each boundary into step s:
//   F->set_step(s);
//   x = F->replaying ? F->process_GFP_loading(D) : F->process_GFP_saving(L"X", i, working);
//   y = F->replaying ? F->process_GFP_loading(D) : F->process_GFP_running(y);  // saved before
//   if (F->replaying) F->replaying = 0; else qzg_CPR_commit(S);
//   ... and on leaving, also through an exception: qzg_CPR_leave_frame(S).
//
// Ownership: a frame holds the numbers of its current step; the pool holds
// every number the checkpoint file on disk names. Each commit rebuilds the
// pool from the frames once the new file is in place, so a number no frame
// holds any more is released then and, being owned, its swap file deleted:
// every number file the file on disk names exists at every instant.
// Destroying the stack clears the owned flag of every pooled number first and
// closes its file without deleting it, so that leaving the program (normally
// or through an error) keeps the checkpoint's files for a resume;
// qzg_CPR_delete_file at the successful end of a run removes the file and
// lets the pool delete them.
//
// Only the computation's main thread touches frames, stack and pool, between
// steps. No locks.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arith_num/num_GFP_swap.h"
#include "support/types.h"

struct Stopwatch;
struct qz_EventLog;
class qm_SFP_sfd;
struct qzg_CPR_stack;

struct qzg_CPR_frame {
    qzg_CPR_stack* stack = nullptr;
    // Set while the frame is re-entered from a loaded file and its saved step
    // is not reached yet.
    u8 replaying = 0;
    const wchar_t* name = nullptr; // the function's title; null for text frames
    i32 depth = 0;
    std::wstring text; // the frame's section of the checkpoint file
    u64 cursor = 0;    // where the next replay read starts in text
    std::vector<std::shared_ptr<qof_cdi_GFP_RAII>> saved; // numbers of the current step

    // Pushes a live frame at step 0 (*step := 0) and adds 1 to the depth.
    static qzg_CPR_frame* create(qzg_CPR_stack& stack, const wchar_t* name, u64* step, i32 depth);
    // Re-enters the saved frame at index stack.depth: its title must be name
    // (else the stop "Frame title mismatch - Checkpoint corrupted.": a frame
    // of another function would be read by position as this one's); reads
    // "Depth:" (a value other than depth is the stop "Depth mismatch -
    // Checkpoint corrupted.") and "Step:" into *step, replaying unless the
    // step is 0; adds 1 to the depth.
    static qzg_CPR_frame* enter(qzg_CPR_stack& stack, const wchar_t* name, u64* step, i32 depth);

    // Nothing while replaying. Otherwise a new checkpoint number, the
    // numbers of the previous step dropped (the pool keeps them), the text
    // rewritten as header, "Depth:" and "Step:" step.
    void set_step(u64 step);
    // Hands a working number to the checkpoint: it moves into a new saved
    // number named "qzr_checkpoint<id>_<index>_<key>.qsf" (its swap file
    // renamed so, and kept), recorded in the text with the hash of its words
    // (checkpoint::number_hash); the working number is left empty. Returns the saved number, which
    // the caller uses from then on. A name the pool holds already throws
    // "Frame::process_GFP_loading(): Naming Conflict." and leaves the working number as it was.
    qof_cdi_GFP_RAII* process_GFP_saving(const std::wstring& key, u64 index,
                                         qof_cdi_GFP_RAII& number);
    // Replay: the next number record of the text, its file reopened through
    // the device and entered in the pool (a name it holds throws the naming
    // conflict), its hash taken from the record (the words were checked
    // against it when the run resumed: cpr_verify.h). A record naming a file
    // that is not a checkpoint number's, or a line there that is no record's
    // "    file:" line, is the stop "Invalid number name - Checkpoint
    // corrupted.".
    qof_cdi_GFP_RAII* process_GFP_loading(qm_SFP_sfd* device);
    // Records again, in the new step, a number this frame saved at an earlier
    // boundary, so that it stays alive (with the hash it was saved with: a
    // saved number's words never change); throws "qzg_CPR_frame::
    // process_GFP_running()" for a number without checkpoint name and
    // "qzg_CPR_frame::process_GFP_running(): Object not found in pool." for
    // one the pool does not hold. Returns the number.
    qof_cdi_GFP_RAII* process_GFP_running(qof_cdi_GFP_RAII* number);
    // Appends an integer record of the function's own (live) or reads it
    // back at the cursor (replaying).
    void record_i64(const wchar_t* key, i64* value);
};

struct qzg_CPR_stack {
    i64 checkpoint_id = 0; // the number of the current checkpoint
    // Frames entered so far; in a live run the number of frames, while a
    // loaded stack is replayed the index of the next saved frame to enter.
    u64 depth = 1;
    // Bottom first: the file header, "Compute Parameters", one frame per
    // active resumable function.
    std::vector<std::unique_ptr<qzg_CPR_frame>> frames;
    // Saved numbers by file name: those the last checkpoint file names, and
    // those taken back so far in a replay.
    std::map<std::wstring, std::shared_ptr<qof_cdi_GFP_RAII>> pool;

    // What a commit writes beside the frames and a resume puts back; the
    // driver sets them before the first commit (null: not written / left).
    Stopwatch* stopwatch = nullptr; // the benchmark stopwatch of the run
    qz_EventLog* log = nullptr;     // the event log of the run
    qm_SFP_sfd* device = nullptr;   // the swap device (its peak disk usage)
    // The run's swap context, whose work buffer the hashes of saved numbers
    // stream through (null: a small buffer of their own).
    qz_swap_context* swap = nullptr;
    std::wstring* start = nullptr; // the run's start-time text
    // Called in a commit once its new file is whole and synced, just before
    // it takes the checkpoint's name (committing), and once it has
    // (committed), before the numbers it dropped go (empty: nothing): the
    // driver's run record says that a checkpoint of the run is being put in
    // place, then that one is.
    std::function<void()> committing;
    std::function<void()> committed;

    // load false: checkpoint 0, depth 1, the header frame. load true: reads
    // and verifies "Arvonel Checkpoint File.txt" (cpr_file.h): one frame per
    // section, depth 1, empty pool.
    explicit qzg_CPR_stack(bool load);
    ~qzg_CPR_stack();
    qzg_CPR_stack(const qzg_CPR_stack&) = delete;
    qzg_CPR_stack& operator=(const qzg_CPR_stack&) = delete;
};

// Appends a frame with a finished text (no name, depth 0, cursor at the
// start, no numbers); the stack's depth is not changed. The text's titles
// and values are checked for "=", "*" past its header (a fatal stop).
void qzg_CPR_push_text_frame(qzg_CPR_stack& stack, std::wstring&& text);
// Deletes the top frame (its numbers dropped); the depth is not changed.
void qzg_CPR_pop_frame(qzg_CPR_stack& stack);
// What a resumable function does when it leaves: pops its frame and lowers
// the depth by one.
void qzg_CPR_leave_frame(qzg_CPR_stack& stack);
// Removes "Arvonel Checkpoint File.txt" and empties the pool, which deletes
// every saved number's files (a member that will not go says so). Returns 0
// when the file went (or was not there), else the errno of its removal
// (support::remove_entry): the file then stays, for the caller to say.
int qzg_CPR_delete_file(qzg_CPR_stack& stack);

namespace checkpoint {

// The frame of one call of a resumable function, for the whole call: opened
// as the step protocol says (the next saved frame entered while a resumed
// run has one waiting, else a new one created) and left (popped, depth
// lowered) when the scope ends, also through an exception. The boundary
// operations pick the live or the replay form by the frame's state.
//
// What a replay reads is input (the file's hash catches accidents only): a
// saved step above the function's last step, or an integer record outside
// what the function can have written, is the stop checkpoint::require_range
// naming "Step" or the record's key.
class frame_scope {
  public:
    // last_step: the step of the function's last boundary.
    frame_scope(qzg_CPR_stack& stack, const wchar_t* name, i32 depth, u64 last_step);
    ~frame_scope();
    frame_scope(const frame_scope&) = delete;
    frame_scope& operator=(const frame_scope&) = delete;

    u64 step() const { return step_; }
    qzg_CPR_frame& frame() { return *frame_; }
    // set_step(s).
    void begin_step(u64 s) { frame_->set_step(s); }
    // A number produced in the step just finished: saved under key and index
    // (replaying: the next one loaded). Returns the saved number.
    qof_cdi_GFP_RAII* keep(const wchar_t* key, u64 index, qof_cdi_GFP_RAII& working);
    // A number this frame saved at an earlier boundary, recorded again
    // (replaying: loaded). Returns the number to use from then on.
    qof_cdi_GFP_RAII* keep_again(qof_cdi_GFP_RAII* saved);
    // An integer record of the function's own, written or read back; a value
    // read back must lie in [lo, hi] (the stop names the key without its
    // colon).
    void record(const wchar_t* key, i64* value, i64 lo, i64 hi);
    // The commit point: a replaying frame goes live, a live one commits.
    void commit();

  private:
    qzg_CPR_stack& stack_;
    qzg_CPR_frame* frame_;
    u64 step_ = 0;
};

} // namespace checkpoint
