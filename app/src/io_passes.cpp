// The timed passes of the I/O analysis: sequential transfers of growing
// size, and threshold-strided ones (one minimum-I/O-size block per stride,
// the access pattern of the swap-mode transforms) of a growing block count.
#include <algorithm>
#include <cstring>

#include "app/io_analysis.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/status.h"
#include "support/swap_file.h"

namespace {

constexpr u64 k_first_seq_half = 0x1000000; // 16 MiB: the first pass moves twice that
constexpr u64 k_first_strided_half = 8;     // the first strided pass moves 16 blocks
constexpr f64 k_long_pass = 8.0;            // a pass this long ends the test

constexpr f64 k_slow_speed = 134217728.0;     // 128 MiB/s
constexpr f64 k_fair_speed = 268435456.0;     // 256 MiB/s
constexpr f64 k_suspect_speed = 2147483648.0; // 2 GiB/s

// The microsecond clock may read 0 for a transfer served from a cache; one
// tick keeps the speed finite.
constexpr f64 k_clock_tick = 1e-6;

enum class direction { write, read };

// One timed transfer of count blocks of len bytes at pos, pos + stride, ...
f64 timed_transfer(qm_SFP_sf* file, direction d, u64 pos, u64 stride, u64 len, u64 count,
                   void* buffer) {
    const qm_time_stamp start = qm_now();
    if (d == direction::write)
        file->write(pos, stride, len, count, buffer);
    else
        file->read(pos, stride, len, count, buffer);
    return std::max(qm_seconds_since(start), k_clock_tick);
}

void redraw(qm_status* status) {
    if (status) status->refresh(2);
}

void print_speed(f64 speed) {
    qm_print_size(static_cast<u64>(speed), 0);
    qm_print("/s  ");
}

f64 sequential(qm_SFP_sf* file, direction d, u64 base, void* buffer, u64 W, qm_status* status) {
    std::memset(buffer, d == direction::write ? 0x55 : 0x66, W);
    u64 b = k_first_seq_half;
    f64 speed = 0;
    for (;;) {
        b = std::min(2 * b, W);
        const f64 seconds = timed_transfer(file, d, base + b, b, b, 1, buffer);
        speed = static_cast<f64>(b) / seconds;
        redraw(status);
        if (speed < k_slow_speed)
            qm_color_red(true);
        else if (speed < k_fair_speed)
            qm_color_yellow(true);
        else
            qm_color_green(true);
        print_speed(speed);
        if (speed > k_suspect_speed) {
            qm_color_cyan(true);
            qm_print("WTF?!?!");
        }
        qm_color_default();
        if (b == W || seconds >= k_long_pass) return speed;
    }
}

f64 strided(qm_SFP_sf* file, direction d, u64 offset, u64 B, u64 S, u64 K, void* buffer,
            qm_status* status, f64 reference) {
    std::memset(buffer, d == direction::write ? 0x77 : 0x88, B * K);
    u64 c = k_first_strided_half;
    f64 ratio = 0;
    for (;;) {
        c = std::min(2 * c, K);
        const f64 seconds = timed_transfer(file, d, offset, S, B, c, buffer);
        const f64 speed = static_cast<f64>(c * B) / seconds;
        ratio = speed / reference;
        redraw(status);
        if (ratio < 0.125)
            qm_color_red(true);
        else if (ratio < 0.25)
            qm_color_yellow(true);
        else if (ratio > 0.5)
            qm_color_cyan(false);
        else
            qm_color_green(true);
        print_speed(speed);
        qm_color_default();
        if (c == K || seconds >= k_long_pass) return ratio;
    }
}

} // namespace

f64 qm_io_test_seq_write(qm_SFP_sf* file, u64 base, void* buffer, u64 W, qm_status* status) {
    return sequential(file, direction::write, base, buffer, W, status);
}

f64 qm_io_test_seq_read(qm_SFP_sf* file, u64 base, void* buffer, u64 W, qm_status* status) {
    return sequential(file, direction::read, base, buffer, W, status);
}

f64 qm_io_test_strided_write(qm_SFP_sf* file, u64 offset, u64 B, u64 S, u64 K, void* buffer,
                             qm_status* status, f64 reference) {
    return strided(file, direction::write, offset, B, S, K, buffer, status, reference);
}

f64 qm_io_test_strided_read(qm_SFP_sf* file, u64 offset, u64 B, u64 S, u64 K, void* buffer,
                            qm_status* status, f64 reference) {
    return strided(file, direction::read, offset, B, S, K, buffer, status, reference);
}
