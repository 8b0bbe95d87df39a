// Fatal stops: a red message, the "Press ENTER to continue . . ." prompt and
// the end of the process with exit status 1. None of these return.
#pragma once
#include <string>

#include "support/types.h"

// Non-fatal error line: a newline, the text in bright red, default colour.
void qm_print_error(const char* text);
void qm_print_error_w(const wchar_t* text);

[[noreturn]] void qm_pause_exit(i32 status);
[[noreturn]] void qm_fatal(const char* text);
[[noreturn]] void qm_fatal_w(const wchar_t* text);
[[noreturn]] void qm_alloc_failure();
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
// is set: what the user can do about the state the stop leaves (a damaged
// checkpoint, say). The fatal stops print it before their ENTER prompt, the
// top-level handler after the exception's report. Main thread only.
void set_stop_note(std::string note);
void clear_stop_note();
// Prints the note (in yellow) when one is set.
void print_stop_note();

// Sets the note for as long as it lives, and puts the earlier one back.
class stop_note_scope {
  public:
    explicit stop_note_scope(std::string note);
    ~stop_note_scope();
    stop_note_scope(const stop_note_scope&) = delete;
    stop_note_scope& operator=(const stop_note_scope&) = delete;

  private:
    std::string earlier_;
};

} // namespace support

// The process-exit hook used by the fatal stops. Tests never replace it; it
// exists so that fatal paths are exercised in a real subprocess.
[[noreturn]] void qm_exit(i32 status);
