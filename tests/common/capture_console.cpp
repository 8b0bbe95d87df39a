/*
 * Installs itself as the console sink when built and puts the replaced sink back when destroyed,
 * so captures nest; writes pile up as wide text, and reads hand out the scripted input one
 * character at a time.
 */
#include "common/capture_console.h"

capture_console::capture_console(std::wstring input)
    : in_(std::move(input)), previous_(qm_console_set_sink(this)) {}

capture_console::~capture_console() {
    qm_console_set_sink(previous_);
}

void capture_console::write(const char* s, size_t n) {
    for (size_t i = 0; i < n; i++)
        out_.push_back(static_cast<wchar_t>(static_cast<unsigned char>(s[i])));
}

void capture_console::write_w(const wchar_t* s, size_t n) {
    out_.append(s, n);
}

wint_t capture_console::read_char() {
    if (in_pos_ >= in_.size()) return WEOF;
    return static_cast<wint_t>(in_[in_pos_++]);
}

std::string capture_console::text() const {
    std::string s;
    s.reserve(out_.size());
    for (wchar_t c : out_)
        s.push_back(c < 256 ? static_cast<char>(c) : '?');
    return strip_ansi(s);
}

std::string strip_ansi(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            size_t j = i + 2;
            // Skips to the final byte, '@' through '~' (the 'm' of ESC[31m); the loop's i++ then
            // steps past it.
            while (j < s.size() && !(s[j] >= '@' && s[j] <= '~'))
                j++;
            i = j;
            continue;
        }
        r.push_back(s[i]);
    }
    return r;
}
