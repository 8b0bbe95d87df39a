// Fatal stops: a red message, the "Press ENTER to continue . . ." prompt and
// the end of the process with exit status 1. None of these return.
#pragma once
#include <string>

#include "support/types.h"

namespace support {

// Where the cause of a stop lies, which decides the note printed after it
// (set_stop_note): in the files the note is about (damaged, refused or
// lost), or in the system around them (no right to write, a read-only or
// full file system, a failing device, too little memory, another program
// holding a folder), which is mended outside the files while they stay
// sound.
enum class stop_cause { files, system };

// The cause an error number tells: system for EACCES, EPERM, EROFS, ENOSPC,
// EDQUOT, EIO, ENODEV, ESTALE, ENOMEM, EMFILE, ENFILE, EBUSY, ETXTBSY,
// EAGAIN, ENOLCK and ETIMEDOUT; files for any other (a file that is gone,
// ENOENT, is lost rather than kept from the program; a FIFO where a file
// should be, ENXIO, is no file of the computation) and for 0.
stop_cause cause_of(i32 err);

// What the user does about such an error on a file or folder that a stopped
// computation needs, for the resume to go on: "Give back access to it"
// (EACCES, EPERM), "Make its drive writable again" (EROFS), "Free space on
// its drive" (ENOSPC, EDQUOT), "Mend its drive (or reconnect it)" (EIO,
// ENODEV, ESTALE, ETIMEDOUT), "Mend the cause" for any other; then ", then
// start the program again: the resume goes on.".
std::string mend_to_resume(i32 err);

} // namespace support

// Non-fatal error line: a newline, the text in bright red, default colour.
void qm_print_error(const char* text);
void qm_print_error_w(const wchar_t* text);

// `cause` chooses the stop note (support::set_stop_note) printed before the
// prompt.
[[noreturn]] void qm_pause_exit(i32 status, support::stop_cause cause = support::stop_cause::files);
[[noreturn]] void qm_fatal(const char* text,
                           support::stop_cause cause = support::stop_cause::files);
[[noreturn]] void qm_fatal_w(const wchar_t* text,
                             support::stop_cause cause = support::stop_cause::files);
[[noreturn]] void qm_alloc_failure(support::stop_cause cause = support::stop_cause::files);
[[noreturn]] void qm_assert_fail(const wchar_t* title, const wchar_t* detail1,
                                 const wchar_t* detail2);
[[noreturn]] void qm_invalid_parameters_fail();
[[noreturn]] void qm_limit_exceeded_fail(const wchar_t* title, const wchar_t* subject,
                                         const wchar_t* detail);
[[noreturn]] void qm_value_limit_fail(u64 value, u64 limit, const wchar_t* title);
[[noreturn]] void qm_hardware_error_fail();
// Stop when a number's buffer is too small: prints the requested and the
// allocated word counts and the caller's name.
[[noreturn]] void qm_insufficient_space_fail(u64 allocated_words, u64 requested_words,
                                             const char* caller);
void qm_print_reattempt_success(u64 count);

namespace support {

// A note that every stop of the program prints after its own message while it
// is set: what the user can do about the state the stop leaves. It comes in
// two texts, one for each cause of a stop: `files` for a stop caused by the
// files (a damaged checkpoint, say: what to put back or delete), `system`
// for one caused by the system around them (the files are kept; what to
// mend). An empty `system` text leaves the `files` one for both. The fatal
// stops print it before their ENTER prompt, with the cause they are given;
// the top-level handler after the exception's report, with the cause its
// error number tells (cause_of). Main thread only.
void set_stop_note(std::string files, std::string system = {});
void clear_stop_note();
// Prints the note of that cause (in yellow) when one is set.
void print_stop_note(stop_cause cause = stop_cause::files);

// Sets one note for both causes for as long as it lives, and puts the
// earlier ones back.
class stop_note_scope {
  public:
    explicit stop_note_scope(std::string note);
    ~stop_note_scope();
    stop_note_scope(const stop_note_scope&) = delete;
    stop_note_scope& operator=(const stop_note_scope&) = delete;

  private:
    std::string earlier_files_, earlier_system_;
};

} // namespace support

// The process-exit hook used by the fatal stops. Tests never replace it; it
// exists so that fatal paths are exercised in a real subprocess.
[[noreturn]] void qm_exit(i32 status);
