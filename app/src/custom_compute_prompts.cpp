// The prompts of the Custom Compute screen. Each hands the answer to a
// validating operation of the settings and asks again until it is accepted.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/menus.h"
#include "app/settings.h"
#include "arith_mul/mul_sizing.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/swap_folder.h"
#include "support/strings.h"

namespace {

// The line is read with room for one character beyond the limit. A length above 1023 then shows
// the path was longer than allowed, rather than silently cut.
constexpr u64 k_path_limit = 1023;
// Block sizes entered below this are raised to it, so "64KB" becomes 256 KiB.
constexpr u64 k_min_block_size = 262144; // 256 KiB
// Both the decimal count and, when enabled, the hex count must reach 1,048,576 digits before
// compression is offered.
constexpr u64 k_min_compressed_digits = 1048576;

// One display line per option 0 to 9, indexed by option number. Option 10 is accepted by the
// prompt but has no line here.
const char* const k_constant_lines[10] = {
    "  0         Sqrt(n)                                         1.42\n",
    "  1         Golden Ratio                = 1.618034...       1.42\n",
    "  2         e                           = 2.718281...       4.02 / 4.02\n",
    "  3         Pi                          = 3.141592...       12.8 / 19.0\n",
    "  4         ArcCoth(n)                                      6.25 - 72.8\n",
    "  5         Log(n)                                        > 34.2\n",
    "  6         Zeta(3) (Apery's Constant)  = 1.202056...       61.9 / 64.8\n",
    "  7         Lemniscate                  = 5.244115...       121. / 150.\n",
    "  8         Catalan's Constant          = 0.915965...       279. / 313.\n",
    "  9         Euler-Mascheroni Constant   = 0.577215...       355. / 528.\n",
};

// Prints the lines from `first` to `last` inclusive in one color, then restores the default.
void constant_group(const char* title, void (*color)(bool), int first, int last) {
    qm_print(title);
    color(true);
    for (int i = first; i <= last; i++)
        qm_print(k_constant_lines[i]);
    qm_color_default();
    qm_print_w(L"\n");
}

// The parameter of a constant that has one; 0 for the others.
i64 read_parameter(u64 id) {
    switch (id) {
    case 0:
        // Repeats until `n` is not a perfect square; values start at 2.
        for (;;) {
            qm_print("\n");
            qm_print("Square Root of n\n");
            const u64 n = qm_read_int(L"n = ", 2, UINT64_MAX);
            if (!app::is_perfect_square(n)) return static_cast<i64>(n);
            qm_color_yellow(true);
            qm_print("\nThis number is a perfect square.\n");
            qm_print("Please choose something more interesting :)\n");
            qm_color_default();
        }
    case 4: {
        qm_print("\n");
        qm_print("ArcCoth(n)\n");
        // The accepted range for `n` is 2 to 4,294,967,295.
        const u64 n = qm_read_int(L"n = ", 2, 4294967295ull);
        qm_print("\n\n");
        return static_cast<i64>(n);
    }
    case 5: {
        qm_print("\n");
        qm_print("Log(n)\n");
        // The accepted range for `n` is 2 to 2,147,483,647.
        const u64 n = qm_read_int(L"n = ", 2, 2147483647ull);
        qm_print("\n\n");
        return static_cast<i64>(n);
    }
    case 10: {
        qm_print("\n");
        qm_print("Select a parameter: \n");
        // Returns the exponent `k` itself: an entry of 5 gives a parameter of 5.
        const u64 k = qm_read_int(L"n = 2^", 2, 63);
        qm_print("\n\n");
        return static_cast<i64>(k);
    }
    default:
        // Constants without a parameter pass 0 to `set_constant`.
        return 0;
    }
}

} // namespace

void qzr_prompt_constant(qz_settings& s) {
    qm_print("Compute a Constant: (in ascending order of difficulty to compute)\n\n");
    qm_print("  #         Constant                      Value        Approximate Difficulty*\n\n");
    constant_group("Fast Constants:\n", qm_color_purple, 0, 1);
    constant_group("Moderate Constants:\n", qm_color_green, 2, 7);
    constant_group("Slow Constants:\n", qm_color_blue, 8, 9);
    qm_print("*Actual numbers will vary. Radix conversion = 1.00\n\n");
    qm_color_default();
    qm_print("Enter your choice:\n");
    // The parameter is read before validation. A refused choice shows its error once and goes back
    // to the screen without asking again.
    const u64 choice = qm_read_int(L"option: ", 0, 10);
    const i64 param = read_parameter(choice);
    if (const char* e = s.set_constant(static_cast<i32>(choice), param)) {
        qm_color_yellow(true);
        qm_print("Error: ");
        qm_print(e);
        qm_print("\n\n");
        qm_color_default();
        qm_read_int(L"Press ENTER to continue . . .", 0, UINT64_MAX);
    }
}

