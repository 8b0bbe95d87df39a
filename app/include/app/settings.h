// The settings record of one computation: the constant and its parameter,
// the algorithm, the digit counts, the output path and format, the threads,
// RAM or swap mode, the swap device and the memory and disk budget derived
// from them.
//
// The menus change it only through the validating operations below, which
// answer null on success or a static message that the caller prints after
// "Error: ". Every operation that changes an input recomputes the derived
// memory fields at once; a refused value changes nothing, so the record is
// always one that an accepted answer left.
#pragma once
#include <string>

#include "constants/constant.h"
#include "support/raid_file.h"
#include "support/types.h"

// The refusal of set_path for a folder that cannot be written to.
inline constexpr char qz_unwritable_path[] = "Unable to write to path.";

// Output format value that asks for one compressed file.
inline constexpr u64 qz_one_compressed_file = ~u64(0);

struct qz_settings : constants::constant_settings {
    std::wstring path;       // output directory; empty: the working directory
    u64 digits_per_file = 0; // 0 text; all ones one .qzd file; N files of N digits
    u64 tds = 1;             // threads
    u64 minIO = 1048576;     // swap I/O: minimum sequential access per unit, bytes
    qm_R03_rfd device;       // the swap-file device
    u64 ML = 0;              // working memory of the computation, bytes
    u64 memTW = 0;           // twiddle tables, bytes
    u64 memIO = 0;           // swap I/O buffers, bytes (0 in RAM mode)
    u64 Osize = 0;           // memTW + memIO
    u64 Msize = 0;           // RAM: the working memory needed; swap: the least
    u64 Fsize = 0;           // disk of a swap-mode run (0 in RAM mode)
    // Null, or why the in-memory need could not be estimated (no conversion
    // plan for the digits, say): the figures above then count too little and
    // the computation may not start.
    const char* estimate_error = nullptr;

    // Pi, algorithm 0, RAM mode, 50,000,000 digits, text output in the
    // working directory, every online processor.
    qz_settings();

    const char* set_decimal_digits(u64 dec);
    // 0 disables hexadecimal output and keeps the decimal count.
    const char* set_hex_digits(u64 hex);
    // The range of set_hex_digits for the current constant (0 aside).
    u64 min_hex_digits() const;
    u64 max_hex_digits() const;
    void check_compression();
    const char* set_algorithm(i32 alg);
    const char* set_mode(i32 m);
    const char* set_threads(u64 n);
    const char* set_path(const std::wstring& text);
    const char* set_digits_per_file(u64 n);
    void set_min_io(u64 bytes);
    void set_memory_cap(u64 bytes);
    const char* set_constant(i32 id, i64 param);

    void update_memory();
    void fit_swap_memory();
    void refresh_memory();

    // The constant's full name in its colour; the algorithm name in bright
    // yellow.
    void print_constant_name() const;
    void print_algorithm_name() const;

    // Working memory the run takes in all: Osize + ML.
    u64 memory_needed() const { return Osize + ML; }

  private:
    // The figures of update_memory; throws when an estimate needs a
    // multiplication this build cannot do.
    void estimate();
};

namespace app {

// Swap mode (and with it checkpoints and resume) is not part of this build:
// choosing it is refused with this text.
inline constexpr bool swap_mode_available = false;
inline constexpr const char swap_mode_missing[] =
    "Swap mode is not available in this build. Computations run in RAM only.";

// The largest r with r * r <= n, exactly for every 64-bit n.
u64 integer_sqrt(u64 n);
inline bool is_perfect_square(u64 n) {
    const u64 r = integer_sqrt(n);
    return r * r == n;
}

// Null when the text may name an output directory, else why not: a control
// character (a line feed, a TAB, ...), "=" or "*" would break the files that
// store the path (the checkpoint file's lines and sections).
const char* check_path_text(const std::wstring& text);

} // namespace app
