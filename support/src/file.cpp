// qm_file: open, create, close, rename and seek with re-attempts and fatal
// stops, and the plain reads and writes.
#include "support/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/internal/console_internal.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/raid_file.h"
#include "support/strings.h"

namespace {

// Permission bits passed to open and mkdir; the process umask still clears bits from them.
constexpr mode_t file_mode = 0666;
constexpr mode_t dir_mode = 0775;

// The narrow form handed to the system, released at scope exit.
struct narrow_path {
    char* text;
    // Narrows without a heap; the destructor frees the text, and deleting the copy operations
    // ensures it is freed once.
    explicit narrow_path(const wchar_t* w) : text(qm_wcs_to_str_checked(nullptr, w)) {}
    ~narrow_path() { qm_free(text); }
    narrow_path(const narrow_path&) = delete;
    narrow_path& operator=(const narrow_path&) = delete;
};

// Creates the file, or truncates an existing one to zero length. If fdopen fails, the descriptor
// is closed so that it is not leaked; errno from the failing call is left for callers to read.
FILE* create_stream(const char* path, int extra_flags = 0) {
    // open() rather than fopen() so the permission bits are explicit.
    const int fd = ::open(path, O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC | extra_flags, file_mode);
    if (fd < 0) return nullptr;
    FILE* fp = ::fdopen(fd, "wb+");
    if (!fp) ::close(fd);
    return fp;
}

// On failure the handle is reset to empty and 1 is returned, without touching errno. On success
// the path is duplicated on the heap; a non-null f->path is what the close functions test to
// decide whether a file is open.
i32 attach(qm_heap* heap, qm_file* f, const wchar_t* path, FILE* fp) {
    if (!fp) {
        *f = qm_file{};
        return 1;
    }
    f->path = qm_wcsdup_checked(heap, path);
    f->fp = fp;
    return 0;
}

void release_path(qm_file* f) {
    qm_free(f->path);
    *f = qm_file{};
}

void close_stream(qm_file* f) {
    // fclose releases the stream even when it fails, so the pointer is cleared before the fatal
    // stop.
    if (std::fclose(f->fp) != 0) {
        f->fp = nullptr;
        qm_fatal("Unable to close file.");
    }
    f->fp = nullptr;
}

} // namespace

i32 qm_file_try_open_read(qm_heap* heap, qm_file* f, const wchar_t* path) {
    narrow_path p(path);
    return attach(heap, f, path, std::fopen(p.text, "rb"));
}

void qm_file_open_read(qm_heap* heap, qm_file* f, const wchar_t* path) {
    // Keeps re-attempting until the file opens. Each failure prints errno's reason and waits for
    // ENTER.
    while (qm_file_try_open_read(heap, f, path) != 0)
        support::file_reattempt_prompt("Unable to open or create file.", errno, path);
}

i32 qm_file_try_create(qm_heap* heap, qm_file* f, const wchar_t* path) {
    narrow_path p(path);
    return attach(heap, f, path, create_stream(p.text));
}

std::string support::file_error_reason(i32 error) {
    // not_regular_file is a sentinel kept apart from errno values, so it gets its own text.
    return error == not_regular_file ? std::string("Not a regular file.") : errno_reason(error);
}

i32 support::file_try_open_regular(qm_heap* heap, qm_file* f, const wchar_t* path, bool create) {
    *f = qm_file{};
    narrow_path p(path);
    // O_NOFOLLOW refuses a symbolic link at the final name. O_NONBLOCK keeps the open of a FIFO
    // from waiting for its other end, and it is cleared again once fstat has confirmed a regular
    // file.
    const int flags =
        O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY);
    // An injected error is returned before any open, and injected_open_error has already set errno
    // to it.
    if (const int e = injected_open_error(p.text)) return e;
    const int fd = ::open(p.text, flags, file_mode);
    if (fd < 0) {
        // Falls back to EIO so that a failure can never be returned as 0, which means success.
        const int e = errno != 0 ? errno : EIO;
        // A link (ELOOP), or a FIFO without a reader (ENXIO), at the name.
        struct stat st;
        // If the name exists but is not a regular file, the refusal is reported as
        // not_regular_file rather than as the raw errno.
        return ::lstat(p.text, &st) == 0 && !S_ISREG(st.st_mode) ? not_regular_file : e;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return not_regular_file;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* fp = ::fdopen(fd, create ? "wb" : "rb");
    if (!fp) {
        const int e = errno != 0 ? errno : EIO;
        ::close(fd);
        return e;
    }
    attach(heap, f, path, fp);
    return 0;
}

// O_NOFOLLOW refuses a link at the name. With exclusive set, O_EXCL makes the call fail with
// EEXIST when the name already exists.
i32 support::file_try_create_private(qm_heap* heap, qm_file* f, const wchar_t* path,
                                     bool exclusive) {
    narrow_path p(path);
    FILE* fp = create_stream(p.text, O_NOFOLLOW | (exclusive ? O_EXCL : 0));
    // The error is taken before attach runs, so the heap copy of the path cannot change what is
    // returned.
    const int e = fp ? 0 : (errno != 0 ? errno : EIO);
    attach(heap, f, path, fp);
    return e;
}

