// The swap-path configuration menus, the settings screen and the settings
// block that a checkpoint carries.
#include <string>

#include "support/internal/raid_io.h"
#include "support/internal/console_internal.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/raid_file.h"
#include "support/run_record.h"

namespace {

// Separator printed three times above the settings screen and once above the menu options.
const char* const rule = "============================================================\n";

// Reads a path answer after prompt() has asked for it: the whole line, so
// that a control character in it (a TAB, a lone CR) is refused by the
// configuring operation instead of cutting the path short and leaving the
// rest of the line to answer the next prompt. A single space stands for the
// default path (the working directory). An answer longer than the limit is
// refused and asked again: cut short, it could name another folder that
// exists.
template <class Prompt> std::wstring read_path_answer(Prompt prompt) {
    // Any earlier answer in s is overwritten by each read, so only the last accepted line is
    // returned.
    std::wstring s;
    for (;;) {
        prompt();
        // The read reports how long the answer was. A value above the limit means the line was
        // refused, so the loop calls prompt() again to redraw the question before reading the next
        // line.
        if (qm_read_line_whole(s, raid::max_path_chars) <= raid::max_path_chars) break;
        qm_print_error("This path is too long. A path can have at most 1024 characters.");
        qm_print("\n\n");
    }
    // The empty string is what the rest of the settings treat as the default path.
    if (s == L" ") s.clear();
    return s;
}

void print_error_pause(const char* e) {
    qm_print_error(e);
    qm_print("\n\n");
    // The number read is discarded. The read only keeps the error on screen until the user answers
    // the Enter prompt.
    qm_read_int(support::enter_prompt, 0, UINT64_MAX);
}

// Asks for path i until it is accepted into group g.
void ask_path(qm_R03_settings& s, u64 g, u64 i, u64 width) {
    // add_path returns null when it accepts the path, and a message when it does not. The message
    // is shown and the same "Path i" prompt is asked again, so the loop ends only on an accepted
    // path.
    for (;;) {
        const char* e = s.add_path(g, read_path_answer([&] {
                                       qm_print("Path ");
                                       qm_print_u64_width(i, width);
                                       qm_print(":  ");
                                   }));
        if (!e) return;
        qm_print_error(e);
        qm_print("\n\n");
    }
}

} // namespace

void qm_R03_group::print(u64 b) const {
    // P counts all paths, and dp counts the data paths that the byte figure below is split across.
    const u64 P = paths.size(), dp = data_paths();
    qm_color_green(true);
    qm_print_u64_grouped(P, 0);
    qm_color_default();
    qm_print(P == 1 ? " drive with " : " drives with ");
    if (type == raid::type_raid0) {
        qm_color_red(true);
        qm_print("No Redundancy");
        qm_color_default();
        qm_print(". (no fault tolerance)");
        qm_print("\n");
    } else if (type == raid::type_raid3) {
        qm_color_yellow(true);
        qm_print("Single-Bit Parity");
        qm_color_default();
        qm_print(". (tolerate 1 drive failure)");
        qm_print("\n");
    }
    // dp is checked first so the division below never divides by zero. With b = 1200 and dp = 3,
    // each path needs 400 bytes.
    if (dp > 0 && b > 0) {
        qm_color_green(true);
        qm_print("    Bytes Needed Per Path :  ");
        qm_color_yellow(true);
        qm_print_size(b / dp, 0);
        qm_color_default();
        qm_print("\n");
    }
    qm_print("    Group Block Size: ");
    qm_color_cyan(true);
    qm_print_size(stripe_bytes(), 0);
    qm_color_default();
    qm_print("\n");
    qm_print("    File Block Size : ");
    qm_color_cyan(true);
    qm_print_size(block, 0);
    qm_color_default();
    qm_print("\n");
    // A group with no paths gets a warning whose minimum depends on its type, and the path list is
    // skipped.
    if (P == 0) {
        qm_color_red(true);
        qm_print(type == raid::type_raid3 ? "        Empty - You must have at least two paths.\n\n"
                                          : "        Empty - You must have at least one path.\n\n");
        qm_color_default();
        return;
    }
    for (u64 j = 0; j < P; j++) {
        qm_print("        Path ");
        qm_print_u64_grouped(j, 0);
        qm_print(":  ");
        qm_color_yellow(true);
        if (paths[j].path.empty())
            qm_print("** Default Path **");
        else
            qm_print_w(paths[j].path);
        // Status 0 is ok and a negative status is a failure. A positive status is an error count,
        // so 1 prints "1 error" and 3 prints "3 errors".
        const i32 st = paths[j].status;
        if (st == 0) {
            qm_color_green(true);
            qm_print("   ( Status: ok )\n");
        } else if (st < 0) {
            qm_color_red(true);
            qm_print("   ( Status: Failed )\n");
        } else {
            qm_color_yellow(true);
            qm_print("   ( Status: ");
            qm_print_i64(st);
            qm_print(st == 1 ? " error )\n" : " errors )\n");
        }
        qm_color_default();
    }
    qm_print("\n");
}

