// LD_PRELOAD for the shims the tests preload into the programs they start
// (nfs_rules.h, fault_rules.h).
#pragma once
#include <string>

// The value of LD_PRELOAD that puts `library` into a program: the library,
// and whatever LD_PRELOAD this process had. In a build with
// AddressSanitizer the programs started are built with it too, and its
// runtime refuses to run unless it is the first library loaded; it then
// comes first in the list. Two shims preloaded together chain: each passes
// what it leaves alone to the next one.
std::string preload_list(const std::string& library);
