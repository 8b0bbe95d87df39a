// Steps every swap-mode driver shares. A swap-mode driver runs as numbered
// steps in a checkpoint frame of its own at depth 0 (checkpoint/cpr_stack.h):
// at the boundary into step k it hands the numbers the later steps need to
// the checkpoint (on a resume: takes them back) and commits; a resumed run
// skips every step before its saved one. Its numbers are swap-file numbers
// of the job's swap context; a working number not handed over deletes its
// file when it goes, also when an exception passes, and the frame is popped
// on the way out.
#pragma once
#include "arith_num/num_GFP_swap.h"
#include "checkpoint/cpr_stack.h"
#include "constants/internal/driver_steps.h"
#include "support/clock.h"
#include "support/status.h"

namespace constants {

// One finalizing step's status segment (refresh mode 1) on the run's status
// line, removed when the step ends.
class step_segment {
  public:
    step_segment(qz_job& job, const char* text);

  private:
    qm_status_scope scope;
};

// Stops the job's stopwatch and prints the seconds since start under the
// label, then "\n".
void stop_with_elapsed(qz_job& job, const char* label, const qm_time_stamp& start);

// Writes the hexadecimal and then the decimal digits of the result.
void write_digits_S(qz_job& job, const qof_cdi_GFP& x);

// x += 2^63 in the word below its units word, written back in place: one
// half added to a number whose first fraction word stays below 2^63.
void add_half_S(qof_cdi_GFP& x);

// Puts the integer word w above a number below 1 (its top word index -1):
// written into the spare word of its file, which must hold one.
void put_integer_word_S(qof_cdi_GFP& x, u64 w);

} // namespace constants
