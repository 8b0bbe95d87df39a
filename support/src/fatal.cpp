// Fatal stops. Each prints its message, shows one ENTER prompt (end of input
// counts as an answer there) and ends the process with exit status 1.
#include "support/fatal.h"

#include <cerrno>
#include <cstdlib>

#include "support/console.h"
#include "support/internal/console_internal.h"

namespace {

// The note printed above the ENTER prompt of every stop that goes through qm_pause_exit;
// set_stop_note replaces it, and stop_note_scope saves and later restores it together with the
// system note.
std::string g_files_note;
std::string g_system_note; // empty: the files note serves both causes

} // namespace

// Errors of access, space, devices, process or system limits, locks and timeouts map to system;
// any other value, ENOENT and 0 among them, maps to files. For example, EMFILE gives system and
// ENOENT gives files.
support::stop_cause support::cause_of(i32 err) {
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOSPC:
    case EDQUOT:
    case EIO:
    case ENODEV:
    case ESTALE:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
    case ENOLCK:
    case ETIMEDOUT:
        return stop_cause::system;
    default:
        return stop_cause::files;
    }
}

// Builds the advice shown at a stop. EDQUOT gives "Free space on its drive, then start the program
// again: the resume goes on."; an unlisted error such as ENOMEM keeps "Mend the cause".
std::string support::mend_to_resume(i32 err) {
    const char* what = "Mend the cause";
    switch (err) {
    case EACCES:
    case EPERM:
        what = "Give back access to it";
        break;
    case EROFS:
        what = "Make its drive writable again";
        break;
    case ENOSPC:
    case EDQUOT:
        what = "Free space on its drive";
        break;
    case EIO:
    case ENODEV:
    case ESTALE:
    case ETIMEDOUT:
        what = "Mend its drive (or reconnect it)";
        break;
    default:
        break;
    }
    return std::string(what) + ", then start the program again: the resume goes on.";
}

// Both notes are replaced together; an empty system note makes print_stop_note use the files note
// for system stops as well.
void support::set_stop_note(std::string files, std::string system) {
    g_files_note = std::move(files);
    g_system_note = std::move(system);
}

void support::clear_stop_note() {
    g_files_note.clear();
    g_system_note.clear();
}

void support::print_stop_note(stop_cause cause) {
    // A system stop uses the system note only when that note is set; otherwise, and for every
    // files stop, the files note is printed.
    const std::string& note =
        cause == stop_cause::system && !g_system_note.empty() ? g_system_note : g_files_note;
    // With no note set, nothing is printed, not even the blank lines.
    if (note.empty()) return;
    qm_color_yellow(true);
    qm_print(note.c_str());
    qm_color_default();
    qm_print("\n\n");
}

// Both current notes are moved into the scope before the new note is set, so nested scopes each
// restore the notes that were active when they began.
support::stop_note_scope::stop_note_scope(std::string note)
    : earlier_files_(std::move(g_files_note)), earlier_system_(std::move(g_system_note)) {
    // The one-argument call leaves the system note at the default given by set_stop_note's
    // declaration.
    set_stop_note(std::move(note));
}

support::stop_note_scope::~stop_note_scope() {
    // Restores both saved notes when the scope ends, including the case where they were empty.
    set_stop_note(std::move(earlier_files_), std::move(earlier_system_));
}

void qm_exit(i32 status) {
    // std::exit runs atexit handlers and static destructors and flushes stdio streams before the
    // process ends.
    std::exit(status);
}

void qm_print_error(const char* text) {
    qm_print("\n");
    qm_color_red(true);
    qm_print(text);
    qm_color_default();
}

void qm_print_error_w(const wchar_t* text) {
    qm_print("\n");
    qm_color_red(true);
    qm_print_w(text);
    qm_color_default();
}

// The note is printed before the prompt, so it appears after the error text of every caller.
void qm_pause_exit(i32 status, support::stop_cause cause) {
    support::print_stop_note(cause);
    support::read_int(support::enter_prompt, 0, UINT64_MAX, true);
    qm_exit(status);
}

