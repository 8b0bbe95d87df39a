// What the program says about its own build: the version from the project
// version and the build target, as the banner, the report and the option
// pages print them.
#pragma once
#include "support/version.h"

namespace app {

// The build target as the option pages show it.
inline constexpr const char build_target[] = ARVONEL_BUILD_TARGET;
// The version string followed by the target, as the report and the system
// summary print it.
inline constexpr const char version_with_target[] = ARVONEL_VERSION " (" ARVONEL_BUILD_TARGET ")";

} // namespace app
