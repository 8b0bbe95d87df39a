// "Custom Compute a Constant": the settings screen and its loop. Every
// change goes through a validating operation of the settings record, so the
// screen never shows an inconsistent record.
#include <cstdint>
#include <optional>

#include "app/driver.h"
#include "app/io_analysis.h"
#include "app/menus.h"
#include "app/settings.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/thread.h"

namespace {

// Highest option number the menu accepts in Ram Only mode. The swap-only options 9 to 13 are
// printed only in swap mode, so `qm_read_int` must reject them here.
constexpr u64 k_last_ram_option = 8;
// Highest option number in swap mode. The last one, 13 (Memory Needed / memory cap), is reached
// through the `default` case of the loop's switch.
constexpr u64 k_last_swap_option = 13;
constexpr u64 k_min_compressed_digits = 1048576;

// Option 7 has three cases. A `digits_per_file` of 0 means a text file, and
// `qz_one_compressed_file` means a single .qzd file. Any other value is a split size, printed
// grouped on a second line aligned under the first.
void print_output_format(const qz_settings& s) {
    qm_print("  7     Compress Output:   ");
    qm_color_cyan(true);
    if (s.digits_per_file == 0) {
        qm_print("No - Write digits to a text file.");
    } else if (s.digits_per_file == qz_one_compressed_file) {
        qm_print("Yes - Compress digits into one .qzd file.");
    } else {
        qm_print("Yes - Compress digits and split them into multiple");
        qm_print("\n");
        qm_print("                           files with  ");
        qm_color_yellow(true);
        qm_print_u64_grouped(s.digits_per_file, 0);
        qm_color_cyan(true);
        qm_print("  digits per file.");
    }
    qm_color_default();
    qm_print_w(L"\n\n");
}

// Bytes of the digit files: packed words when compressed, one byte per
// digit as text.
u64 output_bytes(const qz_settings& s) {
    // In the compressed form, hex digits take half a byte each and decimal digits are packed 19 to
    // an 8-byte word. Integer division drops partial words: dec = 1,000,000 and hex = 0 gives 8 ×
    // 52,631 = 421,048 bytes.
    if (s.digits_per_file != 0) return s.hex / 2 + 8 * (s.dec / 19);
    // As text, each decimal and hex digit is one byte: 1,000,000 decimal digits is 1,000,000
    // bytes.
    return s.dec + s.hex;
}

// Drops the device's temporary configuration of the I/O benchmark, also when
// the analysis ends in an exception: the user's settings are as they were,
// their figures made again from them (a checkpoint's resume checks them).
// Not copyable: a copy's end would drop the configuration too early.
class temporary_configuration {
  public:
    // Holds a reference only, so the settings must outlive the guard. Nothing is saved on
    // construction: the destructor rebuilds the state from `minIO`.
    explicit temporary_configuration(qz_settings& settings) : s(settings) {}
    temporary_configuration(const temporary_configuration&) = delete;
    temporary_configuration& operator=(const temporary_configuration&) = delete;
    ~temporary_configuration() {
        // Order matters: the configuration goes first and the device is marked not ready. `min_io`
        // then falls back to the user's block size before `update_memory` recomputes the figures
        // from it.
        s.device.settings.clear();
        s.device.ready = false;
        s.device.min_io = s.minIO;
        s.update_memory();
    }

  private:
    qz_settings& s;
};

// "Run I/O Benchmark": the I/O analysis on the run's own swap device, with
// a swap file of twice the working memory. Without a configuration it runs
// on a temporary default one (the working directory), removed afterwards.
void run_io_benchmark(qz_settings& s) {
    // Empty when a configuration is already set. In that case the benchmark leaves the user's
    // configuration in place afterwards.
    std::optional<temporary_configuration> temporary;
    if (!s.device.settings.is_valid()) {
        // `set_default` returns a reason on failure and null on success. On failure nothing was
        // emplaced, so there is nothing to undo.
        if (const char* why = s.device.set_default()) {
            app::print_refusal(why);
            return;
        }
        // Emplaced only after `set_default` succeeded. The guard's destructor then runs when this
        // function returns or unwinds.
        temporary.emplace(s);
    }
    // The I/O size comes from the active configuration, which may be the default one just set,
    // before buffers are allocated for it.
    s.device.min_io = s.device.settings.min_io_bytes(s.minIO);
    s.device.allocate_buffers(nullptr);
    // Arguments are a swap file of twice the working memory `ML`, the working memory itself, and
    // the thread count.
    qzr_io_analysis(s.device, 2 * s.ML, s.ML, s.tds);
}

} // namespace

