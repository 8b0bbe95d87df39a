// Test hook of the digit files: runs at moments of every digit file (each
// member of a set too) and of every set, so that a test can hold a program
// there while another one writes the same output, stop it there, or make
// the step fail as the system would:
//   opened:     its temporary file is created and open, nothing written yet
//               (a set: its folder of the run's own is made and locked);
//   complete:   its digits are written, not yet synced (a member of a set
//               too); a non-zero return fails its sync with that error;
//   placing:    complete and synced, about to take its final name (a set:
//               its lock held, its manifest and commit next); a non-zero
//               return fails a file's rename, or a set's commit, with that
//               error;
//   committing: a set: its folder of the run's own, with its manifest, is
//               about to be renamed ready; a non-zero return fails that
//               rename (the digits can then take no name at all);
//   moving:     a set: a member is about to take its name (those before it
//               have); a non-zero return fails that move with that error;
//   placed:     it has its final name (a set: every member; its earlier
//               members beyond the new set not yet removed); the folders
//               are not synced yet;
//   removing:   a set: an earlier member beyond the new set is about to be
//               removed; a non-zero return fails that removal with that
//               error;
//   keeping:    complete digits (or a report) that cannot take their name
//               are about to be renamed to a name of their own; a non-zero
//               return fails that rename (they are then marked where they
//               are);
//   marking:    such digits, left where they are without their lock file,
//               are about to be marked read-only; a non-zero return leaves
//               the mode as it is while the program goes on as if it had
//               changed, as a file system that keeps no mode (the read-back
//               then tells).
// The recovery of a set runs the moving, placed and removing moments
// wherever it runs but in the exit clean-up: in the run that committed the
// set and in a later run's sweep.
// The hook gets the file's (or set folder's) final path. Null (the default)
// does nothing; nothing in the program sets it.
#pragma once
#include <string>

namespace digits {

enum class file_moment {
    opened,
    complete,
    placing,
    committing,
    moving,
    placed,
    removing,
    keeping,
    marking,
};
// Returns 0 to go on, or the error the step named above then fails with.
using file_hook = int (*)(file_moment moment, const std::wstring& final_path);
void set_file_hook(file_hook hook);
int run_file_hook(file_moment moment, const std::wstring& final_path);

} // namespace digits
