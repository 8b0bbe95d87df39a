/*
 * Runs a test's programs under the fault shim and reads back its log. under_faults sets the
 * preload and the shim's rule, log and go variables for its scope; held_soon() polls the log for a
 * held call, and go() creates the file that releases it. tracing() and traced() make trace rules
 * and turn trace lines into numbered calls.
 */
#include "common/fault_rules.h"

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "common/preload.h"

std::string fault_shim() {
    return build_path(FAULT_SHIM);
}

std::string fault_preload() {
    return preload_list(fault_shim());
}

// log_folder is declared before log, so it exists when log and go_entry take paths in it; the go
// file is only named here, not created.
under_faults::under_faults(const std::string& rules)
    : log_folder("faults-log"), log(log_folder.file("injected")),
      preload("LD_PRELOAD", fault_preload().c_str()), faults("ARVONEL_FAULTS", rules.c_str()),
      log_entry("ARVONEL_FAULTS_LOG", log.c_str()),
      go_entry("ARVONEL_FAULTS_GO", log_folder.file("go").c_str()) {}

std::vector<std::string> under_faults::injected() const {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool under_faults::held_soon() const {
    // 6000 polls of 10 ms each make a minute.
    for (int i = 0; i < 6000; ++i) {
        for (const std::string& line : injected())
            if (line.ends_with(" hold") || line.ends_with(" after")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void under_faults::go() const {
    std::ofstream(log_folder.file("go")).put('\n');
}

const std::vector<std::string>& fault_kinds() {
    static const std::vector<std::string> kinds{"open",     "create", "read", "write",
                                                "truncate", "sync",   "list", "stat",
                                                "rename",   "unlink", "lock", "link"};
    return kinds;
}

std::string tracing(const std::string& pattern) {
    std::string rules;
    for (const std::string& kind : fault_kinds())
        rules += kind + ":" + pattern + ":trace:0;";
    return rules;
}

std::vector<traced_call> traced(const under_faults& faults) {
    std::vector<traced_call> calls;
    std::map<std::string, unsigned> seen;
    for (const std::string& line : faults.injected()) {
        const std::size_t kind_end = line.find(' ');
        const std::size_t path_end = line.rfind(' ');
        // The kind ends at the first space and the path at the last, so a path with spaces
        // survives; lines not ending in " trace" are skipped.
        if (kind_end == std::string::npos || path_end <= kind_end ||
            line.compare(path_end, std::string::npos, " trace") != 0)
            continue;
        const std::string kind = line.substr(0, kind_end);
        // Counts from 1 per kind: a second write line gets n = 2.
        calls.push_back({kind, line.substr(kind_end + 1, path_end - kind_end - 1), ++seen[kind]});
    }
    return calls;
}
