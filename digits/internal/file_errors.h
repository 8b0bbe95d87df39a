// Exceptions and number texts of the digit files.
#pragma once
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "support/exception.h"

namespace digits {

// x in decimal.
inline std::string u64_text(u64 x) {
    char b[24];
    std::snprintf(b, sizeof b, "%" PRIu64, x);
    return b;
}

// A short write: code errno, static "Error writing to file.", the system's
// reason (or that the write was cut short without one), the path.
[[noreturn]] inline void throw_write_error(const std::wstring& path) {
    const int e = errno;
    throw qm_exception::from_errno(e, "Error writing to file.",
                                   e > 0 ? support::errno_reason(e) : "The write was cut short.",
                                   path);
}

// A failure with the system error number, its reason and a static message.
[[noreturn]] inline void throw_errno(const char* static_message, const std::wstring& path) {
    const int e = errno;
    throw qm_exception::from_errno(e, static_message, support::errno_reason(e), path);
}

// A failure with a code and a built message text.
[[noreturn]] inline void throw_text(i32 code, std::string text) {
    throw qm_exception(code, nullptr, std::move(text));
}

} // namespace digits
