// The stopwatch of a computation: wall and processor time over start/stop pairs.
#include "support/clock.h"

#include "support/fatal.h"

void Stopwatch::start() {
    wall_start = qm_now();
    cpu_start = qm_cpu_seconds();
    running = true;
}

void Stopwatch::stop() {
    if (!running) qm_fatal("Stopwatch is not running.");
    wall_total += qm_seconds_since(wall_start);
    running = false;
    cpu_total += qm_cpu_seconds() - cpu_start;
}
