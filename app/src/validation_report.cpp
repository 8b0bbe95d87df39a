// The validation report: its text, its file and the sanity check of the
// timers. The text is built as wide characters and cut to 16-bit units; keys
// are padded so that their values start in column 24 (28 for the sanity and
// utilization keys).
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/build_info.h"
#include "app/internal/last_digits.h"
#include "app/validation.h"
#include "arith_num/num_EFPh.h"
#include "constants/job.h"
#include "digits/partial_file.h"
#include "support/console.h"
#include "support/event_log.h"
#include "support/exception.h"
#include "support/file.h"
#include "support/raid_file.h"
#include "support/strings.h"

namespace {

std::wstring grouped(u64 x) {
    return raid::widen(qm_u64_to_string_grouped(x));
}

void line(std::wstring& t, const wchar_t* key, const std::wstring& value) {
    t += key;
    t += value;
    t += L"\r\n";
}

std::wstring or_unknown(u64 x, const std::wstring& text) {
    return x ? text : std::wstring(L"Unable to Detect");
}

std::wstring bytes_text(u64 x, i32 mode) {
    return grouped(x) + L" bytes  ( " + qm_format_bytes_w(x, mode) + L" )";
}

} // namespace

qzr_validation_record qzr_make_validation_text(const qz_job& job, bool not_resumed) {
    std::wstring t;
    t += L'\xFEFF';
    t += L"Validation Version:    1.2\r\n\r\n";
    t += L"Program:               Arvonel  -  https://arvonel.example.org/\r\n";
    t += L"                       Built by the Arvonel developers, 2026\r\n\r\n\r\n";
    line(t, L"User:                  ", app::validation_user_name());
    t += L"\r\n\r\n";

    line(t, L"Processor(s):          ",
         job.processor[0] ? raid::widen(job.processor) : std::wstring(L"Unable to Detect"));
    line(t, L"Logical Cores:         ", or_unknown(job.logical_cores, grouped(job.logical_cores)));
    line(t, L"Physical Memory:       ",
         or_unknown(job.physical_memory, bytes_text(job.physical_memory, -1)));
    line(t, L"CPU Frequency:         ",
         or_unknown(job.cpu_frequency, grouped(job.cpu_frequency) + L" Hz"));
    t += L"\r\n";

    line(t, L"Program Version:       ", raid::widen(app::version_with_target));
    line(t, L"Constant:              ", raid::widen(job.full_name));
    line(t, L"Algorithm:             ", raid::widen(job.algorithm_name));
    line(t, L"Decimal Digits:        ", grouped(job.dec));
    line(t, L"Hexadecimal Digits:    ", job.hex ? grouped(job.hex) : std::wstring(L"Disabled"));
    line(t, L"Threading Mode:        ", grouped(job.threads) + L" threads");
    line(t, L"Computation Mode:      ", job.mode ? L"Swap Mode" : L"Ram Only");
    line(t, L"Working Memory:        ", bytes_text(job.ML, 0));
    const u64 disk = job.device ? job.device->get_peak_disk_usage() : 0;
    line(t, L"Logical Disk Usage:    ", bytes_text(disk, 0));
    if (job.mode) {
        t += L"\r\n";
        if (auto* raid = dynamic_cast<const qm_R03_rfd*>(job.device))
            qm_R03_rfd::write_settings_text(t, *raid);
        t += L"\r\n";
    }
    t += L"\r\n";

    line(t, L"Start Date:            ", job.start_date);
    line(t, L"End Date:              ", job.end_date);
    t += L"\r\n";
    const double wall = job.stopwatch.wall_total;
    const double cpu = job.stopwatch.cpu_total;
    line(t, L"Computation Time:      ", qz_to_wstring_fixed3(wall) + L" seconds");
    line(t, L"Total Time:            ",
         qz_to_wstring_fixed3(job.total_time) + L" seconds" +
             (not_resumed ? L"" : L" (since last checkpoint)"));
    t += L"\r\n";
    const double utilization = cpu > 0 && wall > 0 ? 100 * cpu / wall : 0;
    line(t, L"CPU Utilization:           ",
         utilization != 0 ? qz_to_wstring_fixed3(utilization) + L" %"
                          : std::wstring(L"Not Available"));
    const double efficiency = job.logical_cores ? utilization / job.logical_cores : 0;
    line(t, L"Multi-core Efficiency:     ",
         efficiency != 0 ? qz_to_wstring_fixed3(efficiency) + L" %"
                         : std::wstring(L"Not Available"));
    t += L"\r\n";

    t += L"Last Digits:\r\n";
    t += raid::widen(app::last_digits_text(job, "\r\n"));
    t += L"\r\n";
    t += L"Dec Counts: {";
    for (int d = 0; d < 10; d++)
        t += (d ? L"," : L"") + std::to_wstring(job.dec_counts[d]);
    t += L"}\r\n";
    if (job.hex) {
        t += L"Hex Counts: {";
        for (int d = 0; d < 16; d++)
            t += (d ? L"," : L"") + std::to_wstring(job.hex_counts[d]);
        t += L"}\r\n";
    }
    t += L"\r\n";
    line(t, L"Binary Hash: Floor(bin * 10^dec) mod (2^61 - 1) = ",
         std::to_wstring(job.binary_hash));
    t += L"\r\n";

    std::wstring timer = L"Disabled due to checkpoint restart";
    if (not_resumed) {
        const i32 r = qzr_timer_sanity_check(job.time_marks, job);
        timer = r == 0 ? L"Passed" : r == 1 ? L"Failed" : L"Unable to Validate";
    }
    line(t, L"Timer Sanity Check:        ", timer);
    line(t, L"Frequency Sanity Check:    ", L"Disabled in this version of Arvonel");
    line(t, L"ECC Recovered Errors:      ", grouped(qm_mul_recovered_errors));
    t += L"\r\n";

    t += L"Event Log:\r\n";
    // Event texts are ASCII; a byte above 127 is widened as its own value.
    for (char c : job.log.text)
        t += static_cast<wchar_t>(static_cast<u8>(c));
    t += L"\r\n----";
    qzr_append_validation_checksum(t, job);

    qzr_validation_record r;
    r.text = qm_wstring_to_u16(t);
    r.name = job.name;
    r.digits = job.dec;
    return r;
}

