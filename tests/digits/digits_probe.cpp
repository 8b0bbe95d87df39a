// Runs one digit-output scenario named by argv[1] in the folder argv[2], in
// a real process, so that its re-attempts and fatal stops are tested with
// their texts and exit status. Prints "returned normally" when the scenario
// did not stop.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "digits/internal/output_backend.h"
#include "digits/radix_check.h"
#include "digits/radix_convert.h"
#include "digits/radix_swap.h"
#include "output_rig.h"
#include "support/console.h"

namespace {

int failures_left = 0;

int failing_convert(qm_MUL_tables* tables, u64 R, u64* out_end, u64 L, u64* next, const u64* in_end,
                    u64 n, void* ws, u64 T, qm_status* status) {
    if (failures_left != 0) {
        --failures_left;
        return qmp_CBR_status_overlap;
    }
    return qmp_CBRv2_ci_btrf(tables, R, out_end, L, next, in_end, n, ws, T, status);
}

int failing_check(qm_MUL_tables*, u64, u64, const u64*, u64, u64*, void*, u64, qm_status*) {
    return qmp_CBR_status_power_hash;
}

// A conversion that comes back with one digit wrong.
int corrupting_convert(qm_MUL_tables* tables, u64 R, u64* out_end, u64 L, u64* next,
                       const u64* in_end, u64 n, void* ws, u64 T, qm_status* status) {
    const int st = qmp_CBRv2_ci_btrf(tables, R, out_end, L, next, in_end, n, ws, T, status);
    out_end[-2] = out_end[-2] == 0 ? 1 : out_end[-2] - 1;
    return st;
}

// A swap-mode conversion that comes back with one digit wrong.
int corrupting_convert_swap(qm_SFP_sfd* device, qm_MUL_tables* tables, u64 R, qm_SFP_sf* out,
                            u64 out_end, u64 L, u64* next, qm_SFP_sf* in, u64 in_end, u64 n,
                            void* ws, u64 budget, u64 T, qm_status* status) {
    const int st = qmd_CBRv2_ci_btrf(device, tables, R, out, out_end, L, next, in, in_end, n, ws,
                                     budget, T, status);
    u64 word = 0;
    qm_sf_read(out, 0, out_end - 16, 8, &word);
    word = word == 0 ? 1 : word - 1;
    qm_sf_write(out, 0, out_end - 16, 8, &word);
    return st;
}

// The file that "another run" puts in place while the check runs.
std::string replaced_path;

// The real check, while another run's file takes the name of one of the
// digit files being checked.
int replacing_check(qm_MUL_tables* tables, u64 R, u64 L, const u64* in_end, u64 n, u64* B, void* ws,
                    u64 T, qm_status* status) {
    // Another run's set: its folder, if this run has none there.
    ::mkdir(replaced_path.substr(0, replaced_path.rfind('/')).c_str(), 0755);
    const std::string other = replaced_path + ".other";
    if (FILE* f = std::fopen(other.c_str(), "wb")) {
        std::fputs("another run's file", f);
        std::fclose(f);
    }
    std::rename(other.c_str(), replaced_path.c_str());
    return qmp_CBRv2_ci_check(tables, R, L, in_end, n, B, ws, T, status);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string what = argv[1];
    const std::wstring dir(argv[2], argv[2] + std::strlen(argv[2]));
    digits_test::output_rig rig(3, 60, 9, 1000, dir);
    digits::output_backend& backend = digits::decimal_backend();
    if (what == "convert_fails") {
        failures_left = -1;
        backend.convert = failing_convert;
    } else if (what == "convert_fails_twice") {
        failures_left = 2;
        backend.convert = failing_convert;
    } else if (what == "check_fails") {
        backend.check = failing_check;
    } else if (what == "mismatch_text_replaced" || what == "mismatch_set_replaced") {
        // Another run puts its file at one of the names before the check
        // ends: the mismatch leaves it.
        backend.convert = corrupting_convert;
        backend.check = replacing_check;
        const bool text = what == "mismatch_text_replaced";
        rig.job.digits_per_file = text ? 0 : 300;
        replaced_path = std::string(argv[2]) + (text ? "/Pi - Dec - Test.txt"
                                                     : "/Pi - Dec - Test/Pi - Dec - Test - 1.qzd");
    } else if (what.rfind("mismatch", 0) == 0) {
        backend.convert = corrupting_convert;
        rig.job.hex = what == "mismatch_text" ? 64 : 0;
        rig.job.digits_per_file = what == "mismatch_text"       ? 0
                                  : what == "mismatch_one_file" ? ~u64(0)
                                                                : 300;
    } else if (what == "out_of_range") {
        rig.x.exp = -59; // two integer words
    } else if (what == "below_zero") {
        rig.x.exp = -62; // no word reaches the point
    } else if (what.rfind("swap_", 0) == 0) {
        // The swap-mode writers on the rig's value in a swap file.
        const bool small = what == "swap_small_memory";
        digits_test::swap_rig disk(rig, u64(1) << 20, small ? 1000 : 0);
        if (!small) {
            backend.convert_swap = corrupting_convert_swap;
            rig.job.digits_per_file = what == "swap_mismatch_text" ? 0 : 300;
        }
        qzr_write_hex_digits_S(rig.job, disk.x);
        qzr_write_dec_digits_S(rig.job, disk.x);
        qm_print("returned normally\n");
        return 0;
    } else if (what == "invalid_base") {
        delete qzr_open_digit_writer(rig.job, 8, "3.");
    } else {
        return 2;
    }
    qzr_write_hex_digits_B(rig.job, rig.x);
    qzr_write_dec_digits_B(rig.job, rig.x);
    qm_print("returned normally\n");
    return 0;
}
