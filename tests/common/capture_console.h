// A console sink for tests: collects everything printed (narrow text widened
// byte by byte) and answers reads from a scripted input text.
#pragma once
#include <string>

#include "support/console.h"

class capture_console final : public qm_console_sink {
  public:
    explicit capture_console(std::wstring input = {});
    ~capture_console() override;
    capture_console(const capture_console&) = delete;
    capture_console& operator=(const capture_console&) = delete;

    void write(const char* s, size_t n) override;
    void write_w(const wchar_t* s, size_t n) override;
    void flush() override {}
    wint_t read_char() override;

    const std::wstring& raw() const { return out_; }
    // Output without ANSI colour sequences, as narrow text (characters above
    // 255 become '?').
    std::string text() const;
    void clear() { out_.clear(); }

  private:
    std::wstring out_;
    std::wstring in_;
    size_t in_pos_ = 0;
    qm_console_sink* previous_;
};

std::string strip_ansi(const std::string& s);
