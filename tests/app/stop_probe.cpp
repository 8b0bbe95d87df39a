// The program with a stop at one commit of its checkpoint, for the resume
// tests: `app_stop_probe k how` runs the program as it is and stops it at
// the k-th commit of this process (k >= 1):
//   kill   SIGKILL once the k-th commit is complete, as a power cut or
//          kill -9 would end the run;
//   torn   SIGKILL after the k-th commit's new file is written and synced,
//          before it replaces the old one;
//   throw  a program exception leaves the k-th commit, an error the run does
//          not expect, which the top-level handler reports;
//   fatal  a fatal stop at the k-th commit, as the program stops on an
//          error it cannot go on from;
//   boundary  SIGKILL at the k-th step boundary, before that boundary hands
//          its numbers over: the first one comes before any number is saved
//          or any checkpoint file written.
// `app_stop_probe k how fill_at folder` also fills the volume of the folder
// (a file "filler.bin" written until the volume refuses more) once the
// fill_at-th commit is complete, and goes on: a drive that fills up while
// the run works.
// `app_stop_probe 0 list` stops nowhere and prints, after each commit,
// "Commit k: " and the title and step of the innermost function frame of the
// checkpoint file just written, so that a test can pick a commit by what it
// holds.
// Only this test program installs the stop; the program itself has no way
// to.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "app/menus.h"
#include "checkpoint/internal/stop_hook.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"

namespace {

long g_stop_at = 0;
checkpoint::stop_point g_where = checkpoint::stop_point::committed;
enum class stop_kind { kill, raise, fatal } g_kind = stop_kind::kill;
long g_seen = 0;
long g_fill_at = 0;
long g_commits = 0;
std::string g_fill_folder;

// Writes into the folder until its volume is full.
void fill_volume(const std::string& folder) {
    FILE* f = std::fopen((folder + "/filler.bin").c_str(), "wb");
    if (!f) return;
    static char block[4096];
    std::setvbuf(f, nullptr, _IONBF, 0);
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
    }
    std::fclose(f);
}

// The checkpoint file's text, its 16-bit units narrowed.
std::string checkpoint_text() {
    std::ifstream f("Arvonel Checkpoint File.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += bytes[i];
    return text;
}

// "title Step: s" of the last section before the run-time sections.
std::string innermost_frame(const std::string& text) {
    const std::size_t end = text.find("==> Run-Time Parameters");
    const std::size_t title = text.rfind("==> ", end - 1);
    if (end == std::string::npos || title == std::string::npos) return "?";
    const std::size_t title_end = text.find('\r', title);
    const std::size_t step = text.find("Step:\t", title);
    std::string s = text.substr(title + 4, title_end - title - 4);
    if (step != std::string::npos && step < end)
        s += " Step: " + text.substr(step + 6, text.find('\r', step) - step - 6);
    return s;
}

void list_commit(checkpoint::stop_point where) {
    if (where != checkpoint::stop_point::committed) return;
    std::printf("\nCommit %ld: %s\n", ++g_seen, innermost_frame(checkpoint_text()).c_str());
    std::fflush(stdout);
}

void stop_at_commit(checkpoint::stop_point where) {
    if (where == checkpoint::stop_point::committed && g_fill_at > 0 && ++g_commits == g_fill_at)
        fill_volume(g_fill_folder);
    if (where != g_where || ++g_seen != g_stop_at) return;
    if (g_kind == stop_kind::raise) throw qm_exception(0, "Stopped by the test at a commit.");
    if (g_kind == stop_kind::fatal) qm_fatal("Stopped by the test at a commit.");
    std::raise(SIGKILL);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[2], "list") == 0) {
        checkpoint::set_stop_hook(list_commit);
    } else if (argc == 3 || argc == 5) {
        if (argc == 5) {
            g_fill_at = std::strtol(argv[3], nullptr, 10);
            g_fill_folder = argv[4];
        }
        g_stop_at = std::strtol(argv[1], nullptr, 10);
        g_where = std::strcmp(argv[2], "torn") == 0       ? checkpoint::stop_point::file_written
                  : std::strcmp(argv[2], "boundary") == 0 ? checkpoint::stop_point::boundary
                                                          : checkpoint::stop_point::committed;
        if (std::strcmp(argv[2], "throw") == 0) g_kind = stop_kind::raise;
        if (std::strcmp(argv[2], "fatal") == 0) g_kind = stop_kind::fatal;
        checkpoint::set_stop_hook(stop_at_commit);
    }
    const int status = qzr_main();
    qm_print("\n\n");
    return status;
}
