// String builders and conversions.
#pragma once
#include <string>

#include "support/types.h"

// "%ld" text with a "," between groups of three digits; a leading "-" stays.
std::string qm_to_string_grouped(i64 x);
std::wstring qm_to_wstring_grouped(i64 x);
