// The fork of the threaded passes: the first part on a new thread, the
// second on the calling thread, then the join. A thread that cannot be
// created has run its part inline by the time qm_thread_start returns
// (after its warning), so the join is skipped and nothing else changes.
#pragma once
#include <utility>

#include "support/thread.h"

namespace vst {

template <class First, class Second> void fork(First&& first, Second&& second) {
    using F = std::remove_reference_t<First>;
    qm_thread t;
    qm_thread_start(
        &t,
        [](qm_thread* self) -> u64 {
            (*static_cast<F*>(self->param))();
            self->finished = 1;
            return 0;
        },
        const_cast<void*>(static_cast<const void*>(&first)));
    second();
    qm_thread_join_if_started(&t);
}

// Byte offsets.
inline void* bytes_after(void* p, u64 bytes) {
    return p ? static_cast<u8*>(p) + bytes : nullptr;
}
inline const void* bytes_after(const void* p, u64 bytes) {
    return p ? static_cast<const u8*>(p) + bytes : nullptr;
}

} // namespace vst
