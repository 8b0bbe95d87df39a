// The program: one tool from the top menu, then the end of the process.
#include "app/menus.h"
#include "support/console.h"

int main() {
    const int status = qzr_main();
    qm_print("\n\n");
    return status;
}
