// Commits of a checkpoint stack and the run-time state a resume puts back.
//
// A commit writes the stack's frames with two run-time sections on top to the
// checkpoint file (cpr_file.h) and renews the pool of saved numbers
// (cpr_stack.h). The stack carries pointers to what those sections hold (the
// run's stopwatch, event log, swap device and start time), set by the driver,
// so that a commit needs nothing else of the running computation.
#pragma once

struct qzg_CPR_stack;

// Takes a checkpoint: brings the running stopwatch's totals up to date,
// pushes the run-time sections, writes the file, pops them again.
void qzg_CPR_commit(qzg_CPR_stack& stack);
// Pushes "Run-Time Parameters" and "Event Log" as two text frames (depth
// unchanged). The event log must be ASCII.
void qzg_CPR_push_runtime_sections(qzg_CPR_stack& stack);
// Writes the file from the frames and renews the pool: numbers the new file
// no longer names are released once it is in place.
void qzg_CPR_write_file(qzg_CPR_stack& stack);
// Restores the run-time state from the two top frames and pops them: start
// time, stopwatch totals, peak disk usage (noted on the device), checkpoint
// number (0 to 2^62, else the stop checkpoint::require_range naming
// "checkpoint_id"); the event log gets the saved lines and "--- Resuming
// From Checkpoint ---". Fewer than two frames: the stop "Invalid
// Checkpoint".
void qzg_CPR_load_runtime_sections(qzg_CPR_stack& stack);
