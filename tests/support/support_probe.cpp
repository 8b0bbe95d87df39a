// Runs the support routine named by argv[1] in a real process. Used by the
// tests of fatal stops, prompts and exit statuses.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string what = argv[1];
    if (what == "fatal") qm_fatal("Something broke.");
    if (what == "assert") qm_assert_fail(L"Title: ", L"detail1", L"detail2");
    if (what == "limit") qm_limit_exceeded_fail(L"Architectural Limit Exceeded: ", L"Subject", L"Detail");
    if (what == "value_limit") qm_value_limit_fail(7, 5, L"VST: Out of Range");
    if (what == "hardware") qm_hardware_error_fail();
    if (what == "read_int") {
        u64 n = qm_read_int(L"Option: ", 1, 4);
        std::printf("\nresult=%llu\n", static_cast<unsigned long long>(n));
        return 0;
    }
    if (what == "read_line") {
        wchar_t b[64];
        qm_read_line_w(b, 64);
        std::printf("\nline=%ls\n", b);
        return 0;
    }
    if (what == "pause0") qm_pause_exit(0);
    return 3;
}