void qm_R03_group::print_allocations() const {
    // Lists the name of each file of this group that is in the live list, one per line.
    for (const qm_R03_group_file* f : live) {
        qm_print_w(f->name);
        qm_print("\n");
    }
}

void qm_raid_print_settings(const qm_R03_settings& s, u64 bytes_needed) {
    const u64 G = s.groups.size();
    qm_color_purple(true);
    qm_print("\n\n");
    for (int i = 0; i < 3; i++)
        qm_print(rule);
    qm_print("\nCurrent Raid-File Settings\n\n");
    qm_color_default();
    qm_print("Total Groups:  ");
    qm_color_green(true);
    qm_print_u64_grouped(G, 0);
    qm_color_default();
    qm_print("\n");
    if (G == 0) {
        qm_color_red(true);
        qm_print("    Empty - You must have at least one group.\n\n");
        qm_color_default();
        return;
    }
    qm_print("Block Size : ");
    qm_color_cyan(true);
    // The overall block is group 0's stripe size times the group count. A 64 KiB stripe with 4
    // groups shows 256 KiB.
    qm_print_size(s.groups[0].stripe_bytes() * G, 0);
    qm_color_default();
    qm_print("\n");
    qm_print("Buffer Size: ");
    qm_color_yellow(true);
    qm_print_size(s.buffer_total, 1);
    qm_color_default();
    qm_print(" ( ~ ");
    qm_color_purple(true);
    qm_print_size(s.buffer_per_file, 0);
    qm_color_default();
    qm_print(" / drive )");
    qm_print("\n\n");
    for (u64 i = 0; i < G; i++) {
        qm_print("Group ");
        qm_color_yellow(true);
        qm_print_u64(i);
        qm_color_default();
        qm_print(":\n    ");
        // The bytes needed are split evenly over the groups, and print() divides again by data
        // paths. With 1200 bytes and 2 groups, each group gets 600; a group with 3 data paths then
        // shows 200 per path.
        s.groups[i].print(bytes_needed / G);
        qm_print("\n");
    }
}

const char* qm_R03_settings::add_group_menu() {
    // A full group list is refused before anything is printed.
    if (groups.size() >= raid::max_groups) return raid::text_too_many_groups;
    qm_color_purple(true);
    qm_print("Add a new Group\n\n");
    qm_color_default();
    qm_print("Select Raid Mode:\n\n");
    const char* keys[3] = {"  0  -  ", "  1  -  ", "  2  -  "};
    const char* modes[3] = {"RAID 0          ", "RAID 3          ", "Cancel\n"};
    const char* notes[2] = {"( Multiple Drives - No Redundancy. )\n",
                            "( Tolerate up to 1 drive failure. )\n"};
    for (int i = 0; i < 3; i++) {
        qm_color_default();
        qm_print(keys[i]);
        qm_color_green(true);
        qm_print(modes[i]);
        if (i < 2) {
            qm_color_default();
            qm_print(notes[i]);
        }
    }
    qm_color_default();
    qm_print("\n");
    // Choice 2 is Cancel. It returns null, so the caller reports no error and no group is added.
    u64 c = qm_read_int(L"choice = ", 0, 2);
    if (c == 0) return add_group(raid::type_raid0);
    if (c == 1) return add_group(raid::type_raid3);
    return nullptr;
}

