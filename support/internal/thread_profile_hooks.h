// The thread start and join hooks of the fork-join profile
// (support/thread_profile.h); only built with ARVONEL_THREAD_PROFILE.
#pragma once
#ifdef ARVONEL_THREAD_PROFILE
#include <pthread.h>

#include "support/types.h"

namespace support {

// In the parent before the thread is made: the child's starting state.
void* profile_fork();
// After a successful pthread_create, or when it failed.
void profile_started(void* child, pthread_t handle);
void profile_discard(void* child);
// First and last thing the new thread does.
void profile_thread_begin(void* child);
void profile_thread_end();
// In the parent after pthread_join.
void profile_join(pthread_t handle);
// In the parent that took back the entry of a thread that had not begun it.
void profile_unstarted(pthread_t handle);

} // namespace support
#endif
