// Digit files are written under a temporary name beside their final one,
// "<final name>.partial", and renamed when they are complete: a write that
// fails (a full disk) or a run that is stopped never leaves a partial file
// under the name of a finished one. While it is written the temporary file is
// recorded for removal should the program end first.
#pragma once
#include <string>

#include "support/file.h"
#include "support/types.h"

namespace digits {

struct partial_file {
    std::wstring final_path;
    u64 cleanup = 0; // the record of the temporary file

    std::wstring temporary_path() const { return final_path + L".partial"; }

    // Creates the temporary file into `file` (re-attempted until it can be
    // created) and records it.
    void create(qm_file& file);
    // Flushes and closes the file and gives it its final name (replacing an
    // older file of that name). A failed flush removes the file and throws
    // the write error; a failed rename throws and leaves the digits in the
    // temporary file.
    void publish(qm_file& file);
    // Closes the file, ignoring errors, and removes it. Nothing when closed.
    void discard(qm_file& file);
};

} // namespace digits
