// Random bits from the system.
#include "support/random.h"

#include <sys/random.h>
#include <unistd.h>

#include <cstdio>

#include "support/clock.h"

u64 support::random_u64() {
    u64 v = 0;
    // Only a full 8-byte fill is accepted; a short read or an error falls through to the next
    // source.
    if (getrandom(&v, sizeof v, 0) == static_cast<ssize_t>(sizeof v)) return v;
    if (FILE* f = std::fopen("/dev/urandom", "rb")) {
        const bool ok = std::fread(&v, sizeof v, 1, f) == 1;
        std::fclose(f);
        if (ok) return v;
    }
    // Reached only when both sources fail: the clock, process id and cycle counter are mixed with
    // XOR.
    const qm_time_stamp t = qm_now();
    v = t.seconds * 1000003u ^ (u64(t.microseconds) << 20) ^ u64(getpid()) << 40 ^
        qm_cycle_counter();
    return v;
}
