// Text inside the program is UTF-8 in std::string. The Windows API is called
// in its wide (UTF-16) form, and these convert at that boundary only.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace mess2rc {

// Invalid UTF-8 becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);

}  // namespace mess2rc

#endif
