/*
 * Decodes mixed bytes to UTF-16 one character at a time, trying UTF-8 first and the ANSI code page
 * where that fails. The choice is made anew at each position, so one bad byte does not change how
 * the rest is read. Each pass removes at least one byte, so the loop ends on malformed input too.
 */
#include "app/listing_text.h"

#include "app/win_util.h"

namespace mess2rc {

namespace {

// The length of the valid UTF-8 sequence at the start of text, and its code
// point; 0 when the first byte starts none (overlong forms, surrogates and
// code points past U+10FFFF are not valid).
std::size_t utf8_sequence(std::string_view text, char32_t& code_point) {
  // Reads through unsigned char, since a plain char may be negative from 0x80 up. The text must
  // not be empty.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) {
    code_point = first;
    return 1;
  }
  std::size_t length;
  char32_t value, minimum;
  // C0 and C1 are left out because they could only begin overlong forms.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2, value = first & 0x1F, minimum = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, value = first & 0x0F, minimum = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, value = first & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Catches what the first byte cannot show: E0 80 80 decodes to 0, below the minimum of 0x800,
  // and is refused.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  code_point = value;
  return length;
}

void append_code_point(std::wstring& out, char32_t code_point) {
  if (code_point == 0) {
    out.push_back(L'\x2400');
  } else if (code_point >= 0x10000) {
    // U+1F600 leaves 0xF600, which splits into D83D and DE00.
    code_point -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (code_point >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF)));
  } else {
    out.push_back(static_cast<wchar_t>(code_point));
  }
}

}  // namespace

std::wstring listing_text_for_display(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t code_point = 0;
    if (std::size_t length = utf8_sequence(bytes, code_point)) {
      append_code_point(out, code_point);
      bytes.remove_prefix(length);
      continue;
    }
    // A lead byte at the very end has no trail byte left and is decoded alone.
    const std::size_t length =
        bytes.size() >= 2 && IsDBCSLeadByte(static_cast<BYTE>(bytes[0])) ? 2 : 1;
    wchar_t decoded[2];
    const int n =
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(length), decoded, 2);
    if (n > 0) {
      out.append(decoded, static_cast<std::size_t>(n));
    } else {
      out.push_back(L'\xFFFD');
    }
    bytes.remove_prefix(length);
  }
  return out;
}

}  // namespace mess2rc