// Prints the screen and returns the lowest option the loop may accept. It returns 1 when the run
// cannot start (option 0 is then refused) and 0 otherwise.
u64 qzr_print_custom_compute_menu(qz_settings& s) {
    qm_color_purple(true);
    qm_print("Custom Compute a Constant\n\n");
    qm_color_default();
    qm_print("Current Settings: (select option # to change setting)\n\n");
    qm_print("  1     Constant:    ");
    s.print_constant_name();
    qm_color_default();
    qm_print("\n");
    qm_print("  2     Algorithm:   ");
    s.print_algorithm_name();
    qm_color_default();
    qm_print("\n\n");
    qm_print("  3     Decimal Digits:        ");
    qm_color_green(true);
    qm_print_u64_grouped(s.dec, 0);
    qm_color_default();
    qm_print("\n");
    qm_print("  4     Hexadecimal Digits:    ");
    qm_color_green(true);
    if (s.hex)
        qm_print_u64_grouped(s.hex, 0);
    else
        qm_print("Disabled");
    qm_color_default();
    qm_print("\n\n");
    qm_print("  5     Multi-Threading:   ");
    qm_color_cyan(true);
    qm_print_u64(s.tds);
    qm_print(" thread");
    // Plural suffix, so 1 prints "1 thread" and 4 prints "4 threads".
    if (s.tds > 1) qm_print("s");
    qm_color_default();
    qm_print_w(L"\n");
    qm_print("  6     Write Digits To:   ");
    qm_color_cyan(true);
    if (s.path.empty())
        qm_print("Default Path");
    else
        qm_print_w(s.path);
    qm_color_default();
    qm_print_w(L"\n");
    print_output_format(s);
    qm_print("  8     Computation Mode:  ");
    qm_color_cyan(true);
    qm_print(s.mode ? "Swap Mode" : "Ram Only");
    qm_color_default();
    qm_print("\n\n");

    // Options 9 to 12, and the number 13 on Memory Needed, appear only in mode 1. This matches
    // `k_last_swap_option` in the loop.
    if (s.mode == 1) {
        qm_print("  9     ");
        qm_color_green(false);
        qm_print("View Swap Configuration\n");
        qm_color_default();
        qm_print(" 10     ");
        qm_color_green(false);
        qm_print("Change Swap Configuration\n");
        qm_color_default();
        qm_print(" 11     ");
        qm_color_yellow(true);
        qm_print("Run I/O Benchmark   \n\n");
        qm_color_default();
        qm_print(" 12     Min I/O Size:      ");
        qm_color_green(true);
        qm_print_size(s.minIO, 0);
        qm_color_default();
        qm_print("  per smallest unit. ( ");
        qm_color_purple(true);
        qm_print_size(s.device.min_io, 0);
        qm_color_default();
        qm_print(" global )\n\n");
    }

    const u64 needed = s.memory_needed();
    if (s.estimate_error) {
        // In Ram Only mode the line has no option number, because 13 is outside that mode's range.
        qm_print(s.mode == 0 ? "        Memory Needed:     " : " 13     Memory Needed:     ");
        qm_color_red(true);
        qm_print(s.estimate_error);
        qm_color_default();
        qm_print("\n");
    } else if (s.mode == 0) {
        qm_print("        Memory Needed:     ");
        qm_color_yellow(true);
        qm_print_size(needed, 0);
        qm_color_default();
        qm_print("\n");
    } else {
        qm_print(" 13     Memory Needed:     ");
        qm_color_yellow(true);
        qm_print_size(needed, 0);
        qm_color_default();
        qm_print("  ( Minimum = ");
        qm_color_yellow(true);
        // The minimum shown is `Osize + Msize`, next to the full estimate `needed`.
        qm_print_size(s.Osize + s.Msize, 0);
        qm_color_default();
        qm_print(" )\n");
    }
    qm_print("        Disk Needed:       ");
    // The swap disk figure is highlighted only in swap mode; the output size follows it
    // separately.
    qm_color_yellow(s.mode == 1);
    qm_print_size(s.Fsize, 0);
    qm_color_default();
    qm_print("  +  ");
    qm_color_purple(true);
    qm_print_size(output_bytes(s), 0);
    qm_color_default();
    qm_print(" for output\n\n");

    qm_print("  0     ");
    if (s.estimate_error) {
        qm_color_red(true);
        qm_print("Cannot Start: The memory needed cannot be estimated for these settings.\n\n");
        qm_color_default();
        // Returning 1 makes `qm_read_int` refuse option 0 while the estimate fails.
        return 1;
    }
    // Any `ML` with its top bit set refuses the start in the same way.
    if (s.ML >= (u64(1) << 63)) {
        qm_color_red(true);
        qm_print("Cannot Start: 64-bit is required to use more than 2GB of memory.\n\n");
        qm_color_default();
        return 1;
    }
    const u64 physical = qm_physical_memory();
    const u64 available = qm_available_memory();
    qm_print("Start Computation!\n");
    // A reading of 0 means the memory could not be detected, so no warning is given. The warnings
    // never block the run: the function still returns 0.
    if (physical != 0 && physical < needed) {
        qm_color_red(true);
        qm_print("        Warning: There is insufficient physical memory.\n\n");
        qm_color_default();
    } else if (available != 0 && available < needed) {
        qm_color_red(true);
        qm_print("        Warning: There is insufficient available physical memory.\n\n");
        qm_color_default();
    }
    return 0;
}

