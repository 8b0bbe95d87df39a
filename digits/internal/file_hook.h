// Test hook of the digit files: runs at two moments of every digit file, so
// that a test can hold a program there while another one writes the same
// file:
//   opened:   its temporary file is created and open, nothing written yet;
//   complete: its digits are written and the file is closed, not yet
//             renamed to its final name.
// The hook gets the file's final path. Null (the default) does nothing;
// nothing in the program sets it.
#pragma once
#include <string>

namespace digits {

enum class file_moment { opened, complete };
using file_hook = void (*)(file_moment moment, const std::wstring& final_path);
void set_file_hook(file_hook hook);
void run_file_hook(file_moment moment, const std::wstring& final_path);

} // namespace digits
