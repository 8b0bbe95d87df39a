// What the preloaded shims (nfs_rules_shim.cpp, fault_shim.cpp) share: the
// next definition of a function they wrap, and the arguments of syscall(). Header only, C calls
// only: the shims are built without the C++ runtime.
#pragma once
#include <dlfcn.h>
#include <stdarg.h>

// The next definition of `name` after the shim (libc's, a sanitizer's or
// another shim's), looked up once into *cache. Threads that race on the
// first call store the same pointer; atomics keep that well-defined without
// the C++ runtime's guarded statics. Internal to each shim, so that two
// shims preloaded together never bind to each other's copy.
template <class F> static F next(F* cache, const char* name) {
    F f = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
    if (!f) {
        f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        __atomic_store_n(cache, f, __ATOMIC_RELEASE);
    }
    return f;
}

// syscall() takes the number and up to six arguments, all passed as longs
// (glibc's own syscall() loads six of them into registers, whatever the
// call). Reading six and passing six on forwards every call unchanged; a
// call with fewer arguments has garbage in the rest, which the kernel
// ignores as it would have.
static inline void syscall_arguments(va_list ap, long a[6]) {
    for (int i = 0; i < 6; ++i)
        a[i] = va_arg(ap, long);
}