void qm_file_create(qm_heap* heap, qm_file* f, const wchar_t* path) {
    while (qm_file_try_create(heap, f, path) != 0)
        support::file_reattempt_prompt("Unable to create file.", errno, path);
}

void support::print_file_error(const char* what, int err, const wchar_t* path) {
    qm_print("\n");
    qm_color_red(true);
    qm_print(what);
    qm_print("\n\n");
    qm_print_w(path);
    qm_print("\n");
    qm_print(support::errno_reason(err));
    qm_print("\n");
    qm_color_default();
}

// Returns after ENTER, so the caller's loop makes the next attempt.
void support::file_reattempt_prompt(const char* what, int err, const wchar_t* path) {
    support::print_file_error(what, err, path);
    qm_color_red(true);
    qm_print("Re-attempting...");
    qm_print("\n");
    qm_color_default();
    qm_read_int(support::enter_prompt, 0, UINT64_MAX);
}

// The path is released and the handle emptied even when fclose fails; the failure is only returned
// as an errno value, with EIO when errno is 0.
i32 support::file_try_close(qm_file* f) {
    if (!f || !f->path) return 0;
    const i32 e = std::fclose(f->fp) == 0 ? 0 : (errno != 0 ? errno : EIO);
    f->fp = nullptr;
    release_path(f);
    return e;
}

// An absolute path is returned unchanged, and so is any path when getcwd fails. A working folder
// longer than 4096 bytes makes getcwd fail. An empty path yields the folder itself.
std::wstring support::full_path(const std::wstring& path) {
    if (!path.empty() && path[0] == L'/') return path;
    char b[4096];
    if (!::getcwd(b, sizeof b)) return path;
    // Each byte as one character, the inverse of the narrowing at the
    // system call: a folder named in UTF-8 comes back as the same bytes.
    std::wstring dir = raid::widen(b);
    if (path.empty()) return dir;
    return qm_path_join(std::move(dir), path.c_str());
}

void qm_file_close(qm_file* f) {
    if (!f || !f->path) return;
    close_stream(f);
    release_path(f);
}

void qm_file_close_delete(qm_file* f) {
    if (!f || !f->path) return;
    close_stream(f);
    // The path is still held here, and it is freed only after the file has been removed.
    qm_file_remove(f->path);
    release_path(f);
}

void qm_file_close_delete_quiet(qm_file* f) {
    if (!f || !f->path) return;
    // A failing fclose is ignored here, so no stop can occur.
    if (f->fp) std::fclose(f->fp);
    f->fp = nullptr;
    qm_file_remove(f->path);
    release_path(f);
}

// Whatever mode the file had before, it is open read-only at the new path after this call.
void qm_file_rename_reopen(qm_heap* heap, qm_file* f, const wchar_t* new_path) {
    close_stream(f);
    qm_file_rename(f->path, new_path);
    release_path(f);
    qm_file_open_read(heap, f, new_path);
}

i32 qm_file_try_seek(qm_file* f, u64 offset) {
    // Offsets above INT64_MAX cannot be represented in off_t, so they fail without calling fseeko.
    if (offset > static_cast<u64>(INT64_MAX)) return 1;
    return ::fseeko(f->fp, static_cast<off_t>(offset), SEEK_SET) != 0 ? 1 : 0;
}

void qm_file_seek(qm_file* f, u64 offset) {
    if (qm_file_try_seek(f, offset) != 0) {
        qm_print_errno();
        qm_fatal("Unable to move file pointer.");
    }
}

u64 qm_file_tell(qm_file* f) {
    // ftello's failure value of -1 becomes UINT64_MAX after the cast.
    return static_cast<u64>(::ftello(f->fp));
}

u64 qm_file_read(qm_file* f, void* buffer, u64 bytes) {
    return std::fread(buffer, 1, bytes, f->fp);
}

u64 qm_file_write(qm_file* f, const void* buffer, u64 bytes) {
    return std::fwrite(buffer, 1, bytes, f->fp);
}

void qm_file_flush(qm_file* f) {
    std::fflush(f->fp);
}

// Stores the low 16 bits of each wide character in little-endian order, so L'A' (0x41) is written
// as the bytes 41 00. Upper bits of wider code points are dropped. The return value counts only
// whole units written.
u64 qm_file_write_utf16(qm_heap* heap, qm_file* f, const wchar_t* text) {
    const u64 n = qm_wcslen(text);
    if (n == 0) return 0;
    u8* block = static_cast<u8*>(qm_heap_alloc(heap, 2 * n, 8));
    for (u64 i = 0; i < n; i++) {
        const u32 c = static_cast<u32>(text[i]);
        block[2 * i] = static_cast<u8>(c);
        block[2 * i + 1] = static_cast<u8>(c >> 8);
    }
    const u64 written = qm_file_write(f, block, 2 * n);
    qm_free(block);
    return written / 2;
}

