// The program's entry and its menus: start-up and the top menu, the
// Advanced Options menu and the Custom Compute screen with its prompts.
#pragma once
#include <string>

#include "support/types.h"

struct qz_settings;

// Start-up: the top menu, then the one tool chosen. Returns the process's
// exit status: 0, or 1 after a handled exception or a failed benchmark.
// Fatal stops end the process with status 1 on their own.
int qzr_main();
void qzr_advanced_options_menu();

// "Custom Compute a Constant": the settings screen, then one computation.
void qzr_custom_compute_menu();
// Draws the screen; returns the lowest option the user may choose (1 when
// the computation cannot start).
u64 qzr_print_custom_compute_menu(qz_settings& settings);

void qzr_prompt_constant(qz_settings& settings);
void qzr_prompt_algorithm(qz_settings& settings);
void qzr_prompt_decimal_digits(qz_settings& settings);
void qzr_prompt_hex_digits(qz_settings& settings);
void qzr_prompt_threads(qz_settings& settings);
void qzr_prompt_output_path(qz_settings& settings);
void qzr_prompt_output_format(qz_settings& settings);
void qzr_prompt_mode(qz_settings& settings);
void qzr_prompt_memory_cap(qz_settings& settings);
void qzr_prompt_swap_block_size(qz_settings& settings);

namespace app {

// One entry of the Advanced Options menu.
struct advanced_option {
    const char* name;
    void (*handler)();
    u64 highlighted;
};
// The table, in menu order.
const advanced_option* advanced_options(u64* count);

// "Error: " and the text in bright yellow, then the default colour.
void print_refusal(const char* text);
// The same with what is accepted after it: "Error: <text> (<accepted>)".
void print_refusal(const char* text, const std::string& accepted);

// The tools of later builds, and what choosing one says now.
void print_not_available(const char* what);

} // namespace app
