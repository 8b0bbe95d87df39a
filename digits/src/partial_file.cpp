// Digit files under a temporary name until they are complete.
#include "digits/partial_file.h"

#include <cerrno>
#include <cstdio>

#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/heap.h"
#include "support/strings.h"

namespace digits {

namespace {

// The path as handed to the system: each character's low byte.
std::string narrow(const std::wstring& w) {
    std::string s(w.size(), '\0');
    for (size_t i = 0; i < w.size(); i++)
        s[i] = static_cast<char>(static_cast<u32>(w[i]) & 0xFF);
    return s;
}

} // namespace

void partial_file::create(qm_file& file) {
    const std::wstring temporary = temporary_path();
    qm_file_create(nullptr, &file, temporary.c_str());
    cleanup = support::cleanup_register(narrow(temporary).c_str(), support::cleanup_kind::scratch);
}

void partial_file::publish(qm_file& file) {
    if (!file.path) return;
    // What the stream still holds reaches the disk now, where a full disk
    // is a write error of this file rather than a failed close.
    if (std::fflush(file.fp) != 0) {
        const int e = errno;
        discard(file);
        throw qm_exception(e, "Error writing to file.", support::errno_reason(e), final_path);
    }
    qm_file_close(&file);
    const std::string from = narrow(temporary_path()), to = narrow(final_path);
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        const int e = errno;
        support::cleanup_forget(cleanup);
        cleanup = 0;
        throw qm_exception(e, "Unable to rename file.", support::errno_reason(e), temporary_path());
    }
    support::cleanup_forget(cleanup);
    cleanup = 0;
}

void partial_file::discard(qm_file& file) {
    if (!file.path) return;
    qm_file_close_delete_quiet(&file);
    support::cleanup_forget(cleanup);
    cleanup = 0;
}

} // namespace digits
