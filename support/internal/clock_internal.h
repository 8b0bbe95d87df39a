// Test hook of the wall clock.
#pragma once

namespace support {

// When set, every read of the wall clock fails as if gettimeofday had
// returned an error, so the failure path can be run in a test process.
void clock_set_fail(bool fail);

} // namespace support
