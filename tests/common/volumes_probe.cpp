// Makes an exFAT volume, says where its image lies, and waits to be killed:
// a test that dies with the volume mounted, for common_volumes_test to see
// what such a death leaves behind.
#include <unistd.h>

#include <cstdio>

#include "common/volumes.h"

int main() {
    exfat_folder x("exfat_probe");
    if (!x.why.empty()) {
        std::printf("no volume: %s\n", x.why.c_str());
        return 1;
    }
    std::printf("mounted %s\n", x.image.c_str());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
