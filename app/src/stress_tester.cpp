// The Component Stress Tester: its option screen and the endless loop.
#include "app/stress_tester.h"

#include <cstdint>
#include <string>

#include "app/internal/option_screen.h"
#include "app/internal/stress_tests.h"
#include "app/menus.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/heap.h"
#include "support/thread.h"

namespace {

// Each enabled test runs this long in every iteration of the continuous loop before the next test
// starts.
constexpr u64 k_default_seconds = 120;
// The same upper bound as the Threads option's read in the menu loop.
constexpr u64 k_max_threads = 256;
constexpr u64 k_buffer_alignment = 4096;

// True once any test is enabled; this decides whether option 0 is offered at all.
bool any_enabled(const qzr_stress_settings& s) {
    for (u32 e : s.enabled)
        if (e) return true;
    return false;
}

// A least of UINT64_MAX is printed as more than the machine can address rather than as a size.
void refuse_memory(u64 least, const char* tests) {
    std::string why = std::string("The memory is too small for ") + tests + ": they need at least ";
    why += least == UINT64_MAX ? std::string("more than this machine can address")
                               : qm_format_bytes(least, 1);
    why += " with this many threads.";
    app::print_refusal(why.c_str());
    qm_print("\n");
}

// A memory size in which at least one test can run, asked again until it is.
u64 read_test_memory(u64 threads) {
    // A null enabled list asks for the smallest size any single test needs. The check holds only
    // for the thread count current now, so starting a run checks again.
    const u64 least = app::least_stress_memory(threads, nullptr);
    for (;;) {
        const u64 bytes = app::read_memory_limit();
        if (bytes >= least) return bytes;
        refuse_memory(least, "every test");
    }
}

} // namespace

void qzr_stress_defaults(qzr_stress_settings& s) {
    // Shifting before multiplying takes 31/32 of the free memory without overflow; 32 GiB free
    // gives 31 GiB.
    s.memory = (qm_available_memory() >> 5) * 31;
    s.threads = qm_cpu_count();
    s.seconds = k_default_seconds;
    for (u32& e : s.enabled)
        e = 1;
}

// The value returned becomes the lowest accepted choice: 0 when a test is enabled, and 1
// otherwise, so Start cannot be chosen with none enabled.
u64 qzr_print_stress_menu(const qzr_stress_settings& s) {
    qm_color_purple(true);
    qm_print("\nComponent Stress Tester\n\n");
    qm_color_default();
    qm_print("Enter # to change option:\n\n");

    app::print_option_number(1);
    qm_print("Memory:  ");
    qm_color_yellow(true);
    qm_print_size(s.memory, 0);
    qm_color_default();
    qm_print("\n");
    app::print_option_number(2);
    qm_print("Threads:    ");
    qm_color_cyan(true);
    qm_print_u64_grouped(s.threads, 0);
    qm_color_default();
    qm_print("\n");
    app::print_option_number(3);
    qm_print("Time per Test:  ");
    qm_color_green(true);
    qm_print_u64_grouped(s.seconds, 0);
    qm_color_default();
    qm_print(" seconds\n\n");

    qm_print("   #  Algorithm to Test               Primary Components      Enable Test?\n");
    for (u64 i = 0; i < qzr_stress_test_count; i++) {
        // Test i is listed as option 4 + i, which the menu loop's default case maps back with
        // choice - 4.
        app::print_option_number(4 + i);
        qm_color_cyan(true);
        qm_print(app::stress_tests[i].name);
        qm_color_yellow(true);
        qm_print(app::stress_tests[i].components);
        if (s.enabled[i]) {
            qm_color_green(true);
            qm_print("Enabled\n");
        } else {
            qm_color_red(true);
            qm_print("Disabled\n");
        }
        qm_color_default();
    }
    qm_print("\n");
    app::print_option_number(8);
    qm_color_yellow(true);
    qm_print("Enable All\n");
    qm_color_default();
    app::print_option_number(9);
    qm_color_yellow(true);
    qm_print("Disable All\n");
    qm_color_default();
    qm_print("\n");

    return app::print_start_or_refusal(any_enabled(s), "   0  Start Stress-Testing!\n\n",
                                       "      You must select at least one test.\n\n");
}

void qzr_stress_tester_menu() {
    qzr_stress_settings s;
    qzr_stress_defaults(s);
    for (;;) {
        // The screen is printed again on every pass, so each change shows at once.
        const u64 lowest = qzr_print_stress_menu(s);
        const u64 choice = qm_read_int(L"option: ", lowest, 9);
        qm_print("\n");
        switch (choice) {
        case 0: {
            // Memory that fits none of the enabled tests would only repeat
            // "Insufficient memory" as fast as the loop can go.
            const u64 least = app::least_stress_memory(s.threads, s.enabled);
            // Threads may have changed since the memory was entered, so the enabled tests are
            // checked against the current thread count here.
            if (s.memory < least) {
                refuse_memory(least, "the enabled tests");
                break;
            }
            // The continuous run has no exit of its own and does not come back to this menu.
            qm_stress_continuous(s);
        }
        case 1:
            // The size is asked for again until it fits at least one test.
            s.memory = read_test_memory(s.threads);
            break;
        case 2:
            s.threads = qm_read_int(L"Threads = ", 1, k_max_threads);
            break;
        case 3:
            s.seconds = qm_read_int(L"Time (seconds) = ", 1, UINT64_MAX);
            break;
        case 8:
        case 9:
            for (u32& e : s.enabled)
                e = choice == 8;
            break;
        default:
            // Choices 4 and up that reach here toggle the test shown as that number.
            s.enabled[choice - 4] ^= 1;
            break;
        }
    }
}

void qm_stress_continuous(const qzr_stress_settings& s) {
    // A size of zero runs the tests with a null buffer; otherwise the one buffer is 4096-aligned
    // and every test gets all of it in turn.
    void* buffer = s.memory ? qm_heap_alloc(nullptr, s.memory, k_buffer_alignment) : nullptr;
    const qm_time_stamp start = qm_now();
    // The loop has no end of its own.
    qm_color_yellow(true);
    qm_print("The tests run until you stop them with Ctrl+C.\n");
    qm_color_default();
    qm_print("Starting Continuous Stress-Test...\n\n");
    for (u64 iteration = 0;; iteration++) {
        qm_print("Iteration: ");
        qm_color_yellow(true);
        qm_print_u64_grouped(iteration, 0);
        qm_color_default();
        qm_print("  Total Elapsed Time: ");
        qm_color_green(true);
        qm_print_seconds(qm_seconds_since(start));
        qm_print("\n");
        qm_color_default();
        // Enabled tests run one after another, each for the set number of seconds, with the full
        // thread count.
        for (u64 i = 0; i < qzr_stress_test_count; i++)
            if (s.enabled[i])
                app::stress_tests[i].run(buffer, s.memory, s.threads, static_cast<f64>(s.seconds));
        qm_print("\n");
    }
}
