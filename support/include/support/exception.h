// The program's exception types.
//
// Recoverable conditions are thrown by value as qm_exception and caught by
// reference; the top-level handler prints them with qm_print_exception.
#pragma once
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "support/fatal.h"
#include "support/types.h"

struct qm_exception : std::exception {
    i32 code = 0;
    // The code is an error number of the system (errno): set only where the
    // code comes from a failed system call or stands for one (from_errno,
    // qm_throw_errno). The program's own codes share the range (a failed
    // output check is 1, the value of EPERM), so the number alone never
    // makes a code an errno.
    bool errno_code = false;
    const char* static_message = nullptr; // fixed description, may be null
    std::string message;                  // text built at the throw site
    std::wstring wide_message;            // usually a path
    const char* type_name = "Generic Exception";

    qm_exception() = default;
    qm_exception(i32 code_, const char* static_message_, std::string message_ = {},
                 std::wstring wide_message_ = {})
        : code(code_), static_message(static_message_), message(std::move(message_)),
          wide_message(std::move(wide_message_)) {}

    // The exception of a system error: code = err, flagged as an errno when
    // err > 0.
    static qm_exception from_errno(i32 err, const char* static_message, std::string message = {},
                                   std::wstring wide_message = {});
};

// A failed modular check of a binary-splitting block. Its own type lets the
// swap-mode end step compute the block again.
struct qz_BSRModularCheckFailed : qm_exception {
    using qm_exception::qm_exception;
};

// An unrecoverable error wrapping the qm_exception that caused it. Not a
// qm_exception, so no handler for those catches it. what() tells what failed:
// the reason, the inner exception's message with the system's text for its
// code when that is an errno, and its path, one per line.
struct qm_error : std::exception {
    qm_exception inner;
    const char* reason = nullptr;

    qm_error(qm_exception&& inner_, const char* reason_);
    const char* what() const noexcept override;

  private:
    std::string text;
};

// Throws a qm_exception for a failed system call: code = err (flagged as an
// errno), the static message from the errno table, the system's reason
// (support::errno_reason) as message text, the path (moved in) as wide
// message.
[[noreturn]] void qm_throw_errno(i32 err, std::wstring&& path);
const char* qm_errno_message(i32 err);

namespace support {

// The system's reason for an error number: "errno 28: No space left on
// device"; empty for err <= 0.
std::string errno_reason(i32 err);

// The cause of a stop by this exception: the one its code tells
// (cause_of(i32)) when the code is an errno, else files.
stop_cause cause_of(const qm_exception& e);

} // namespace support

// Prints a caught exception in red; does not stop the program.
void qm_print_exception(const qm_exception& e);

// Runs a tool body the way the top-level handler does: a qm_exception is
// printed with qm_print_exception, any other std::exception as
// "Uncaught std exception: " and its what() text, then the stop note
// (support/fatal.h) when one is set: the one of the cause its error number
// tells (support::cause_of: a code that is an errno, a qm_error's inner
// one; memory for std::bad_alloc). Returns true
// when the body finished without an exception.
template <class F> bool qm_run_guarded(F&& body);
void qm_print_std_exception(const std::exception& e);

template <class F> bool qm_run_guarded(F&& body) {
    support::stop_cause cause = support::stop_cause::files;
    try {
        body();
        return true;
    } catch (const qm_exception& e) {
        qm_print_exception(e);
        cause = support::cause_of(e);
    } catch (const qm_error& e) {
        qm_print_std_exception(e);
        cause = support::cause_of(e.inner);
    } catch (const std::bad_alloc& e) {
        qm_print_std_exception(e);
        cause = support::stop_cause::system;
    } catch (const std::exception& e) {
        qm_print_std_exception(e);
    }
    support::print_stop_note(cause);
    return false;
}
