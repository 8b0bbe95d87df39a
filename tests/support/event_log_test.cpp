// The event log: the layout of its lines, the operations the arithmetic and
// series use, the file it mirrors to, and the three-decimal text.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "common/run_process.h"
#include "support/event_log.h"

namespace {

// date and time (asctime layout), TAB, seconds with three decimals, TAB, text, CR LF
const std::regex kLine(
    R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}\t\d+\.\d{3}\t([^\r\n]*)\r\n)");

std::vector<std::string> events(const std::string& text) {
    std::vector<std::string> out;
    auto begin = std::sregex_iterator(text.begin(), text.end(), kLine);
    u64 covered = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(covered, static_cast<u64>(it->position())) << "text between lines";
        covered = it->position() + it->length();
        out.push_back((*it)[1]);
    }
    EXPECT_EQ(covered, text.size()) << "trailing text";
    return out;
}

TEST(EventLog, LinesOfEveryOperation) {
    qz_EventLog log;
    log.open(nullptr);
    qz_EventLog::append(&log, "Begin Computation");
    qz_EventLog::append(nullptr, "nowhere"); // a null log takes nothing
    log.append_progress("Series", 3, 1, 3);
    log.append_modular_check_failure(1000000, 18446744073709551615ull);
    log.append_merge_failure(7, 9);
    const std::vector<std::string> want = {
        "Begin Computation", "Series ( 3 ) 33.333%",
        "Modular Redundancy Check Failed: 1000000 : 18446744073709551615",
        "BSR Merge Failure: 7 : 9"};
    EXPECT_EQ(want, events(log.text));
}

TEST(EventLog, MirrorsEveryLineToItsFile) {
    std::string dir = make_temp_dir("event_log");
    std::string path = dir + "/log.txt";
    std::wstring wpath(path.begin(), path.end());
    {
        qz_EventLog log;
        log.open(wpath.c_str());
        qz_EventLog::append(&log, "Division");
        log.append_raw("saved line\r\n");
        log.append_progress("Series", 1, 2, 3);
        std::ifstream in(path, std::ios::binary);
        std::stringstream file;
        file << in.rdbuf();
        EXPECT_EQ(log.text, file.str()); // written as it goes, before the log closes
    }
    remove_tree(dir);
}

TEST(EventLog, ThreeDecimalText) {
    struct c {
        double x;
        const char* text;
    };
    const c cases[] = {{12.3456, "12.346"}, {0.0004, "0.000"}, {2.5, "2.500"},
                       {0.9996, "1.000"},   {0.05, "0.050"},   {100.1, "100.100"},
                       {-1.25, "-1.250"},   {0, "0.000"}};
    for (const auto& k : cases) {
        EXPECT_EQ(k.text, qz_to_string_fixed3(k.x)) << k.x;
        std::string narrow(k.text);
        EXPECT_EQ(std::wstring(narrow.begin(), narrow.end()), qz_to_wstring_fixed3(k.x));
    }
}

} // namespace
