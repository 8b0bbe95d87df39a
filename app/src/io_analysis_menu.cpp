// The option screen of the I/O Performance Analysis. It keeps a swap device
// of its own, configured here and dropped when the analysis is done.
#include <algorithm>
#include <cstdint>
#include <string>

#include "app/internal/option_screen.h"
#include "app/io_analysis.h"
#include "app/menus.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/raid_file.h"
#include "support/thread.h"

namespace {

// This is the device's minimum I/O until option 4 sets a normalized size.
constexpr u64 k_default_min_io = 0x100000; // 1 MiB
constexpr u64 k_max_threads = 256;

struct io_options {
    u64 swap_bytes;
    u64 memory_bytes;
    u64 threads;
    // This value reaches the device only through set_min_io in options 4 and 6.
    u64 normalized_min_io = k_default_min_io;
};

void print_size_value(u64 bytes) {
    qm_color_yellow(true);
    qm_print_size(bytes, 0);
    qm_color_default();
}

// Draws the screen; returns the lowest option accepted.
u64 print_io_menu(const io_options& o, const qm_R03_rfd& device) {
    qm_color_purple(true);
    qm_print("I/O Performance Analysis:\n\n");
    qm_color_default();
    qm_print("Enter # to change option:\n\n");
    app::print_option_number(1);
    qm_print("Swap file Size:  ");
    print_size_value(o.swap_bytes);
    qm_print("\n");
    app::print_option_number(2);
    qm_print("Memory:          ");
    print_size_value(o.memory_bytes);
    qm_print("\n");
    app::print_option_number(3);
    qm_print("Threads:    ");
    qm_color_cyan(true);
    qm_print_u64_grouped(o.threads, 0);
    qm_color_default();
    qm_print("\n\n");
    app::print_option_number(4);
    qm_print("Normalized Min I/O Size:    ");
    print_size_value(o.normalized_min_io);
    qm_print("\n      Global     Min I/O Size:    ");
    print_size_value(device.min_io);
    qm_print("\n\n");
    app::print_option_number(5);
    qm_print("View Swap-File Configuration\n");
    app::print_option_number(6);
    qm_print("Change Swap-File Configuration\n");
    qm_print("\n");
    return app::print_start_or_refusal(
        device.settings.is_valid(), "   0  Start I/O Performance Analysis!\n\n",
        "      Cannot start: Please set the Swap-File configuration.\n\n");
}

// Asked again until the size is at least one sector.
u64 read_normalized_min_io() {
    for (;;) {
        qm_print("Select Normalized MinIO size");
        qm_print("\n");
        const u64 n = qm_read_size(L"bytes = ");
        // Sizes below app::io_min_normalized are refused and asked for again.
        if (n >= app::io_min_normalized) return n;
        app::print_refusal("The minimum I/O size must be at least 4 KB.");
    }
}

} // namespace

void qzr_io_analysis_menu() {
    // One unit is 1/32 of the available memory. For example, 32 GiB available gives 1 GiB units, a
    // 62 GiB swap file and 31 GiB of memory.
    const u64 available = qm_available_memory() >> 5;
    io_options o{available * 62, available * 31, qm_cpu_count()};
    qm_R03_rfd device;
    device.min_io = k_default_min_io;
    for (;;) {
        // Raised on each redraw to twice the buffer total, so subtracting the buffers in option 0
        // leaves at least as much as they take.
        o.memory_bytes = std::max(o.memory_bytes, 2 * device.get_buffer_total());
        const u64 lowest = print_io_menu(o, device);
        // Choices 7 to 9 are accepted but only redraw the screen.
        const u64 choice = qm_read_int(L"option: ", lowest, 9);
        switch (choice) {
        case 0: {
            const u64 memory = o.memory_bytes - device.get_buffer_total();
            app::io_geometry g;
            // Checked before allocate_buffers, so a refusal returns to the menu without buffers
            // being allocated.
            const std::string why = app::io_analysis_refusal(device, o.swap_bytes, memory, &g);
            if (!why.empty()) {
                app::print_refusal(why.c_str());
                qm_print("\n");
                break;
            }
            device.allocate_buffers(nullptr);
            qzr_io_analysis(device, o.swap_bytes, memory, o.threads);
            return;
        }
        case 1:
            o.swap_bytes = app::read_memory_limit();
            break;
        case 2:
            o.memory_bytes = app::read_memory_limit();
            break;
        case 3:
            o.threads = qm_read_int(L"Threads = ", 1, k_max_threads);
            break;
        case 4:
            o.normalized_min_io = read_normalized_min_io();
            // Applied to the device at once, so the "Global" line shows it on the next redraw.
            device.set_min_io(o.normalized_min_io);
            break;
        case 5:
            qm_raid_print_settings(device.settings, o.swap_bytes);
            qm_read_int(L"Press ENTER to continue . . .", 0, UINT64_MAX);
            break;
        case 6:
            if (const char* e = qm_R03_rf_configure_menu(device.settings, o.swap_bytes)) {
                qm_print_error(e);
                qm_print("\n\n");
            } else {
                // A successful configuration marks the device as not ready.
                device.ready = false;
            }
            // The normalized size is set again after either outcome of the configuration menu.
            device.set_min_io(o.normalized_min_io);
            break;
        default: // 7 to 9 show the screen again
            break;
        }
    }
}
