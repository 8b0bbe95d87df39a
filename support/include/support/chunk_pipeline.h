// The double-buffered chunk pipeline of the disk-backed transforms: a pass
// over a file in chunks, where a worker thread computes one chunk while the
// calling thread writes the previous one and reads the next.
//
// Two halves of the caller's data area alternate; chunk k lives in half
// k mod 2:
//
//   read 0
//   k = 0:          worker on 0      ||  read 1
//   k = 1 .. n-2:   worker on k      ||  write k-1, read k+1
//   k = n-1:        worker on n-1    ||  write n-2
//   write n-1
//
// The calling thread does every transfer, so one swap device never has two
// requests in progress; the worker only computes, on its own half and its
// scratch, and the two meet at the join after every chunk.
#pragma once
#include "support/types.h"

struct qm_status;

// One pass as its three steps on chunk k in half h (0 or 1). read and write
// run on the calling thread, work on the worker thread (it touches only its
// half and the scratch areas).
class qm_chunk_steps {
  public:
    virtual void read(u64 k, u32 h) = 0;
    virtual void work(u64 k, u32 h) = 0;
    virtual void write(u64 k, u32 h) = 0;

  protected:
    ~qm_chunk_steps() = default;
};

// Runs n >= 1 chunks as above. Shows ( k / n ) on the status line (colour
// G) while chunk k is in work and ( n / n ) during the final write. An
// exception of a step is passed on only after the worker has been joined, so
// the caller's buffer is no longer in use.
void qm_run_chunks(qm_chunk_steps* steps, u64 n, qm_status* status);