const char* qm_R03_settings::add_path_menu() {
    if (groups.empty()) return "Please add a group first.";
    qm_color_purple(true);
    qm_print("Add a new Path\n\n");
    qm_color_default();
    // The group list is known to be non-empty here, so size() - 1 cannot wrap and the range always
    // holds at least group 0.
    u64 g = qm_read_int(L"Which Group: ", 0, groups.size() - 1);
    qm_print("Enter Path. (SPACE will use the default path.)\n");
    return add_path(g, read_path_answer([] {
                        qm_print("Path ");
                        qm_print(":  ");
                    }));
}

void qm_R03_settings::configure_raid0_menu() {
    // Earlier groups and paths are dropped, so the quick setup replaces the whole configuration.
    clear();
    qm_color_purple(true);
    qm_print("Configure RAID 0\n\n");
    qm_color_default();
    qm_print("How many drives? (min = 1, max = ");
    qm_print("64");
    qm_print(")\n");
    // Each drive becomes its own RAID 0 group holding one path. Group i gets the path asked as
    // "Path i", padded to two digits.
    u64 n = qm_read_int(L"Drives = ", 1, raid::max_groups);
    qm_print("\nEnter the Paths. (SPACE will use the default path.)\n");
    for (u64 i = 0; i < n; i++) {
        add_group(raid::type_raid0);
        ask_path(*this, i, i, 2);
    }
}

void qm_R03_settings::configure_raid3_menu() {
    clear();
    qm_color_purple(true);
    qm_print("Configure RAID 3\n\n");
    qm_color_default();
    qm_print("How many drives? (min = 2, max = ");
    qm_print("8");
    qm_print(")\n");
    u64 n = qm_read_int(L"Drives = ", 2, raid::max_paths);
    qm_print("Enter the Paths. (SPACE will use the default path.)\n");
    // RAID 3 uses one group. Every path is added to group 0, and its indices are padded to one
    // digit.
    add_group(raid::type_raid3);
    for (u64 i = 0; i < n; i++)
        ask_path(*this, 0, i, 1);
}

