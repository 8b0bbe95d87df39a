// A checkpoint that a finished swap-mode computation left in its working
// folder: its end writes "ending" into its run record before it removes the
// file, so a removal that fails there (a failing drive) leaves a file the
// record proves to hold nothing to resume. Such a file is never resumed nor
// called damaged: the next start removes it, or names it with what to do,
// and a new run can start once it is gone.
#pragma once
#include <string>

namespace app {

enum class finished_checkpoint {
    none,    // no checkpoint, or one the run record does not prove finished
    removed, // a finished computation's, removed now
    stays,   // a finished computation's whose removal failed again
};

// Judges the working folder's checkpoint by the run record: one whose
// identity line names a run that the record (written in this folder) says
// has begun its end is a finished computation's. Such a file is removed and
// the removal said; one that will not go is left (stays, *error its
// errno) for the caller to say. Call with the working folder's lock held.
finished_checkpoint remove_finished_checkpoint(int* error);

// What a finished computation's checkpoint that would not go is, and what
// to do: the text after its full path and the system's reason.
std::string finished_checkpoint_advice();

// The start-up's word on a finished computation's checkpoint that would
// not go: its full path, the system's reason for e and the advice.
void print_unremoved_finished_checkpoint(int e);

// A finished run's end says that its checkpoint file would not go: its
// full path, the system's reason for e and what comes of it.
void print_unremoved_checkpoint(int e);

} // namespace app
