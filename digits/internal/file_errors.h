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

// A short write: code errno, static "Error writing to file.", the path.
[[noreturn]] inline void throw_write_error(const std::wstring& path) {
    throw qm_exception(errno, "Error writing to file.", {}, path);
}

// A failure with the system error number and a static message.
[[noreturn]] inline void throw_errno(const char* static_message, const std::wstring& path) {
    throw qm_exception(errno, static_message, {}, path);
}

// A failure with a code and a built message text.
[[noreturn]] inline void throw_text(i32 code, std::string text) {
    throw qm_exception(code, nullptr, std::move(text));
}

} // namespace digits