void qzr_append_validation_checksum(std::wstring& text, const qz_job& job) {
    const std::string digits = app::validation_signature(
        qm_wstring_to_u16(text), job.stopwatch.wall_total, job.total_time, app::random_nonce());
    text += L"\r\n\r\nChecksum:   ";
    text += raid::widen(digits);
    text += L"\r\n";
}

std::wstring qzr_validation_file_name(const qzr_validation_record& record) {
    return L"Validation - " + raid::widen(record.name) + L" - " + grouped(record.digits) + L".txt";
}

void qzr_write_validation_file(const qzr_validation_record& record) {
    const std::wstring name = qzr_validation_file_name(record);
    std::string bytes;
    bytes.reserve(2 * record.text.size());
    for (char16_t u : record.text) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    // A link planted at its name, or a FIFO, is an error naming the file:
    // the report never replaces what the user put there on purpose.
    struct stat st;
    if (::lstat(raid::narrow(name).c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw qm_exception(0, "Unable to write the validation report.",
                           support::file_error_reason(support::not_regular_file),
                           support::full_path(name));
    // Written whole under a name of the run's own, synced, then put over an
    // earlier report in one step and its folder synced: a stop or a full
    // disk never leaves a short report (nor takes an earlier one), and the
    // report is on the storage device before the run says it is done (and,
    // in swap mode, before its checkpoint goes).
    digits::partial_file target(name, true);
    qm_file f;
    target.create(f);
    if (qm_file_write(&f, bytes.data(), bytes.size()) != bytes.size()) {
        const i32 err = qm_errno() ? qm_errno() : EIO;
        target.discard(f);
        qm_throw_errno(err, std::wstring(name));
    }
    target.publish(f);
    qm_print("\n");
    qm_color_green(true);
    qm_print("Result File: ");
    qm_color_purple(true);
    qm_print_w(name);
    qm_color_default();
}
