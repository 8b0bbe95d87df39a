// Growable narrow and wide character buffers on a qm_heap, and the number
// formats they append.
#include <cstring>

#include "support/fatal.h"
#include "support/strings.h"

namespace {

// Allocates qm_strbuf_initial_capacity characters from heap. A null result ends in
// qm_alloc_failure, so data is non-null after start.
template <class C> void start(qm_heap* heap, qm_basic_strbuf<C>* b) {
    b->data =
        static_cast<C*>(qm_heap_alloc(heap, qm_strbuf_initial_capacity * sizeof(C), alignof(C)));
    if (!b->data) qm_alloc_failure();
    b->length = 0;
    b->capacity = qm_strbuf_initial_capacity;
}

// Doubles capacity; for example, 16 becomes 32. It copies only the length characters in use, then
// frees the old block with qm_free rather than through heap.
template <class C> void grow(qm_heap* heap, qm_basic_strbuf<C>* b) {
    // A released buffer has no block to grow from.
    if (b->capacity == 0) qm_invalid_parameters_fail();
    const u64 capacity = 2 * b->capacity;
    C* data = static_cast<C*>(qm_heap_alloc(heap, capacity * sizeof(C), alignof(C)));
    std::memcpy(data, b->data, b->length * sizeof(C));
    qm_free(b->data);
    b->data = data;
    b->capacity = capacity;
}

// Grows only when the buffer is full, so length never exceeds capacity. No terminator is stored;
// callers rely on length.
template <class C> void put(qm_heap* heap, qm_basic_strbuf<C>* b, C c) {
    if (b->length == b->capacity) grow(heap, b);
    b->data[b->length++] = c;
}

// Narrow text of a number, appended character by character; into a wide
// buffer each byte is widened with sign extension, as for every narrow text.
template <class C> void put_text(qm_heap* heap, qm_basic_strbuf<C>* b, const char* s) {
    for (; *s; s++)
        put(heap, b, static_cast<C>(static_cast<signed char>(*s)));
}

std::string u64_text(u64 x) {
    return std::to_string(x);
}

std::string i64_text(i64 x) {
    // 0 - u64(x) gives the magnitude even for INT64_MIN, which becomes 9223372036854775808, where
    // negating in i64 would overflow.
    if (x < 0) return "-" + u64_text(0 - static_cast<u64>(x));
    return u64_text(static_cast<u64>(x));
}

// Truncates rather than rounds to three decimals: 2.3456 becomes "2.345" and -0.5 becomes
// "-0.500". The cap keeps the fraction to three digits even if the product reaches 1000.
std::string f3_text(double x) {
    std::string out;
    if (x < 0) {
        out = "-";
        x = -x;
    }
    const u64 i = static_cast<u64>(x);
    u64 r = static_cast<u64>((x - static_cast<double>(i)) * 1000);
    if (r > 999) r = 999;
    char frac[4] = {static_cast<char>('0' + r / 100), static_cast<char>('0' + r / 10 % 10),
                    static_cast<char>('0' + r % 10), 0};
    return out + u64_text(i) + "." + frac;
}

} // namespace

void qm_strbuf_init(qm_heap* heap, qm_strbuf* b) {
    start(heap, b);
}
void qm_wstrbuf_init(qm_heap* heap, qm_wstrbuf* b) {
    start(heap, b);
}
// Clearing keeps data and capacity, so the same block is reused for the next text.
void qm_strbuf_clear(qm_heap*, qm_strbuf* b) {
    b->length = 0;
}
void qm_wstrbuf_clear(qm_heap*, qm_wstrbuf* b) {
    b->length = 0;
}

// Hands data to the caller and resets the buffer to zeros. With capacity 0, the next append
// reaches grow and fails through qm_invalid_parameters_fail until init runs again.
char* qm_strbuf_release(qm_heap*, qm_strbuf* b) {
    char* d = b->data;
    *b = qm_strbuf{};
    return d;
}
wchar_t* qm_wstrbuf_release(qm_heap*, qm_wstrbuf* b) {
    wchar_t* d = b->data;
    *b = qm_wstrbuf{};
    return d;
}

void qm_strbuf_append_char(qm_heap* heap, qm_strbuf* b, char c) {
    put(heap, b, c);
}
void qm_wstrbuf_append_char(qm_heap* heap, qm_wstrbuf* b, wchar_t c) {
    put(heap, b, c);
}

