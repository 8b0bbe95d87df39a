// The compact byte-size text of the string builders: three significant
// digits, binary units, "0.xx" of the next unit from 1000 of a unit on.
#include "support/strings.h"

#include "support/internal/console_internal.h"

namespace {

constexpr int snap_run = 6; // ones in a row that count as "just below"

std::string num(u64 x) {
    return std::to_string(x);
}

} // namespace

u64 support::snap_size(u64 x) {
    int run = 0;
    for (int bit = 63; bit >= 0; bit--) {
        if (x >> bit & 1) {
            run++;
            continue;
        }
        if (run >= snap_run) {
            const u64 step = u64{1} << (bit + 1);
            if (x > UINT64_MAX - step) return x;
            return (x + step) & ~(step - 1);
        }
        run = 0;
    }
    if (run >= snap_run && x != UINT64_MAX) return x + 1;
    return x;
}

std::string qm_size_text(u64 x, bool snap) {
    static const char* const units[] = {"", " KB", " MB", " GB", " TB", " PB", " EB", " ZB"};
    if (x <= 999) return num(x) + " bytes";
    if (x <= 1023) return "0." + num(100 * x / 1024) + " KB";
    if (snap) x = support::snap_size(x);
    int u = 1;
    while (x > 1048575) {
        x >>= 10;
        u++;
    }
    // x / 1024 is the value in unit u.
    if (x >= 1024000) return "0." + num(x / 1024 * 25 / 256) + units[u + 1];
    if (x >= 100 * 1024) return num(x / 1024) + units[u];
    if (x >= 10240) {
        const u64 q = 10 * x / 1024;
        return num(q / 10) + "." + num(q % 10) + units[u];
    }
    const u64 h = 100 * x / 1024 % 100;
    return num(x / 1024) + "." + (h < 10 ? "0" : "") + num(h) + units[u];
}