void qm_fatal(const char* text, support::stop_cause cause) {
    qm_print("\n\n");
    qm_color_red(true);
    qm_print(text);
    qm_color_default();
    qm_print("\n\n");
    // Every fatal stop through this path ends with status 1.
    qm_pause_exit(1, cause);
}

void qm_fatal_w(const wchar_t* text, support::stop_cause cause) {
    qm_print_w(L"\n\n");
    qm_color_red(true);
    qm_print_w(text);
    qm_color_default();
    qm_print_w(L"\n\n");
    qm_pause_exit(1, cause);
}

void qm_alloc_failure(support::stop_cause cause) {
    qm_fatal("Memory Allocation Failure.", cause);
}

// Red stays on from the heading through the closing advice, and the stop is reported under the
// default cause.
void qm_assert_fail(const wchar_t* title, const wchar_t* detail1, const wchar_t* detail2) {
    qm_color_red(true);
    qm_print("\n\n");
    qm_print("FATAL ERROR: Assertion Failure");
    qm_print("\n\n");
    qm_print_w(title);
    qm_print_w(detail1);
    qm_print("\n\n");
    qm_print_w(detail2);
    qm_print("\n\n\n");
    qm_print("If this error shows up consistantly with the current options,\n"
             "please report it as a bug.\n\n"
             "If this error comes and goes with the current options,\n"
             "please check your hardware for reliability issues.\n"
             "Are you overclocking?\n\n"
             "Terminating Program...\n");
    qm_color_default();
    qm_pause_exit(1);
}

void qm_invalid_parameters_fail() {
    qm_assert_fail(L"Invalid Function Parameters:   ", L"", L"");
}

// Unlike the other stops, this one prints without switching to red.
void qm_limit_exceeded_fail(const wchar_t* title, const wchar_t* subject, const wchar_t* detail) {
    qm_print("\n\n");
    qm_print("FATAL ERROR: Limit Exceeded");
    qm_print("\n\n");
    qm_print_w(title);
    qm_print_w(subject);
    qm_print("\n\n");
    qm_print_w(detail);
    qm_print("\n");
    qm_pause_exit(1);
}

void qm_value_limit_fail(u64 value, u64 limit, const wchar_t* title) {
    qm_color_red(true);
    qm_print("\n\n");
    qm_print_w(title);
    qm_print("\n\n");
    qm_print("Value = ");
    qm_print_u64(value);
    qm_print("\n");
    qm_print("Limit = ");
    qm_print_u64(limit);
    qm_print("\n");
    qm_color_default();
    qm_pause_exit(1);
}

// Prints the requested count and then the allocated count, grouped and separated by two spaces,
// followed by the caller's name. qm_fatal then resets the red colour after printing its own text.
void qm_insufficient_space_fail(u64 allocated_words, u64 requested_words, const char* caller) {
    qm_color_red(true);
    qm_print_u64_grouped(requested_words, 0);
    qm_print("  ");
    qm_print_u64_grouped(allocated_words, 0);
    qm_print("\n");
    qm_print(caller);
    qm_fatal("Insufficient Allocated Space");
}

void qm_hardware_error_fail() {
    qm_print("\n\n\n\n");
    qm_print("HARDWARE ERROR DETECTED:\n"
             "An error has been detected.\n"
             "No attempt will made to correct it because ECC is disabled.\n\n"
             "Please check your hardware. :)");
    qm_print("\n\n");
    qm_pause_exit(1);
}

// Not a stop: it only reports success after retries, and control returns to the caller.
void qm_print_reattempt_success(u64 count) {
    qm_color_red(true);
    qm_print("\n");
    qm_print("Succeeded after ");
    qm_print_u64_grouped(count, 0);
    qm_print(" re-attempt(s). Please check your hardware for stability.");
    qm_print("\n\n");
    qm_color_default();
}
