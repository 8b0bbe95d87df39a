#include "common/fault_rules.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "common/preload.h"

std::string fault_shim() {
    return build_path(FAULT_SHIM);
}

std::string fault_preload() {
    return preload_list(fault_shim());
}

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
    for (int i = 0; i < 6000; ++i) {
        for (const std::string& line : injected())
            if (line.size() > 5 && line.compare(line.size() - 5, 5, " hold") == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void under_faults::go() const {
    std::ofstream(log_folder.file("go")).put('\n');
}
