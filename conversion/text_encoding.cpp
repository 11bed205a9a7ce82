#include "conversion/text_encoding.h"

#include <cstdint>
#include <string_view>

namespace mess2rc {
namespace {

constexpr int lacking = -1;

// The characters of Windows-1252's bytes 0x80 to 0x9F that are not C1
// controls; the rest of the code page is Latin-1.
struct HighByte {
  char32_t character;
  unsigned char byte;
};
constexpr HighByte high_bytes[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

// The byte of c in Windows-1252, or `lacking`. The five bytes the code page
// leaves undefined stand for the C1 controls of the same number, as Windows'
// own conversion maps them, so that they come back as they went.
int windows_1252_byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return static_cast<int>(c);
  for (const HighByte& h : high_bytes)
    if (h.character == c) return h.byte;
  return lacking;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The character of the reference that starts at s[i] (an '&') and the
// reference's length, or a length of 0 when no decodable reference starts
// there.
struct Reference {
  char32_t character = 0;
  std::size_t length = 0;
};

Reference reference_at(std::string_view s, std::size_t i) {
  const std::string_view rest = s.substr(i + 1);
  struct Named {
    std::string_view name;
    char32_t character;
  };
  static constexpr Named named[] = {
      {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''},
  };
  for (const Named& n : named)
    if (rest.starts_with(n.name)) return {n.character, n.name.size() + 1};
  if (!rest.starts_with('#')) return {};

  const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
  std::size_t j = hex ? 2 : 1;
  const std::size_t max_digits = hex ? 6 : 7;
  const std::size_t first_digit = j;
  std::uint32_t value = 0;
  for (; j < rest.size() && j - first_digit < max_digits; ++j) {
    const int d = hex ? hex_digit(rest[j]) : (is_digit(rest[j]) ? rest[j] - '0' : -1);
    if (d < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
  }
  if (j == first_digit || j >= rest.size() || rest[j] != ';') return {};
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return {};
  return {value, j + 2};  // the '&', then rest up to and with the ';'
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The character of the well-formed UTF-8 sequence that starts at s[i] and the
// sequence's length, or a length of 0 when the byte there starts none: only
// shortest forms, no surrogates, nothing past U+10FFFF.
Reference utf8_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) -> unsigned char {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
  };
  const unsigned char b0 = byte(0);
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!is_continuation(byte(1))) return {};
    return {static_cast<char32_t>((b0 & 0x1F) << 6 | (byte(1) & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
    if (byte(1) < low || byte(1) > high || !is_continuation(byte(2))) return {};
    return {static_cast<char32_t>((b0 & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F)), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
    if (byte(1) < low || byte(1) > high || !is_continuation(byte(2)) || !is_continuation(byte(3)))
      return {};
    return {static_cast<char32_t>((b0 & 0x07) << 18 | (byte(1) & 0x3F) << 12 |
                                  (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F)),
            4};
  }
  return {};
}

// Most values are plain ASCII without references; they are left untouched.
bool needs_conversion(std::string_view value, bool references) {
  for (const char c : value)
    if ((references && c == '&') || static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// Bytes that would cut a row of the data file: its line ends and its field
// separator (the not sign), which the format cannot escape.
bool splits_row(int byte) { return byte == '\r' || byte == '\n' || byte == 0xAC; }

bool convert(std::string& value, bool references) {
  if (!needs_conversion(value, references)) return false;
  bool lost = false;
  const std::string_view in = value;
  std::size_t out = 0;  // never passes i: every rewrite is shorter than what it replaces
  std::size_t i = 0;
  while (i < in.size()) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    Reference r;
    if (c == '&' && references)
      r = reference_at(in, i);
    else if (c >= 0x80)
      r = utf8_at(in, i);
    int b = c;  // a byte that starts nothing is copied as it is
    if (r.length == 0)
      r.length = 1;
    else
      b = windows_1252_byte(r.character);
    if (splits_row(b)) b = lacking;
    lost = lost || b == lacking;
    value[out++] = b == lacking ? '?' : static_cast<char>(b);
    i += r.length;
  }
  value.resize(out);
  return lost;
}

}  // namespace

bool to_windows_1252(std::string& value) { return convert(value, true); }

bool utf8_to_windows_1252(std::string& value) { return convert(value, false); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace mess2rc
