// Exception helpers: the errno table and the printer of caught exceptions.
#include "support/exception.h"

#include <cstring>

#include "support/console.h"

const char* qm_errno_message(i32 err) {
    switch (err) {
    case 2:
        return "File Does Not Exist";
    case 5:
        return "Hardware Error";
    case 12:
        return "Not Enough Memory";
    case 13:
        return "Access Denied";
    case 28:
        return "Disk is Full";
    default:
        return "Unknown C/C++ Error";
    }
}

// Zero or a negative value gives an empty string. This is the strerror_r form that returns char*,
// so sys may point into buf or to a static string.
std::string support::errno_reason(i32 err) {
    if (err <= 0) return {};
    char buf[128];
    const char* sys = strerror_r(err, buf, sizeof buf);
    return "errno " + std::to_string(err) + ": " + sys;
}

qm_exception qm_exception::from_errno(i32 err, const char* static_message, std::string message,
                                      std::wstring wide_message) {
    qm_exception e(err, static_message, std::move(message), std::move(wide_message));
    // Only a positive value counts as an errno, so cause_of maps the code only for those.
    e.errno_code = err > 0;
    return e;
}

// Any exception whose code is no errno counts as a file stop.
support::stop_cause support::cause_of(const qm_exception& e) {
    return e.errno_code ? cause_of(e.code) : stop_cause::files;
}

void qm_throw_errno(i32 err, std::wstring&& path) {
    qm_exception e = qm_exception::from_errno(err, qm_errno_message(err),
                                              support::errno_reason(err), std::move(path));
    // Clearing makes the caller's moved-from string certainly empty, since a move leaves it in an
    // unspecified state.
    path.clear();
    throw e;
}

// Prints in red, shows each message only when it is present, and then restores the default colour.
void qm_print_exception(const qm_exception& e) {
    qm_color_red(true);
    qm_print("\n\nException Encountered: ");
    qm_print(e.type_name ? e.type_name : "");
    qm_print("\nError Code: ");
    qm_print_i64(e.code);
    qm_print("\n");
    if (e.static_message) qm_print(e.static_message);
    if (!e.message.empty()) {
        qm_print("\n");
        qm_print(e.message);
    }
    if (!e.wide_message.empty()) {
        qm_print("\n");
        qm_print_w(e.wide_message);
    }
    qm_print("\n\n");
    qm_color_default();
}

void qm_print_std_exception(const std::exception& e) {
    qm_color_red(true);
    qm_print("Uncaught std exception: ");
    qm_print(e.what());
    qm_print("\n");
    qm_color_default();
}

// Builds the whole text once here, so what() only returns a pointer into it. The order is reason,
// fixed message, system reason, own message, then path.
qm_error::qm_error(qm_exception&& inner_, const char* reason_)
    : inner(std::move(inner_)), reason(reason_) {
    text = reason ? reason : "";
    text += "\n";
    if (inner.static_message) text += inner.static_message;
    // A program code is no errno, whatever its value.
    const std::string sys = inner.errno_code ? support::errno_reason(inner.code) : std::string();
    if (!sys.empty()) text += " (" + sys + ")";
    // A message that only repeats the system's reason is not shown twice.
    if (!inner.message.empty() && inner.message != sys) text += "\n" + inner.message;
    if (!inner.wide_message.empty()) {
        // Paths are narrowed for the system the same way: each character's
        // low byte.
        text += "\n";
        for (wchar_t c : inner.wide_message)
            text += static_cast<char>(static_cast<u32>(c) & 0xFF);
    }
}

// The pointer stays valid while this error lives and its text is unchanged.
const char* qm_error::what() const noexcept {
    return text.c_str();
}
