#include "common/preload.h"

#include <dlfcn.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __asan_init();
#endif

namespace {

// The AddressSanitizer runtime this process loaded, which its children load
// too, or empty in a build without it.
std::string sanitizer_runtime() {
#if defined(__SANITIZE_ADDRESS__)
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&__asan_init), &info) != 0 && info.dli_fname)
        return info.dli_fname;
#endif
    return {};
}

} // namespace

std::string preload_list(const std::string& library) {
    std::string list = sanitizer_runtime();
    if (!list.empty()) list += ":";
    list += library;
    if (const char* old = std::getenv("LD_PRELOAD"); old && *old) list += std::string(":") + old;
    return list;
}
