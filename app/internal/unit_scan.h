// Reading a UTF-16 report one 16-bit unit at a time, and the keyword scan
// with which the report's user name and the validator's fields are found.
#pragma once
#include <cstdio>

#include "support/file.h"
#include "support/types.h"

namespace app {

// The next little-endian 16-bit unit of the file, or -1 at its end (an odd
// last byte is dropped).
inline i32 read_unit(qm_file& f) {
    u8 b[2];
    if (qm_file_read(&f, b, 2) != 2) return -1;
    return b[0] | (b[1] << 8);
}

// Looks for the letters of a keyword in order, one unit at a time. A line
// feed puts the scan inside a line and '#' or ':' outside; inside a line
// every unit equal to the next wanted letter advances the match, others are
// passed over without undoing it. So "Username" is found on a line that
// spells it, but never on a line that a '#' or ':' ended before it.
struct keyword_scan {
    const char* word;
    u64 length;
    bool inside;
    u64 matched = 0;

    keyword_scan(const char* word_, u64 length_, bool start_inside)
        : word(word_), length(length_), inside(start_inside) {}

    // True once every letter has matched.
    bool feed(i32 unit) {
        if (unit == '\n') {
            inside = true;
        } else if (unit == '#' || unit == ':') {
            inside = false;
        } else if (inside && unit == static_cast<u8>(word[matched])) {
            matched++;
        }
        return matched == length;
    }
};

// Feeds the file's units to the scan until it has matched; false when the
// file ends first.
inline bool find_keyword(qm_file& f, keyword_scan& scan) {
    for (;;) {
        i32 u = read_unit(f);
        if (u < 0) return false;
        if (scan.feed(u)) return true;
    }
}

} // namespace app