// The settings live for the whole screen. Each pass redraws the screen and handles one option. The
// loop ends only after option 0 has run a computation.
void qzr_custom_compute_menu() {
    qz_settings s;
    for (;;) {
        qm_print("\n\n");
        const u64 lo = qzr_print_custom_compute_menu(s);
        u64 hi = k_last_ram_option;
        if (s.mode == 1) {
            qm_print("\n");
            hi = k_last_swap_option;
        } else {
            qm_print("\n\n\n");
        }
        // The range is `lo..hi`: option 0 is refused when the printer returned 1, and 9 to 13 are
        // refused outside swap mode.
        const u64 choice = qm_read_int(L"option: ", lo, hi);
        qm_print("\n");
        switch (choice) {
        case 0: {
            // A run that could not write its digits or its report does not
            // start; the screen comes back, the output folder can be changed.
            const app::folder_refusal refused = app::unwritable_folder(s);
            // A non-null `what` means a refusal. The run does not start and the screen is drawn
            // again.
            if (refused.what) {
                app::print_folder_refusal(refused);
                qm_read_int(L"Press ENTER to continue . . .", 0, UINT64_MAX);
                break;
            }
            // Nor does a swap-mode run whose swap folders cannot hold it.
            const std::string no_room = app::swap_space_refusal(s, false);
            if (!no_room.empty()) {
                qm_print_error(no_room.c_str());
                qm_print("\n\n");
                qm_read_int(L"Press ENTER to continue . . .", 0, UINT64_MAX);
                break;
            }
            // Nor one in a folder where another program runs one.
            if (s.mode == 1 && !app::claim_working_folder()) {
                qm_print_error(app::folder_in_use_at_run);
                qm_print("\n\n");
                qm_read_int(L"Press ENTER to continue . . .", 0, UINT64_MAX);
                break;
            }
            qzr_run_computation(s, nullptr, nullptr);
            // A single run ends the screen, whether it finishes or throws.
            return;
        }
        case 1:
            qzr_prompt_constant(s);
            break;
        case 2:
            qzr_prompt_algorithm(s);
            break;
        case 3:
            qzr_prompt_decimal_digits(s);
            break;
        case 4:
            qzr_prompt_hex_digits(s);
            break;
        case 5:
            qzr_prompt_threads(s);
            break;
        case 6:
            qzr_prompt_output_path(s);
            break;
        case 7:
            qzr_prompt_output_format(s);
            break;
        case 8:
            qzr_prompt_mode(s);
            break;
        case 9:
            // With no valid configuration, the run falls back to the default one on the working
            // directory.
            if (s.device.settings.is_valid()) {
                qm_raid_print_settings(s.device.settings, s.Fsize);
            } else {
                qm_color_red(true);
                qm_print("\n\nNo swap configuration set. Will use default path.\n\n");
                qm_color_default();
            }
            qm_read_int(L"Press ENTER to continue . . .", 0, UINT64_MAX);
            break;
        case 10:
            // A null result from the configuration menu leaves the device not ready. The I/O size,
            // buffer total and memory figures are recomputed either way, so the screen shows
            // values for the current configuration.
            if (qm_R03_rf_configure_menu(s.device.settings, s.Fsize) == nullptr)
                s.device.ready = false;
            s.device.min_io = s.device.settings.min_io_bytes(s.minIO);
            s.memIO = s.device.get_buffer_total();
            s.refresh_memory();
            break;
        case 11:
            qm_print("\n\n");
            run_io_benchmark(s);
            qm_read_int(L"Press ENTER to continue . . .", 0, UINT64_MAX);
            break;
        case 12:
            qzr_prompt_swap_block_size(s);
            break;
        default:
            // Only option 13 can reach this case, since every lower number has its own case and
            // `hi` caps the range at 13.
            qzr_prompt_memory_cap(s);
            break;
        }
    }
}
