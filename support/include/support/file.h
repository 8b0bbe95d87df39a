// Files with re-attempts and the buffered writer.
//
// A thin layer over stdio streams. Paths are wide inside the program and are
// narrowed (low 8 bits of each character) only at the system call. Opening,
// creating and renaming never give up: after a failure the user is told why
// (the system's reason and the path), asked to press ENTER (after freeing
// space, say, or reconnecting a drive) and the operation is tried again (at end of standard
// input that prompt is itself a fatal stop, so the loop cannot spin). Closing
// and seeking failures are fatal stops. Files are created with mode 0666
// (less the process umask).
#pragma once
#include <cstdio>
#include <string>

#include "support/heap.h"
#include "support/types.h"

struct qm_file {
    wchar_t* path = nullptr; // heap copy owned by the record; null when no file is open
    FILE* fp = nullptr;
};

// One attempt to open for reading ("rb"): 0 and the record filled on success,
// 1 on failure (the record is left empty, errno tells why). The path copy
// comes from heap.
i32 qm_file_try_open_read(qm_heap* heap, qm_file* f, const wchar_t* path);
void qm_file_open_read(qm_heap* heap, qm_file* f, const wchar_t* path);
// One attempt to create or truncate for reading and writing ("wb+").
i32 qm_file_try_create(qm_heap* heap, qm_file* f, const wchar_t* path);
void qm_file_create(qm_heap* heap, qm_file* f, const wchar_t* path);

namespace support {

// A file error the user must see: a newline, then in bright red the text,
// a blank line, the path, and the system's reason for err ("errno 2: No such
// file or directory"), each on its line; then the default colour.
void print_file_error(const char* text, int err, const wchar_t* path);
// The file error above, then "Re-attempting..." and a wait for ENTER: the
// prompt of the opens that never give up.
void file_reattempt_prompt(const char* text, int err, const wchar_t* path);

// One attempt to create path for reading and writing ("wb+"), never through a
// symbolic link: a link planted at that name fails the call instead of
// truncating whatever it points to. exclusive: the file must not exist yet.
// Returns 0 and fills the record, or the errno of the failure (the record is
// left empty).
i32 file_try_create_private(qm_heap* heap, qm_file* f, const wchar_t* path, bool exclusive);

// An error of the opens below beside the errno values: the entry at the
// path is not a regular file (a FIFO, a device, a folder, a link).
inline constexpr i32 not_regular_file = -1;
// The reason of such an error as messages show it: "Not a regular file." or
// the system's reason.
std::string file_error_reason(i32 error);
// One attempt to open a regular file, never through a symbolic link and
// never waiting on the open (a FIFO's open waits for its other end): for
// reading ("rb"), or, with `create`, created or truncated for writing
// ("wb"). Returns 0 and fills the record, not_regular_file, or the errno of
// the failure (the record is left empty). Reads and writes of the file then
// wait as they should.
i32 file_try_open_regular(qm_heap* heap, qm_file* f, const wchar_t* path, bool create);

// Closes the file and frees the path copy, also when the close fails; 0, or
// the errno of the failure. For a writer that reports the first failure of
// its write, sync or close with its own text instead of the close's stop.
i32 file_try_close(qm_file* f);

// The path as a message shows it: a relative path joined to the working
// directory ("" is the working directory itself), so that it names the file
// wherever the user reads it. An absolute path is returned as it is.
std::wstring full_path(const std::wstring& path);

} // namespace support

// Nothing for null or a record without path; else closes (failure: fatal
// "Unable to close file.") and frees the path copy.
void qm_file_close(qm_file* f);
// The same, then removes the file.
void qm_file_close_delete(qm_file* f);
// Closes ignoring errors, removes the file, frees the path copy.
void qm_file_close_delete_quiet(qm_file* f);
// Closes, renames to new_path (re-attempted), and opens new_path for reading.
void qm_file_rename_reopen(qm_heap* heap, qm_file* f, const wchar_t* new_path);

// Absolute seek; failure prints the errno line and is fatal "Unable to move
// file pointer.".
void qm_file_seek(qm_file* f, u64 offset);
// Absolute seek; 0 on success, else non-zero.
i32 qm_file_try_seek(qm_file* f, u64 offset);
u64 qm_file_tell(qm_file* f);
// Up to bytes bytes; returns the number read / written. Callers decide what a
// short count means.
u64 qm_file_read(qm_file* f, void* buffer, u64 bytes);
u64 qm_file_write(qm_file* f, const void* buffer, u64 bytes);
void qm_file_flush(qm_file* f);

// Each character as its low 16 bits, little-endian, in one write (scratch of
// 2 * length bytes from heap); returns the characters written.
u64 qm_file_write_utf16(qm_heap* heap, qm_file* f, const wchar_t* text);
// Up to n 16-bit units into buffer[0..n), one character per unit; the rest of
// the n characters are zero. Returns the units read.
u64 qm_file_read_utf16(qm_heap* heap, qm_file* f, wchar_t* buffer, u64 n);

