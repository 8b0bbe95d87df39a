// The lines of the "Last Digits" block.
#include "app/internal/last_digits.h"

#include "constants/job.h"
#include "support/strings.h"

// Builds lines of up to 50 digits in groups of 10. A full line's position is the digit count up to
// its end.
std::vector<app::last_digits_line> app::last_digits_lines(const qz_job& job) {
    std::vector<last_digits_line> lines;
    const u64 start = job.last_digits_start;
    last_digits_line current;
    for (u64 i = start; i < job.dec; i++) {
        const u64 k = i - start;
        // The digit output keeps at most 100 digits and a NUL.
        if (k >= 100 || job.last_digits[k] == 0) break;
        current.digits += job.last_digits[k];
        // Groups are keyed on the absolute index. For example, start 995 and dec 1000 give five
        // digits, then a space and a line with position 1000.
        if ((i + 1) % 10 == 0) current.digits += ' ';
        if ((i + 1) % 50 == 0) {
            current.position = i + 1;
            lines.push_back(std::move(current));
            current = last_digits_line();
        }
    }
    if (!current.digits.empty()) lines.push_back(std::move(current));
    return lines;
}

std::string app::last_digits_text(const qz_job& job, const char* eol) {
    std::string t;
    for (const last_digits_line& l : last_digits_lines(job)) {
        t += l.digits;
        // A trailing partial line keeps the position of a freshly made line, and it is printed
        // only when nonzero.
        if (l.position) t += " :  " + qm_u64_to_string_grouped(l.position);
        t += eol;
    }
    return t;
}