void qzr_prompt_algorithm(qz_settings& s) {
    qm_print("\n\nSelect the algorithm:\n\n");
    // Lists indexes 0 to `count`-1, each described for the current parameter `s.p`.
    for (u32 i = 0; i < s.constant->count; i++) {
        qm_print_u64_grouped(i, 4);
        qm_print("    ");
        qm_color_cyan(true);
        qm_print(s.constant->get_algorithm_description(static_cast<i32>(i), s.p));
        qm_print("\n");
        qm_color_default();
    }
    qm_print("\n");
    for (;;) {
        // The loop repeats until `set_algorithm` returns null, meaning it accepted the index.
        const u64 alg = qm_read_int(L"Algorithm: ", 0, s.constant->count - 1);
        qm_print("\n");
        const char* e = s.set_algorithm(static_cast<i32>(alg));
        if (!e) return;
        app::print_refusal(e);
    }
}

void qzr_prompt_decimal_digits(qz_settings& s) {
    qm_print("Select the # of decimal digits to compute:\n");
    for (;;) {
        // Any number is read here; `set_decimal_digits` decides validity, and the refusal then
        // names the allowed range.
        const u64 n = qm_read_number(L"Digits: ", 0, UINT64_MAX);
        qm_print("\n");
        const char* e = s.set_decimal_digits(n);
        if (!e) return;
        app::print_refusal(e,
                           "from 100 to " + qm_u64_to_string_grouped(s.constant->get_max_digits()));
    }
}

void qzr_prompt_hex_digits(qz_settings& s) {
    qm_print("Select the # of hexadecimal digits to compute: (0 to disable)\n");
    for (;;) {
        const u64 n = qm_read_number(L"Digits: ", 0, UINT64_MAX);
        qm_print("\n");
        // The refusal range comes from the settings themselves, with 0 always offered as
        // "disable".
        const char* e = s.set_hex_digits(n);
        if (!e) return;
        app::print_refusal(e, "from " + qm_u64_to_string_grouped(s.min_hex_digits()) + " to " +
                                  qm_u64_to_string_grouped(s.max_hex_digits()) +
                                  ", or 0 to disable");
    }
}

void qzr_prompt_threads(qz_settings& s) {
    qm_print("Select the # of threads to use:\n");
    for (;;) {
        const u64 n = qm_read_number(L"Threads: ", 0, UINT64_MAX);
        // `set_threads` returns true on refusal, so the loop continues while the count is
        // rejected.
        if (!s.set_threads(n)) break;
        qm_print("\n");
        app::print_refusal("# of threads is out of range", "from 1 to 256");
    }
    qm_print("\n");
}

void qzr_prompt_output_path(qz_settings& s) {
    qm_print("Enter the path to write the digits to. (e.g. \"C:\" or \"C:/temp\" )\n\n");
    for (;;) {
        qm_print("Path: ");
        std::wstring path;
        const char* e;
        // The path is refused as too long before `set_path` ever sees it.
        if (qm_read_line_whole(path, k_path_limit + 1) > k_path_limit)
            e = "The path is too long.";
        else
            e = s.set_path(path);
        if (!e) return;
        qm_color_yellow(true);
        qm_print("Error: ");
        qm_print(e);
        // A folder that cannot be written to says why: missing, not a
        // folder, no permission, read-only.
        if (std::strcmp(e, qz_unwritable_path) == 0) {
            qm_print(" (");
            qm_print(support::errno_reason(support::folder_write_error(nullptr, path.c_str())));
            qm_print(")");
        }
        qm_color_default();
        qm_print_w(L"\n");
    }
}

void qzr_prompt_output_format(qz_settings& s) {
    // Too small a run forces text output. For example, dec = 1,000,000 with hex disabled falls
    // below 1,048,576 and is reset to 0 per file.
    if (!(s.dec >= k_min_compressed_digits && (s.hex == 0 || s.hex >= k_min_compressed_digits))) {
        s.set_digits_per_file(0);
        qm_print("Computation is too small for compression.\n\n");
        qm_read_int(L"Press ENTER to continue . . .", 0, UINT64_MAX);
        qm_print("\n");
        return;
    }
    qm_print("Select an Output Format:\n\n");
    qm_color_green(true);
    qm_print("  0     Write to a text file. Do not compress.\n");
    qm_print("  1     Compress digits into a single .qzd file.\n");
    qm_print("  2     Compress digits into multiple .qzd files with a user-specified\n");
    qm_print("        number of digits per file.\n\n");
    qm_color_default();
    const u64 choice = qm_read_int(L"option: ", 0, 2);
    if (choice == 0) {
        s.set_digits_per_file(0);
    } else if (choice == 1) {
        s.set_digits_per_file(qz_one_compressed_file);
    } else {
        // The split size must be below the total. For dec = 2,000,000 with hex disabled, 1,000,000
        // to 1,999,999 is accepted.
        const u64 most = s.hex != 0 ? s.hex - 1 : s.dec - 1;
        s.set_digits_per_file(qm_read_int(L"Digits per file: ", 1000000, most));
        qm_print("\n");
    }
}

