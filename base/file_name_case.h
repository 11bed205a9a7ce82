// File names as Windows compares them: its file systems take two names that
// differ only in case as one, by its own upper-case table for the UTF-16
// units of the Basic Multilingual Plane (not by a locale's rules: "é" and
// "É" are one name, "ı" and "I" or "ß" and "SS" are two).
#pragma once

#include <string>
#include <string_view>

namespace mess2rc {

// Whether a and b (UTF-8) name one file on Windows. On Windows the system
// says (CompareStringOrdinal ignoring case); elsewhere the same table.
bool same_name_on_windows(std::string_view a, std::string_view b);

// One UTF-16 unit in upper case by Windows' table: what the comparison
// above uses off Windows.
char16_t windows_upper_case(char16_t unit);

// name with each character of the Basic Multilingual Plane in upper case by
// that table; other characters, and bytes that are not UTF-8, unchanged.
std::string windows_upper_case(std::string_view utf8);

}  // namespace mess2rc