// The file's length in bytes, found by seeking and reading. A missing file
// starts the re-attempt prompt of qm_file_open_read.
u64 qm_file_probe_size(const wchar_t* path);
// 1 when the path opens for reading, else 0.
i32 qm_file_exists(const wchar_t* path);
// remove(): a file or an empty folder; the result is ignored.
void qm_file_remove(const wchar_t* path);
// rename(), re-attempted until it succeeds. An existing new_path is replaced
// in one step: at every instant one of the two files holds that name.
void qm_file_rename(const wchar_t* old_path, const wchar_t* new_path);
// Writes what the stream buffers and waits until the file's data and size
// are on the storage device; 0 on success, else the errno of the failure.
i32 qm_file_sync(qm_file* f);
// Waits until the folder's entries (a rename or a new file in it) are on the
// storage device; null or "" is the working directory. 0 on success, also on
// a file system that cannot sync a folder, else the errno of the failure.
i32 qm_folder_sync(const wchar_t* folder);
// mkdir with mode 0775; the result is ignored.
void qm_make_dir(const wchar_t* path);

namespace support {

// fsync of an open file or folder; `path` names it for the sync hook. 0 on
// success, also for a folder on a file system that cannot sync one (EINVAL,
// ENOTSUP), else the errno of the failure. Every sync of the program's own
// files goes through here (qm_file_sync and qm_folder_sync too).
i32 sync_descriptor(int fd, const char* path, bool folder);

// Test hook of the syncs: sees the path of every sync_descriptor call
// before it syncs, so that a test can tell the order in which a run makes
// its files durable. Null (the default) does nothing; nothing in the
// program sets it.
using sync_hook = void (*)(const char* path, bool folder);
void set_sync_hook(sync_hook hook);

// Test hook of the opens of the files a resume reads first: the checkpoint
// (file_try_open_regular, which other files go through too) and the swap
// folders' markers (raid::read_marker, the marker's open and claim). It sees
// the path about to be opened (as the program names it: a marker's is its
// folder's path joined with its name) and returns an errno value to fail
// that open with, or 0 to let it run: a file that cannot be read (EACCES,
// EIO) where the test runs as root, which reads any file. Null (the default)
// does nothing; nothing in the program sets it.
using open_hook = int (*)(const char* path);
void set_open_hook(open_hook hook);
// The hook's error for an open of path (errno set to it), 0 without one.
int injected_open_error(const char* path);

// Test hook of the reads of the same files, once they are open: the
// checkpoint's (checkpoint::read_text_file, the resume note's look) and a
// marker's (raid::read_marker, which every look at a marker's text goes
// through). It sees the path as the open hook does and returns an errno
// value to fail that read with, or 0 to let it run: a file that opens but
// whose read fails (EIO at pread, as a failing disk gives). Null (the
// default) does nothing; nothing in the program sets it.
using read_hook = int (*)(const char* path);
void set_read_hook(read_hook hook);
// The hook's error for a read of path (errno set to it), 0 without one.
int injected_read_error(const char* path);

// Removes the entry `name` of the folder `dirfd` (AT_FDCWD: the working
// folder) with unlinkat; `path` names it for the remove hook and is what
// messages show. 0 when it went or nothing was there, else the errno of the
// failure: the removals of a swap-mode run's own files (its checkpoint, its
// run record, its markers), whose failure the run says.
int remove_entry(int dirfd, const char* name, const char* path);
// Test hook of those removals: sees the path as the open hook does and
// returns an errno value to fail that removal with (the entry stays), or 0
// to let it run: a removal a failing drive refuses (EIO at unlink). Null
// (the default) does nothing; nothing in the program sets it.
using remove_hook = int (*)(const char* path);
void set_remove_hook(remove_hook hook);

} // namespace support

i32 qm_errno();
// "errno: <n>\n"
void qm_print_errno();
// The "File IO:" option line is qm_print_file_api of console.h.

// Collects many small writes into one large buffer from a heap.
//
// A short write while the buffer is full is a fatal stop. flush and close
// report a short write and return 1 (0 when everything was written), so that
// a caller never takes a truncated file for a complete one.
struct qm_bufwriter {
    qm_file file;
    u8* buffer = nullptr;
    u64 capacity = 0;
    u64 used = 0;

    // Creates the file (re-attempted). Capacity: half the heap's free space,
    // 512 without a heap, at most 1 GiB.
    void create(qm_heap* heap, const wchar_t* path);
    void write(const void* bytes, u64 n);
    void write_cstr(const char* text);
    // Each character as two bytes, its low 16 bits little-endian.
    void write_utf16(const wchar_t* text);
    // The 32-bit characters as they lie in memory.
    void write_wcs_raw(const wchar_t* text);
    void write_u64(u64 x);
    void write_i64(i64 x);
    // The decimal digits, each as a 32-bit character.
    void write_u64_w32(u64 x);
    [[nodiscard]] i32 flush();
    // Writes what is buffered, closes the file and frees the buffer, also
    // after a failed write.
    [[nodiscard]] i32 close();
};

// Buffer capacity limits of the writer.
constexpr u64 qm_bufwriter_default_capacity = 512;
constexpr u64 qm_bufwriter_max_capacity = u64{1} << 30;