u64 qm_file_read_utf16(qm_heap* heap, qm_file* f, wchar_t* buffer, u64 n) {
    if (n == 0) return 0;
    u8* block = static_cast<u8*>(qm_heap_alloc(heap, 2 * n, 8));
    // A short read counts only complete units: with 5 bytes left and n = 4, units is 2 and the odd
    // byte is dropped.
    const u64 units = qm_file_read(f, block, 2 * n) / 2;
    for (u64 i = 0; i < units; i++)
        buffer[i] = static_cast<wchar_t>(block[2 * i] | static_cast<u32>(block[2 * i + 1]) << 8);
    // Units the file did not hold read as zeros.
    for (u64 i = units; i < n; i++)
        buffer[i] = 0;
    qm_free(block);
    return units;
}

// Reports 1 only if the file can be opened for reading; a file that exists but cannot be read
// gives 0.
i32 qm_file_exists(const wchar_t* path) {
    narrow_path p(path);
    FILE* fp = std::fopen(p.text, "rb");
    if (!fp) return 0;
    std::fclose(fp);
    return 1;
}

void qm_file_remove(const wchar_t* path) {
    narrow_path p(path);
    // The result of remove is ignored; a missing file raises no error.
    std::remove(p.text);
}

void qm_file_rename(const wchar_t* old_path, const wchar_t* new_path) {
    narrow_path from(old_path), to(new_path);
    while (std::rename(from.text, to.text) != 0) {
        // errno is saved before printing, since printing may overwrite it.
        const int e = errno;
        qm_print_error("Unable to rename file.");
        qm_print("\n\n");
        qm_print_w(new_path);
        qm_print("\n");
        qm_print(support::errno_reason(e));
        qm_print("\n\n");
        qm_print("Re-attempting...");
        qm_read_int(support::enter_prompt, 0, UINT64_MAX);
    }
}

namespace {

// A null hook means that no error is injected and no callback is made.
support::sync_hook g_sync_hook = nullptr;
support::open_hook g_open_hook = nullptr;
support::read_hook g_read_hook = nullptr;
support::remove_hook g_remove_hook = nullptr;

} // namespace

void support::set_sync_hook(sync_hook hook) {
    g_sync_hook = hook;
}

void support::set_open_hook(open_hook hook) {
    g_open_hook = hook;
}

int support::injected_open_error(const char* path) {
    const int e = g_open_hook ? g_open_hook(path) : 0;
    if (e != 0) errno = e;
    return e;
}

void support::set_read_hook(read_hook hook) {
    g_read_hook = hook;
}

int support::injected_read_error(const char* path) {
    const int e = g_read_hook ? g_read_hook(path) : 0;
    if (e != 0) errno = e;
    return e;
}

void support::set_remove_hook(remove_hook hook) {
    g_remove_hook = hook;
}

// The hook's error is returned before any unlink, so the entry is kept. An entry that is already
// gone (ENOENT) counts as success.
int support::remove_entry(int dirfd, const char* name, const char* path) {
    if (const int e = g_remove_hook ? g_remove_hook(path) : 0) return e;
    if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT) return 0;
    return errno != 0 ? errno : EIO;
}

i32 support::sync_descriptor(int fd, const char* path, bool folder) {
    // The hook is only notified; its return value is not used, and the real fsync always follows.
    if (g_sync_hook) g_sync_hook(path, folder);
    i32 e = ::fsync(fd) == 0 ? 0 : errno;
    // Some file systems keep no folder state to sync and say so.
    if (folder && (e == EINVAL || e == ENOTSUP)) e = 0;
    return e;
}

i32 qm_file_sync(qm_file* f) {
    // Flushing first moves stdio's buffered data into the descriptor; otherwise fsync would miss
    // it.
    if (std::fflush(f->fp) != 0) return errno ? errno : EIO;
    // A handle without a path is narrowed from an empty string.
    narrow_path p(f->path ? f->path : L"");
    return support::sync_descriptor(::fileno(f->fp), p.text, false);
}

i32 qm_folder_sync(const wchar_t* folder) {
    // A null or empty folder name means the current folder.
    const bool here = !folder || !*folder;
    narrow_path p(here ? L"." : folder);
    const int fd = ::open(p.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const i32 e = support::sync_descriptor(fd, p.text, true);
    ::close(fd);
    return e;
}

void qm_make_dir(const wchar_t* path) {
    narrow_path p(path);
    ::mkdir(p.text, dir_mode);
}

i32 qm_errno() {
    return errno;
}

void qm_print_errno() {
    const int e = errno; // printing may itself change errno
    qm_print_w(L"errno: ");
    qm_print_w(std::to_wstring(e));
    qm_print_w(L"\n");
}
