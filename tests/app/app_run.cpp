/*
 * Implements the end-to-end helpers. run_program and run_program_then start the built app/arvonel
 * with no arguments through run_process or run_process_then, and run_stop_probe starts the probe
 * with a fixed 300-second timeout. pi_in_memory and pi_set build the newline-separated answers
 * that are piped in as standard input. The other functions read, write and search the files a run
 * leaves behind.
 */
#include "app_run.h"

#include <fstream>
#include <sstream>

process_result app_test::run_program(const std::string& input, const std::string& dir,
                                     double timeout_seconds, const std::string& until) {
    return run_process(build_path("app/arvonel"), {}, input, dir, timeout_seconds, until);
}

process_result app_test::run_program_then(const std::string& input, const std::string& dir,
                                          double timeout_seconds, const std::string& until,
                                          const std::function<void(int pid)>& at_until) {
    return run_process_then(build_path("app/arvonel"), {}, input, dir, timeout_seconds, until,
                            at_until);
}

std::string app_test::read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void app_test::write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

bool app_test::file_exists(const std::string& path) {
    return std::ifstream(path).good();
}

std::string app_test::utf16(const std::string& ascii, bool bom) {
    std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string app_test::from_utf16(const std::string& bytes) {
    std::string out;
    // Stepping in pairs while i + 1 < size drops a trailing odd byte. For example, bytes 'A','\0'
    // give u = 0x41, which becomes 'A'.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned u =
            static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += u < 256 ? static_cast<char>(u) : '?';
    }
    return out;
}

std::size_t app_test::count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Searching again from at + 1 also counts overlapping matches, so count_of("aaa", "aa") is 2.
    // An empty `what` matches at every position, giving text.size() + 1.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

process_result app_test::run_stop_probe(const std::string& input, const std::string& dir,
                                        const std::vector<std::string>& args) {
    return run_process(build_path("tests/app/app_stop_probe"), args, input, dir, 300);
}

std::string app_test::pi_in_memory(u64 digits) {
    return "3\n3\n" + std::to_string(digits) + "\n4\n0\n0\n";
}

std::string app_test::pi_set(u64 digits, u64 per_file) {
    // The digit count and per_file are placed between fixed menu answers, and the final "0\n"
    // starts the run.
    return "3\n3\n" + std::to_string(digits) + "\n4\n0\n7\n2\n" + std::to_string(per_file) +
           "\n0\n";
}

std::vector<std::string> app_test::digit_temporaries(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& [path, bytes] : tree_below(dir))
        for (const char* tail : {".partial", ".ready", ".lock"})
            if (path.find(tail) != std::string::npos) {
                found.push_back(path);
                // The break stops a path that contains two of the tails from being added twice.
                break;
            }
    return found;
}
