// Sets of Pi's digits in three layouts, for the end-to-end suites of sets
// put in place run after run: the answers of each, its members as an
// unbroken run writes them alone, and the check of a set's folder against
// them byte for byte.
#pragma once
#include <signal.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/fault_rules.h"

namespace set_layouts {

inline constexpr char k_set[] = "Pi - Dec - Chudnovsky";
inline constexpr u64 k_digits = 2500000;

// 10^6 digits a file (three members), 1.3 * 10^6 (two) and 1.1 * 10^6
// (three, the last shorter). Every member's header names its size, so no two
// layouts share a member. `text` is a run of another output of the same
// folder: a text file of Pi.
enum layout : int { three = 0, two = 1, three_other = 2, text = 3, mixed = -1 };
inline constexpr u64 k_per_file[] = {1000000, 1300000, 1100000};
inline const char* const k_layout_names[] = {"three of 10^6", "two of 1.3 * 10^6",
                                             "three of 1.1 * 10^6", "a text file"};

inline std::string answers(int l) {
    if (l == text) return app_test::pi_in_memory(1000);
    return app_test::pi_set(k_digits, k_per_file[l]);
}

// The name of the set's member i.
inline std::string member(int i) {
    return std::string(k_set) + " - " + std::to_string(i) + ".qzd";
}

// The program's temporaries below dir, but kept digits.
inline std::vector<std::string> temporaries(const std::string& dir) {
    std::vector<std::string> left;
    for (const std::string& t : app_test::digit_temporaries(dir))
        if (t.find(" (verified ") == std::string::npos) left.push_back(t);
    return left;
}

// The entries of the set's folder named as members as the program writes
// them ("<set> - K.qzd", K without a leading zero), with their bytes.
inline file_tree members_of(const std::string& set) {
    const std::string head = std::string(k_set) + " - ";
    file_tree members;
    for (const auto& [name, bytes] : tree_below(set))
        if (name.rfind(head, 0) == 0 && name.find('/') == std::string::npos &&
            !(name[head.size()] == '0' && name[head.size() + 1] != '.'))
            members[name] = bytes;
    return members;
}

// Each layout's members, as an unbroken run writes them alone (made once,
// on first use: before any fault is in the air).
inline const file_tree& reference(int l) {
    static std::map<int, file_tree> made;
    if (!made.count(l)) {
        temp_folder ref("set_reference");
        const process_result r = app_test::run_program(answers(l), ref.path, 300);
        EXPECT_EQ(r.exit_status, 0) << r.output;
        made[l] = members_of(ref.file(k_set));
        EXPECT_EQ(made[l].size(), l == two ? 2u : 3u);
    }
    return made[l];
}

inline process_result run(int l, const std::string& dir) {
    return app_test::run_program(answers(l), dir, 300);
}

inline process_result probe(int l, const std::string& dir, const std::vector<std::string>& args) {
    return app_test::run_stop_probe(answers(l), dir, args);
}

// A run of `l` in dir under `faults`, which hold one of its calls: once the
// call is held (*held), the run gets `sig`; with `go`, the call is then let
// go, after a moment in which a handler that does not wait would end the
// run.
inline process_result run_stopped_when_held(int l, const std::string& dir,
                                            const under_faults& faults, int sig, bool* held,
                                            bool go = false) {
    return app_test::run_program_then(answers(l), dir, 300, "Base Converting:", [&](int pid) {
        *held = faults.held_soon();
        ::kill(pid, sig);
        if (!go) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        faults.go();
    });
}

// The set's folder in dir holds `l`'s members, byte for byte.
inline void expect_set(const std::string& dir, int l, const std::string& when) {
    const file_tree now = members_of(dir + "/" + k_set);
    EXPECT_TRUE(now == reference(l)) << when << ": not the set of " << k_layout_names[l] << ": "
                                     << first_difference(reference(l), now);
}

// A next run of `l` in dir, without a fault, finishes whatever an earlier
// one left: it exits 0 with its set byte for byte and leaves no temporary,
// committed folder or lock file.
inline void expect_next_run_finishes(const std::string& dir, int l) {
    const process_result next = run(l, dir);
    EXPECT_EQ(next.exit_status, 0) << next.output;
    expect_set(dir, l, "after a next run");
    EXPECT_EQ(app_test::digit_temporaries(dir), std::vector<std::string>{});
}

// The set's lock file, which a kill leaves and any next run removes.
inline const std::string k_set_lock = std::string(k_set) + ".placement.lock";

// What a set's folder holds but the set's lock file: the members, the
// committed folders, the user's.
inline file_tree set_state(const std::string& dir) {
    file_tree tree = tree_below(dir + "/" + k_set);
    tree.erase(k_set_lock);
    return tree;
}

// The committed folders in the set's folder in dir.
inline std::vector<std::string> committed_in(const std::string& dir) {
    std::vector<std::string> ready;
    for (const std::string& name : names_in(dir + "/" + k_set))
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".ready") == 0)
            ready.push_back(name);
    return ready;
}

// A run of `l` in dir under the fault shim's rules, and the faults it met.
struct faulted_run {
    process_result result;
    std::vector<std::string> injected;
};
inline faulted_run run_under(const std::string& rules, int l, const std::string& dir) {
    const under_faults faults(rules);
    faulted_run r;
    r.result = run(l, dir);
    r.injected = faults.injected();
    return r;
}

} // namespace set_layouts
