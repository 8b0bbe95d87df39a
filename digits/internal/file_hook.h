// Test hook of the digit files: runs at moments of every digit file (each
// member of a set too) and of every set, so that a test can hold a program
// there while another one writes the same output, stop it there, or make
// the step fail as the system would:
//   opened:     its temporary file is created and open, nothing written yet
//               (a set: its folder of the run's own is made and locked);
//   complete:   its digits are written, not yet synced (a member of a set
//               too); a non-zero return fails its sync with that error;
//   placing:    complete and synced, about to take its final name (a set:
//               its placement's lock held, the exchange of the folders or
//               the move of its members next); a non-zero return fails a
//               file's rename, or a set's exchange (the set is then
//               replaced member by member), with that error;
//   exchanging: a set's folder is about to be renamed with a flag
//               (RENAME_EXCHANGE or RENAME_NOREPLACE); a non-zero return is
//               taken as that call's error (EINVAL: a file system without
//               the flags, EXDEV: an overlay's lower folder);
//   committing: a set replaced member by member: its folder of the run's
//               own is about to be renamed ready; a non-zero return fails
//               that rename (the digits can then take no name at all);
//   moving:     a set replaced member by member: a member is about to take
//               its name (those before it have, and the earlier members
//               beyond the new set are gone); a non-zero return fails that
//               move with that error;
//   placed:     it has its final name (a set: all of it); the folders are
//               not synced yet and a set's earlier members, after an
//               exchange, not yet removed.
// The hook gets the file's (or set folder's) final path. Null (the default)
// does nothing; nothing in the program sets it.
#pragma once
#include <string>

namespace digits {

enum class file_moment { opened, complete, placing, exchanging, committing, moving, placed };
// Returns 0 to go on, or the error the step named above then fails with.
using file_hook = int (*)(file_moment moment, const std::wstring& final_path);
void set_file_hook(file_hook hook);
int run_file_hook(file_moment moment, const std::wstring& final_path);

} // namespace digits
