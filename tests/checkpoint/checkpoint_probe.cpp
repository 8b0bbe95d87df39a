// Runs one checkpoint scenario named by argv[1] in a real process (its
// working directory holds the files), so that the fatal stops of the text
// reader, the writer's backstop, the loader and the frames are tested with
// their texts and exit status. Prints "returned normally" when the scenario
// did not stop.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_text.h"
#include "support/file.h"
#include "support/raid_file.h"

namespace {

i64 g_i;
std::wstring g_s;

// A group of two folders "a" and "b" in the working directory whose markers
// are then swapped, read back from the checkpoint block.
void restore_swapped_markers() {
    qm_make_dir(L"a");
    qm_make_dir(L"b");
    qm_R03_rfd d;
    d.settings.add_group(raid::type_raid0);
    d.settings.add_path(0, L"a");
    d.settings.add_path(0, L"b");
    d.settings.compute_block_sizes();
    d.settings.compute_buffers();
    std::wstring text;
    qm_R03_rfd::write_settings_text(text, d);
    for (const char* m : {"a/qzr_SwapPathID.txt", "b/qzr_SwapPathID.txt"}) {
        FILE* f = std::fopen(m, "wb");
        std::fputs(m[0] == 'a' ? "00\t1" : "00\t0", f);
        std::fclose(f);
    }
    qm_R03_rfd back;
    qzg_CPR_restore_raid_settings(text.c_str(), back);
}

const struct {
    const char* name;
    std::function<void()> run;
} scenarios[] = {
    {"parse_plus", [] { qzg_CPR_parse_int(L"k:\t+5\r\n", &g_i); }},
    {"parse_blank", [] { qzg_CPR_parse_int(L"k:\t 5\r\n", &g_i); }},
    {"parse_no_tab", [] { qzg_CPR_parse_int(L"k: 5\r\nnext:\t1\r\n", &g_i); }},
    {"parse_no_lf", [] { qzg_CPR_parse_int(L"k:\t5", &g_i); }},
    {"string_no_lf", [] { qzg_CPR_parse_string(L"k:\tabc", g_s); }},
    {"skip_short", [] { qzg_CPR_skip_to_section(L"\r\n=====\r\n==> t\r\n"); }},
    {"cut_unended", [] { qzg_CPR_cut_section(L"\r\n===\r\n==> t\r\n\r\nk:\t1\r\n", g_s); }},
    {"write_value_equals", [] { qzg_CPR_write_field(g_s, L"path:", L"/a=b"); }},
    {"write_value_star", [] { qzg_CPR_write_field(g_s, L"path:", L"/a*b"); }},
    {"write_value_lf", [] { qzg_CPR_write_field(g_s, L"path:", L"/a\nb"); }},
    {"write_title_equals", [] { qzg_CPR_write_header(g_s, L"f(a=b)"); }},
    {"raid_wrong_path", restore_swapped_markers},
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    for (const auto& s : scenarios)
        if (std::strcmp(s.name, argv[1]) == 0) {
            s.run();
            std::printf("returned normally\n");
            return 0;
        }
    std::printf("unknown scenario %s\n", argv[1]);
    return 2;
}
