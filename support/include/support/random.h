// Random bits from the system, for values that must differ between runs and
// machines (a report's nonce, a computation's identity).
#pragma once
#include "support/types.h"

namespace support {

// 64 random bits: getrandom, else /dev/urandom, else (no source of
// randomness at all) a mix of the clock, the process id and the cycle
// counter, which still differs from run to run.
u64 random_u64();

} // namespace support
