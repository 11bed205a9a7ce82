// Listing text as RomCenter, a Windows-1252 program, can show it: XML
// references decoded, UTF-8 written as Windows-1252.
#pragma once

#include <string>

namespace mess2rc {

// How the values of the listing are written to the data file.
enum class TextEncoding {
  as_listed,     // byte for byte, references and all
  windows_1252,  // through to_windows_1252
};

// Rewrites value in place (it never grows): XML references (the five named
// ones, "&#" and 1 to 7 decimal digits, "&#x" or "&#X" and 1 to 6 hex digits,
// each ending in ";") become their character, decoded once; well-formed UTF-8
// becomes Windows-1252. A character that Windows-1252 lacks becomes '?'. Left
// as written: a reference to code point 0, to a surrogate or past U+10FFFF,
// anything else starting with '&', and every byte that does not start a
// well-formed UTF-8 sequence (so Latin-1 text keeps its bytes). A CR, LF
// or 0xAC (the data file's separator) that this would write, however it came
// (a reference, UTF-8, a byte as it stands), becomes '?' too, so that no value
// can cut its row. Returns whether any character became '?'.
bool to_windows_1252(std::string& value);

// As to_windows_1252, for text an XML parser has already decoded: an '&' is
// a character like any other.
bool utf8_to_windows_1252(std::string& value);

// The value of a hexadecimal digit (either case), or -1.
int hex_digit(char c);

}  // namespace mess2rc
