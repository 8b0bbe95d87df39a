/*
 * Reads each reference file whole into a process-wide cache keyed by its name, and works out digit
 * counts and prefixes from the position of its first '.'. All three public functions go through
 * load, so a file is read from disk at most once per process.
 */
#include "common/reference_digits.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace reference_digits {

namespace {

// Files are read once per process; tests may ask for the same one often.
std::map<std::string, std::string>& cache() {
    static std::map<std::string, std::string> files;
    return files;
}

std::mutex cache_mutex;

// Position of the first '.', refused when it is absent or at 0, so the integer part always has at
// least one character.
u64 point_of(const std::string& name, const std::string& text) {
    const std::string::size_type point = text.find('.');
    if (point == std::string::npos || point == 0)
        throw std::runtime_error("reference file " + name + " has no integer part and point");
    return point;
}

} // namespace

const std::string& load(const std::string& name) {
    std::lock_guard<std::mutex> lock(cache_mutex);
    auto found = cache().find(name);
    if (found != cache().end()) return found->second;
    const std::string path = std::string(ARVONEL_REFERENCE_DIR) + "/" + name + ".txt";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read reference file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    // A std::map keeps its elements in place as others are inserted, so the reference returned
    // here stays valid after the lock is released.
    return cache().emplace(name, text.str()).first->second;
}

u64 available(const std::string& name) {
    const std::string& text = load(name);
    return text.size() - point_of(name, text) - 1;
}

std::string prefix(const std::string& name, u64 fraction_digits) {
    const std::string& text = load(name);
    const u64 point = point_of(name, text);
    if (fraction_digits > text.size() - point - 1)
        throw std::runtime_error("reference file " + name + " holds only " +
                                 std::to_string(text.size() - point - 1) + " digits");
    // For "3.1415" and 2 fraction digits the point is at 1, so substr(0, 4) gives "3.14"; asking
    // for 5 throws, since only 4 follow the point.
    return text.substr(0, point + 1 + fraction_digits);
}

} // namespace reference_digits