const char* qm_R03_rf_configure_menu(qm_R03_settings& s, u64 bytes_needed) {
    // A configuration with live files is not changed: the in-use text is returned at once and no
    // menu is shown.
    if (!s.live.empty()) return raid::text_in_use;
    // Which stopped runs' folders may be taken, as the working folder's
    // record says now.
    if (s.identity.empty()) s.clearable = support::clearable_in_working_folder();
    for (;;) {
        // Sizes and buffers are recomputed on each pass, so the screen reflects the latest change.
        s.compute_block_sizes();
        s.compute_buffers();
        qm_raid_print_settings(s, bytes_needed);
        qm_color_purple(true);
        qm_print(rule);
        qm_print("\n");
        qm_color_green(true);
        qm_print("  1  -  Quick Configure:  ");
        qm_color_cyan(true);
        qm_print("Default Path Only\n");
        qm_color_green(true);
        qm_print("  2  -  Quick Configure:  ");
        qm_color_cyan(true);
        qm_print("RAID 0  ");
        qm_color_red(true);
        qm_print("(No Redundancy)\n");
        qm_color_green(true);
        qm_print("  3  -  Quick Configure:  ");
        qm_color_cyan(true);
        qm_print("RAID 3  ");
        qm_color_yellow(true);
        qm_print("(Tolerate 1 Drive Failure)\n\n");
        qm_color_default();
        qm_print("        Manual Configure Hybrid RAID:\n");
        qm_color_yellow(true);
        qm_print("  4  -      Add a new Group\n");
        qm_print("  5  -      Add a new Drive/Path\n");
        qm_print("\n");
        qm_color_red(true);
        qm_print("  6  -  Clear All and Start Over\n\n");
        qm_color_cyan(false);
        qm_print("  7  -  Save Configuration to a File    (Not Available Yet)\n");
        qm_print("  8  -  Load Configuration from File    (Not Available Yet)\n");
        qm_print("\n");
        u64 lowest;
        // Option 0 (Done) is offered only for a valid configuration. The lowest allowed answer is
        // raised to 1 otherwise. Options 7 and 8 lie above the read's upper bound of 6 and cannot
        // be chosen.
        if (s.is_valid()) {
            qm_color_green(true);
            qm_print("  0  -  Done\n\n");
            qm_color_default();
            lowest = 0;
        } else {
            qm_color_green(false);
            qm_print("        The current configuration is invalid.\n\n");
            qm_color_default();
            lowest = 1;
        }
        u64 c = qm_read_int(L"option: ", lowest, 6);
        qm_print("\n");
        const char* e = nullptr;
        switch (c) {
        case 0:
            return nullptr;
        case 1:
            // A refused default setup is shown and the menu is redrawn without a pause.
            e = s.set_default();
            if (e) {
                qm_print_error(e);
                qm_print("\n\n");
                continue;
            }
            break;
        case 2:
            s.configure_raid0_menu();
            break;
        case 3:
            s.configure_raid3_menu();
            break;
        case 4:
        case 5:
            // Adding a group or a path keeps the menu open. An error waits for Enter, then the
            // loop redraws, which skips the final recompute and return below.
            e = c == 4 ? s.add_group_menu() : s.add_path_menu();
            if (e) print_error_pause(e);
            continue;
        case 6:
            // Clearing only empties the settings. The loop then redraws with the
            // invalid-configuration notice.
            s.clear();
            continue;
        }
        // Reached only after options 1 to 3. The menu exits right after a quick setup, with its
        // sizes and buffers computed, without asking for Done.
        s.compute_block_sizes();
        s.compute_buffers();
        return nullptr;
    }
}

namespace {

// Writes one line as key, TAB, value and CR LF. Key "x:" with value 5 gives "x:\t5\r\n".
void field(std::wstring& out, const wchar_t* key, i64 value) {
    out += key;
    out += L'\t';
    out += std::to_wstring(value);
    out += L"\r\n";
}

// The same layout as above, with a text value copied unchanged, such as a path, which may be empty
// for the default path.
void field(std::wstring& out, const wchar_t* key, const std::wstring& value) {
    out += key;
    out += L'\t';
    out += value;
    out += L"\r\n";
}

} // namespace

// The block is a title line, then four global fields, then for each group its index and six
// fields. Each group is followed by a Path and Status pair for each of its paths.
void qm_R03_rfd::write_settings_text(std::wstring& out, const qm_R03_rfd& d) {
    const qm_R03_settings& s = d.settings;
    out += L"Raid-File 0/3 Settings\r\n";
    // Unsigned counts and sizes are cast to i64 so both field overloads can print them, and so
    // that negative statuses print with their sign.
    field(out, L"    files          :", static_cast<i64>(s.groups.size()));
    field(out, L"    buffer_per_file:", static_cast<i64>(s.buffer_per_file));
    field(out, L"    buffer_total   :", static_cast<i64>(s.buffer_total));
    // min_io comes from the rfd itself, not from its settings.
    field(out, L"    minIO_global   :", static_cast<i64>(d.min_io));
    for (u64 i = 0; i < s.groups.size(); i++) {
        const qm_R03_group& g = s.groups[i];
        field(out, L"    Drive:", static_cast<i64>(i));
        field(out, L"        type       :", static_cast<i64>(g.type));
        field(out, L"        files      :", static_cast<i64>(g.paths.size()));
        field(out, L"        failed     :", static_cast<i64>(g.failed));
        field(out, L"        block      :", static_cast<i64>(g.block));
        field(out, L"        buffer_L   :", static_cast<i64>(g.buffer_L));
        for (const auto& p : g.paths) {
            field(out, L"        Path       :", p.path);
            field(out, L"        Status     :", static_cast<i64>(p.status));
        }
    }
    // A blank CR LF line closes the block.
    out += L"\r\n";
}
