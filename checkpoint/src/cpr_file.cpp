// The checkpoint file: its header and seal, the atomic write and the
// loader's read.
#include "checkpoint/cpr_file.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "checkpoint/cpr_text.h"
#include "checkpoint/stop_hook.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/sha256.h"
#include "support/raid_file.h"
#include "support/strings.h"
#include "support/version.h"

namespace {

checkpoint::stop_hook g_stop_hook = nullptr;

constexpr wchar_t text_unreadable[] = L"Unable to read the checkpoint file.";
constexpr wchar_t text_unwritable[] = L"Unable to write the checkpoint file.";
constexpr wchar_t text_not_regular[] = L"Not a regular file.";

// The stop `what`, the file's full path and the reason.
[[noreturn]] void stop_at(const wchar_t* what, const std::wstring& path, const std::wstring& reason,
                          support::stop_cause cause = support::stop_cause::files) {
    const std::wstring why =
        std::wstring(what) + L"\n\n" + support::full_path(path) + L"\n" + reason;
    qm_fatal_w(why.c_str(), cause);
}

// A checkpoint the system keeps from the program (no permission, a failing
// drive) is sound: the stop names it with the reason and what mends it, and
// its cause keeps the computation. Any other error leaves it to the note of
// the files.
[[noreturn]] void unreadable(int error) {
    std::wstring reason = raid::widen(support::errno_reason(error));
    const support::stop_cause cause = support::cause_of(error);
    if (cause == support::stop_cause::system)
        reason += L"\n\n" + raid::widen(support::mend_to_resume(error));
    stop_at(text_unreadable, checkpoint::file_name, reason, cause);
}

// Creates the "(new)" file empty for writing, never through a symbolic link
// and never waiting on the open of a FIFO (which, without a reader, would
// wait for ever). Something at that name that is no regular file is a stop
// with nothing changed; any other failure is re-attempted as every new file
// is (a full folder, no permission).
void create_new_file(qm_file* f) {
    const wchar_t* const path = checkpoint::new_file_name;
    for (;;) {
        const i32 e = support::file_try_open_regular(nullptr, f, path, true);
        if (e == 0) return;
        if (e == support::not_regular_file) stop_at(text_unwritable, path, text_not_regular);
        support::file_reattempt_prompt("Unable to create file.", e, path);
    }
}

} // namespace

void checkpoint::unwritable(i32 error, const std::wstring& path) {
    // A full disk or a lost drive is something the user can mend and then
    // resume: what failed and where decides what to free or reconnect.
    stop_at(text_unwritable, path, raid::widen(support::errno_reason(error)),
            support::cause_of(error));
}

void checkpoint::set_stop_hook(stop_hook hook) {
    g_stop_hook = hook;
}

void checkpoint::run_stop_hook(stop_point where) {
    if (g_stop_hook) g_stop_hook(where);
}

std::wstring checkpoint::version_text() {
    return qmb_STR_a_to_w_direct(ARVONEL_VERSION);
}

std::wstring checkpoint::header_text() {
    std::wstring t(1, wchar_t(0xFEFF));
    qzg_CPR_write_header(t, header_title);
    qzg_CPR_write_field(t, L"Program Version: ", version_text());
    t += L"\r\n";
    return t;
}

std::string checkpoint::text_hash(const wchar_t* text, u64 n) {
    qm_sha256_state h;
    u8 units[4 * 256];
    for (u64 i = 0; i < n;) {
        u64 k = 0;
        for (; k < 256 && i < n; ++k, ++i) {
            const u32 c = static_cast<u32>(text[i]);
            for (int b = 0; b < 4; ++b)
                units[4 * k + b] = static_cast<u8>(c >> (8 * b));
        }
        h.update(units, 4 * k);
    }
    u32 digest[8];
    h.finish(digest);
    return qm_sha256_digest_hex(digest);
}

std::wstring checkpoint::sealed_text(std::wstring&& frames) {
    std::wstring t = std::move(frames);
    t += end_marker;
    const std::string hex = text_hash(t.data(), t.size());
    qzg_CPR_write_field(t, L"Hash:", qmb_STR_a_to_w_direct(hex));
    return t;
}

bool checkpoint::seal_holds(const std::wstring& text) {
    const std::size_t star = text.find(L"\n*");
    if (star == std::wstring::npos) return false;
    const std::size_t line = text.find(L'\n', star + 1);
    const std::size_t blank = line == std::wstring::npos ? line : text.find(L'\n', line + 1);
    if (blank == std::wstring::npos) return false;
    const std::size_t tab = text.find(L'\t', blank + 1);
    if (tab == std::wstring::npos) return false;
    const std::size_t end = text.find_first_of(L"\r\n", tab + 1);
    const std::string hex = text_hash(text.data(), blank + 1);
    return text.compare(tab + 1, end == std::wstring::npos ? end : end - tab - 1,
                        raid::widen(hex)) == 0;
}

void checkpoint::write_text_file(const std::wstring& text,
                                 const std::function<void()>& before_rename) {
    qm_file f;
    create_new_file(&f);
    const u64 written = qm_file_write_utf16(nullptr, &f, text.c_str());
    // A short write's reason, before anything else can change errno.
    i32 error = written == text.size() ? 0 : (errno != 0 ? errno : EIO);
    // The first failure is the one to report: a full disk shows in the
    // write or in the flush of the sync, and the close then fails too.
    if (error == 0) error = qm_file_sync(&f);
    const i32 closed = support::file_try_close(&f);
    if (error == 0) error = closed;
    // The old file is still in place: a stop here loses nothing.
    if (error != 0) unwritable(error, new_file_name);
    if (before_rename) before_rename();
    run_stop_hook(stop_point::file_written);
    // One step: the name holds the old checkpoint or the new one, never none.
    qm_file_rename(new_file_name, file_name);
    if (const i32 e = qm_folder_sync(nullptr)) unwritable(e, file_name);
}

std::wstring checkpoint::read_text_file() {
    // Opened once: a checkpoint that cannot be read (no permission, a
    // failing drive) is a stop that says what to mend; waiting at a prompt
    // would not mend it. Never through a symbolic link,
    // and never waiting on a FIFO, whose open would otherwise wait for a
    // writer for ever.
    qm_file f;
    const i32 e = support::file_try_open_regular(nullptr, &f, file_name, false);
    if (e == support::not_regular_file) stop_at(text_unreadable, file_name, text_not_regular);
    if (e != 0) unreadable(e);
    std::vector<u8> bytes;
    u8 block[1 << 16];
    // A read that fails (a failing drive) is a stop as an open that fails
    // is: the file opened tells nothing about its words.
    int r = support::injected_read_error(raid::narrow(file_name).c_str());
    while (r == 0) {
        const u64 n = qm_file_read(&f, block, sizeof block);
        bytes.insert(bytes.end(), block, block + n);
        if (n < sizeof block) break;
    }
    if (r == 0 && std::ferror(f.fp)) r = errno != 0 ? errno : EIO;
    if (r != 0) {
        qm_file_close(&f);
        unreadable(r);
    }
    qm_file_close(&f);
    std::wstring t(bytes.size() / 2, L'\0');
    for (u64 i = 0; i < t.size(); ++i)
        t[i] = static_cast<wchar_t>(bytes[2 * i] | static_cast<u32>(bytes[2 * i + 1]) << 8);
    return t;
}
