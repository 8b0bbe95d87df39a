// The buffered writer: small writes collected in one large buffer.
//
// The stream itself is unbuffered, so every buffer-full write reaches the
// system at once and a short write (disk full) is seen where it happens, not
// later inside fclose.
#include <cerrno>
#include <cstring>
#include <string>

#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/strings.h"

namespace {

// Writes {p, n}; false on a short write.
bool write_out(qm_file* f, const void* p, u64 n) {
    return qm_file_write(f, p, n) == n;
}

// The system's reason and the file's path, after the errno line.
void print_reason(int err, const qm_file& f) {
    qm_print(support::errno_reason(err));
    qm_print("\n");
    if (f.path) qm_print_w(f.path);
    qm_print("\n");
}

[[noreturn]] void full_buffer_failed(const qm_file& f) {
    const int err = errno;
    qm_color_red(true);
    qm_print("\n");
    qm_print("Error Writing File.");
    qm_print("\n\n");
    qm_print_errno();
    print_reason(err, f);
    qm_color_default();
    qm_pause_exit(1);
}

} // namespace

void qm_bufwriter::create(qm_heap* heap, const wchar_t* path) {
    qm_file_create(heap, &file, path);
    std::setvbuf(file.fp, nullptr, _IONBF, 0);
    capacity = heap ? qm_heap_free_space(heap) / 2 : qm_bufwriter_default_capacity;
    if (capacity > qm_bufwriter_max_capacity) capacity = qm_bufwriter_max_capacity;
    buffer = static_cast<u8*>(qm_heap_alloc_or_empty(heap, capacity, 1));
    used = 0;
}

void qm_bufwriter::write(const void* bytes, u64 n) {
    const u8* p = static_cast<const u8*>(bytes);
    if (capacity == 0) {
        // No buffer to collect in: every write goes straight out.
        if (n && !write_out(&file, p, n)) full_buffer_failed(file);
        return;
    }
    while (n > 0) {
        u64 k = capacity - used;
        if (k > n) k = n;
        std::memcpy(buffer + used, p, k);
        used += k;
        p += k;
        n -= k;
        if (used == capacity) {
            if (!write_out(&file, buffer, capacity)) full_buffer_failed(file);
            used = 0;
        }
    }
}

void qm_bufwriter::write_cstr(const char* text) {
    write(text, qm_strlen(text));
}

void qm_bufwriter::write_utf16(const wchar_t* text) {
    for (; *text; text++) {
        const u32 c = static_cast<u32>(*text);
        const u8 two[2] = {static_cast<u8>(c), static_cast<u8>(c >> 8)};
        write(two, 2);
    }
}

void qm_bufwriter::write_wcs_raw(const wchar_t* text) {
    write(text, qm_wcslen(text) * sizeof(wchar_t));
}

void qm_bufwriter::write_u64(u64 x) {
    write_cstr(std::to_string(x).c_str());
}

void qm_bufwriter::write_i64(i64 x) {
    if (x < 0) {
        write_cstr("-");
        write_u64(0 - static_cast<u64>(x));
        return;
    }
    write_u64(static_cast<u64>(x));
}

void qm_bufwriter::write_u64_w32(u64 x) {
    for (char c : std::to_string(x)) {
        const wchar_t w = c;
        write(&w, sizeof w);
    }
}

i32 qm_bufwriter::flush() {
    i32 status = 0;
    if (used != 0 && !write_out(&file, buffer, used)) {
        const int err = errno;
        qm_print_errno();
        qm_print_w(L"Error Writing File.");
        qm_print("\n");
        print_reason(err, file);
        status = 1;
    }
    used = 0;
    return status;
}

i32 qm_bufwriter::close() {
    const i32 status = flush();
    qm_file_close(&file);
    qm_free(buffer);
    buffer = nullptr;
    capacity = 0;
    return status;
}
