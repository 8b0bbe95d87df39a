// The program with a stop at one commit of its checkpoint, for the resume
// tests: `app_stop_probe k how` runs the program as it is and stops it at
// the k-th commit of this process (k >= 1):
//   kill   SIGKILL once the k-th commit is complete, as a power cut or
//          kill -9 would end the run;
//   torn   SIGKILL after the k-th commit's new file is written and synced,
//          before it replaces the old one;
//   throw  a program exception leaves the k-th commit, an error the run does
//          not expect, which the top-level handler reports.
// Only this test program installs the stop; the program itself has no way
// to.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "app/menus.h"
#include "checkpoint/internal/stop_hook.h"
#include "support/console.h"
#include "support/exception.h"

namespace {

long g_stop_at = 0;
checkpoint::stop_point g_where = checkpoint::stop_point::committed;
bool g_throw = false;
long g_seen = 0;

void stop_at_commit(checkpoint::stop_point where) {
    if (where != g_where || ++g_seen != g_stop_at) return;
    if (g_throw) throw qm_exception(0, "Stopped by the test at a commit.");
    std::raise(SIGKILL);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        g_stop_at = std::strtol(argv[1], nullptr, 10);
        g_where = std::strcmp(argv[2], "torn") == 0 ? checkpoint::stop_point::file_written
                                                    : checkpoint::stop_point::committed;
        g_throw = std::strcmp(argv[2], "throw") == 0;
        checkpoint::set_stop_hook(stop_at_commit);
    }
    const int status = qzr_main();
    qm_print("\n\n");
    return status;
}
