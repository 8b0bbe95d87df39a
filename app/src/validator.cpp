// The Benchmark Validator: reads a report back as 16-bit units, checks its
// encoding and version, recomputes the signature over the text above the
// "----" line and prints the two times the signature carries. Every refusal
// is a fatal stop (exit status 1); nothing is written.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/internal/unit_scan.h"
#include "app/validation.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/file.h"

namespace {

constexpr u64 k_path_capacity = 1020; // 1,019 characters and the terminator
constexpr u64 k_longest_version = 1000;

[[noreturn]] void invalid_file() {
    qm_fatal("Invalid File");
}

// The version as a number of hundred-thousandths. A value that is no finite
// number, or whose code would not fit 32 bits ("1e10", "inf", 25 digits),
// cannot be a version: the file is unreadable, not old.
i32 version_code(const std::string& value) {
    const double x = std::strtod(value.c_str(), nullptr) * 100000 + 0.5;
    if (!(x >= static_cast<double>(INT32_MIN) && x < static_cast<double>(INT32_MAX) + 1.0)) {
        qm_print_error("The validation version of this file cannot be read.");
        qm_print("\n");
        invalid_file();
    }
    return static_cast<i32>(x);
}

} // namespace

void qzr_benchmark_validator() {
    qm_color_purple(true);
    qm_print_w(L"Benchmark Validator");
    qm_color_default();
    qm_print("\n\n");
    // A name that does not open (a typo, a missing file) is reported with
    // the system's reason and asked again: waiting for ENTER and trying the
    // same name could never succeed.
    std::wstring path;
    qm_file f;
    for (;;) {
        qm_print_w(L"Enter Path of Validation File:");
        qm_print("\n");
        qm_read_line_whole(path, k_path_capacity - 1);
        qm_color_default();
        if (!(path.size() >= 5 && path.compare(path.size() - 3, 3, L"txt") == 0)) path += L".txt";
        if (qm_file_try_open_read(nullptr, &f, path.c_str()) == 0) break;
        support::print_file_error("Unable to open or create file.", errno, path.c_str());
        qm_print("\n");
    }
    u8 bom[2];
    if (qm_file_read(&f, bom, 2) < 2) invalid_file();
    qm_file_seek(&f, 0);
    if ((bom[0] | bom[1] << 8) != 0xFEFF)
        qm_fatal("Please re-save this validation file in UTF-16.");

    // The keyword may stand on the first line: the scan starts inside one.
    app::keyword_scan scan("Validation Version", 18, true);
    if (!app::find_keyword(f, scan)) invalid_file();
    i32 u = app::read_unit(f);
    while (u == ':' || u == ' ')
        u = app::read_unit(f);
    std::string value;
    for (; u != '\r'; u = app::read_unit(f)) {
        if (u < 0 || value.size() == k_longest_version) invalid_file();
        value += static_cast<char>(u & 0xFF);
    }
    const i32 w = static_cast<i32>(1.2 * 100000 + 0.5);
    const i32 v = version_code(value);
    if (v < w) qm_fatal("This validation file version is too old.");
    if (v > w) qm_fatal("This validation file version is too new.");
    qm_file_close(&f);
    qzr_validate_file(path);
}

void qzr_validate_file(const std::wstring& path) {
    qm_print("\n\n");
    qm_print("Version 0.1 Validation");
    qm_print("\n\n");

    qm_file f;
    qm_file_open_read(nullptr, &f, path.c_str());
    // The signed text: every unit up to the fourth '-' of a run of dashes
    // that begins a line.
    std::u16string kept;
    bool line_start = false;
    int dashes = 0;
    for (;;) {
        const i32 u = app::read_unit(f);
        if (u < 0) invalid_file();
        kept += static_cast<char16_t>(u);
        if (u == '-' && (line_start || dashes > 0)) {
            if (++dashes == 4) break;
        } else {
            dashes = 0;
        }
        line_start = u == '\n';
    }
    app::keyword_scan scan("Checksum", 8, false);
    if (!app::find_keyword(f, scan)) invalid_file();
    app::read_unit(f); // the ':'
    std::string digits;
    while (digits.size() < 64) {
        const i32 u = app::read_unit(f);
        if (u < 0) invalid_file();
        if (u == ' ') continue;
        // A unit outside ASCII can never be a digit; it fails the check below.
        digits += u < 128 ? static_cast<char>(u) : '?';
    }
    qm_file_close(&f);

    double computation = 0, total = 0;
    if (!app::validation_signature_check(kept, digits, &computation, &total)) {
        qm_print_w(L"\n");
        qm_fatal("Validation Failed - File is either invalid or has been tampered with.");
    }
    qm_print_w(L"\n");
    qm_color_green(true);
    qm_print_w(L"Validation Passed!");
    qm_color_default();
    qm_print_w(L"\n\n");
    qm_print_w(L"Computation Time: ");
    qm_color_yellow(true);
    qm_print_g(computation);
    qm_color_default();
    qm_print_w(L"\n");
    qm_print_w(L"Total Time:       ");
    qm_color_yellow(true);
    qm_print_g(total);
    qm_color_default();
    qm_print_w(L"\n");
}