void qm_strbuf_append_cstr(qm_heap* heap, qm_strbuf* b, const char* s) {
    put_text(heap, b, s);
}
void qm_wstrbuf_append_cstr(qm_heap* heap, qm_wstrbuf* b, const char* s) {
    put_text(heap, b, s);
}

// Narrowing keeps only the low byte of each wide character.
void qm_strbuf_append_wcstr(qm_heap* heap, qm_strbuf* b, const wchar_t* s) {
    for (; *s; s++)
        put(heap, b, static_cast<char>(*s));
}
void qm_wstrbuf_append_wcstr(qm_heap* heap, qm_wstrbuf* b, const wchar_t* s) {
    for (; *s; s++)
        put(heap, b, *s);
}

void qm_strbuf_append_u64(qm_heap* heap, qm_strbuf* b, u64 x) {
    put_text(heap, b, u64_text(x).c_str());
}
void qm_wstrbuf_append_u64(qm_heap* heap, qm_wstrbuf* b, u64 x) {
    put_text(heap, b, u64_text(x).c_str());
}
void qm_strbuf_append_i64(qm_heap* heap, qm_strbuf* b, i64 x) {
    put_text(heap, b, i64_text(x).c_str());
}
void qm_wstrbuf_append_i64(qm_heap* heap, qm_wstrbuf* b, i64 x) {
    put_text(heap, b, i64_text(x).c_str());
}
void qm_strbuf_append_grouped(qm_heap* heap, qm_strbuf* b, u64 x) {
    put_text(heap, b, qm_u64_to_string_grouped(x).c_str());
}
void qm_wstrbuf_append_grouped(qm_heap* heap, qm_wstrbuf* b, u64 x) {
    put_text(heap, b, qm_u64_to_string_grouped(x).c_str());
}
void qm_strbuf_append_f3(qm_heap* heap, qm_strbuf* b, double x) {
    put_text(heap, b, f3_text(x).c_str());
}
void qm_wstrbuf_append_f3(qm_heap* heap, qm_wstrbuf* b, double x) {
    put_text(heap, b, f3_text(x).c_str());
}

// Trace: for x = 1.25 with 1 decimal, i is 1 and f is 0.25; half becomes 0.05, f becomes 0.30, and
// the digit 3 gives "1.3". With decimals 0 the output is "1." with its point.
void qm_wstrbuf_append_fixed(qm_heap* heap, qm_wstrbuf* b, double x, u32 decimals) {
    if (x < 0) {
        put(heap, b, L'-');
        x = -x;
    }
    const u64 i = static_cast<u64>(x);
    double f = x - static_cast<double>(i);
    put_text(heap, b, u64_text(i).c_str());
    put(heap, b, L'.');
    if (decimals == 0) return;
    double half = 0.5;
    for (u32 k = 0; k < decimals; k++)
        half /= 10;
    f += half;
    // The rounding term may push f to 1 or beyond; digits are capped at 9
    // instead of carrying into the integer part.
    for (u32 k = 0; k < decimals; k++) {
        f *= 10;
        // Truncation takes the leading digit of the scaled fraction; subtracting it leaves the
        // rest for the next pass.
        u64 digit = static_cast<u64>(f);
        if (digit > 9) digit = 9;
        put(heap, b, static_cast<wchar_t>(L'0' + digit));
        f -= static_cast<double>(digit);
    }
}

void qm_strbuf_append_size(qm_heap* heap, qm_strbuf* b, u64 bytes, bool snap) {
    put_text(heap, b, qm_size_text(bytes, snap).c_str());
}
void qm_wstrbuf_append_size(qm_heap* heap, qm_wstrbuf* b, u64 bytes, bool snap) {
    put_text(heap, b, qm_size_text(bytes, snap).c_str());
}

// Copies n raw bytes, zeros included, without stopping at a terminator.
void qm_strbuf_append_bytes(qm_heap* heap, qm_strbuf* b, const void* bytes, u64 n) {
    const char* p = static_cast<const char*>(bytes);
    for (u64 i = 0; i < n; i++)
        put(heap, b, p[i]);
}

// Copies one field and drops every '\r'. For example, "ab\r\tcd" with '\t' appends "ab" and
// returns a pointer to "cd". At the string's end it returns the terminator, so a caller can tell
// the last field apart.
const char* qm_strbuf_append_field(qm_heap* heap, qm_strbuf* b, const char* s, char delimiter) {
    for (;; s++) {
        if (*s == 0) return s;
        if (*s == delimiter) return s + 1;
        if (*s != '\r') put(heap, b, *s);
    }
}
