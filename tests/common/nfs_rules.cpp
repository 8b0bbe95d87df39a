/*
 * Builds the shim's path, then the LD_PRELOAD value holding it, then the "LD_PRELOAD=..." entry,
 * each from the one before.
 */
#include "common/nfs_rules.h"

#include "common/preload.h"

std::string nfs_rules_shim() {
    return build_path(NFS_RULES_SHIM);
}

std::string nfs_rules_preload() {
    return preload_list(nfs_rules_shim());
}

std::string nfs_rules_preload_entry() {
    return "LD_PRELOAD=" + nfs_rules_preload();
}
