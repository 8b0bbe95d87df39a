#include "common/nfs_rules.h"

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

std::string nfs_rules_shim() {
    return build_path(NFS_RULES_SHIM);
}

std::string nfs_rules_preload() {
    std::string list = sanitizer_runtime();
    if (!list.empty()) list += ":";
    list += nfs_rules_shim();
    if (const char* old = std::getenv("LD_PRELOAD"); old && *old) list += std::string(":") + old;
    return list;
}

std::string nfs_rules_preload_entry() {
    return "LD_PRELOAD=" + nfs_rules_preload();
}