void qzr_prompt_mode(qz_settings& s) {
    qm_print("Select a Mode:\n\n");
    qm_print("Option      Mode            Memory    Disk Memory\n\n");
    // The tables are sized for `(p + 100) × 128` bits, the same formula the driver uses when it
    // builds them.
    const u64 twiddles = qm_transform_tables_memory((s.p + 100) * 128);
    u64 ram = 0;
    s.constant->get_memory_B(s.algorithm, s.p, s.dec, s.tds, &ram);
    qm_color_green(true);
    qm_print(" 1      Ram Only            ");
    qm_color_yellow(true);
    qm_print_size(twiddles + ram, 0);
    qm_print("\n");
    u64 largest = 1;
    u64 memory = 0, disk = 0;
    // A first call with all sizes zero tests whether the constant's algorithm supports swap mode.
    // Only then are the real sizes asked for and option 2 offered.
    if (s.constant->get_memory_S(s.algorithm, 0, 0, 0, 0, 0, &memory, &disk)) {
        s.constant->get_memory_S(s.algorithm, s.p, s.dec, 0, s.device.min_io, s.tds, &memory,
                                 &disk);
        qm_color_green(true);
        qm_print(" 2      Disk Swapping      >");
        qm_color_yellow(true);
        // The ">" marks a lower bound: I/O buffers plus swap working memory plus twiddle tables.
        qm_print_size(s.device.get_buffer_total() + memory + twiddles, 0);
        qm_print("    ");
        qm_color_cyan(true);
        qm_print_size(disk, 0);
        largest = 2;
    }
    qm_print("\n\n");
    qm_color_default();
    for (;;) {
        // When swap mode is unsupported, `largest` stays 1 and only Ram Only can be chosen.
        const u64 choice = qm_read_int(L"option: ", 1, largest);
        qm_print("\n");
        if (choice == 2 && !app::swap_mode_available) {
            app::print_not_available("Swap mode");
            qm_read_int(L"Press ENTER to continue . . .", 0, UINT64_MAX);
            // Returns with the mode unchanged.
            return;
        }
        // Options 1 and 2 map to modes 0 (Ram Only) and 1 (swap).
        const char* e = s.set_mode(static_cast<i32>(choice - 1));
        if (!e) return;
        app::print_refusal(e);
    }
}

void qzr_prompt_memory_cap(qz_settings& s) {
    qm_print("\n\nPlease Select a Memory Cap:\n\n");
    qm_print("Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)\n");
    // The entered size goes to `set_memory_cap` unchecked here; this prompt never asks again.
    s.set_memory_cap(qm_read_size(L"Bytes: "));
    qm_print("\n");
}

void qzr_prompt_swap_block_size(qz_settings& s) {
    qm_print("\n\n");
    qm_color_purple(true);
    qm_print("Advanced Swap I/O Blocksize:\n\n");
    qm_color_default();
    qm_print("This is the minimum sequential block that is used when the disk is accessed\n"
             "non-sequentially.\n\n");
    qm_color_yellow(true);
    qm_print("It decides when the program trades disk seeks for more I/Os. It only matters\n"
             "for very large computations.\n\n");
    qm_color_default();
    qm_print("It should be as small as possible without a significant seek penalty. On\n"
             "solid-state disks it may be lowered (to its minimum of 256KB), although\n"
             "solid-state disks are not recommended because of the write wear.\n\n");
    qm_color_red(true);
    qm_print("It is best left at its default unless you know what you are doing.\n\n");
    qm_color_default();
    qm_print("Current Size: ");
    qm_color_yellow(true);
    qm_print_size(s.minIO, 0);
    qm_print_w(L"\n\n");
    qm_color_default();
    qm_print("Enter a minimum sequential access size: (e.g. 32MB, 64MB, etc...)\n");
    u64 size = qm_read_size(L"Bytes: ");
    qm_color_default();
    qm_print_w(L"\n\n");
    // Clamped, not refused: anything below 256 KiB becomes 262,144 bytes before `set_min_io`.
    if (size < k_min_block_size) size = k_min_block_size;
    s.set_min_io(size);
}
