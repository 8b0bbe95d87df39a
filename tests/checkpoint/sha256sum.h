// The independent hash of the checkpoint tests: coreutils' sha256sum over a
// text written as UTF-32LE (each character as 4 little-endian bytes), the
// form the checkpoint file's hash line covers.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/types.h"

// The 64 lowercase hexadecimal digits; the text is written to `scratch`
// (a file path), which is removed again.
inline std::string sha256sum_utf32(const std::wstring& text, const std::string& scratch) {
    {
        std::ofstream out(scratch, std::ios::binary);
        for (wchar_t c : text)
            for (int b = 0; b < 4; ++b)
                out.put(static_cast<char>(static_cast<u32>(c) >> (8 * b)));
    }
    FILE* p = popen(("sha256sum '" + scratch + "'").c_str(), "r");
    char hex[65] = {};
    if (!p || std::fread(hex, 1, 64, p) != 64) ADD_FAILURE() << "sha256sum did not answer";
    if (p) pclose(p);
    std::remove(scratch.c_str());
    return hex;
}
