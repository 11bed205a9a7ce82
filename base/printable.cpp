/*
 * Rewrites text one UTF-8 sequence at a time: utf8_length measures the sequence at the current
 * byte, and its result helps decide whether printable copies the bytes or writes an escape. A
 * length of 0 marks a bad byte, which is escaped alone so that reading resumes at the very next
 * one. printable_message runs the same pass over each line of a quoted tail, so that the line
 * feeds between them survive.
 */
#include "base/printable.h"

#include <cstdio>

namespace mess2rc {
namespace {

// The length of the valid UTF-8 sequence at text[at], 0 when there is none.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  // Past the end this reads as 0, which is no continuation byte, so a sequence cut off by the end
  // of text gets length 0.
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(at);
  const auto continues = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continues(at + 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned second = byte(at + 1);
    // Neither an overlong form nor a surrogate.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) return 0;
    return continues(at + 1) && continues(at + 2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned second = byte(at + 1);
    // 0xF0 needs a second byte from 0x90 on to exclude overlong forms; 0xF4 needs one up to 0x8F
    // to stay within U+10FFFF.
    if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) return 0;
    return continues(at + 1) && continues(at + 2) && continues(at + 3) ? 4 : 0;
  }
  return 0;
}

// The code point of the valid UTF-8 sequence of `length` bytes at text[at].
unsigned code_point(std::string_view text, std::size_t at, std::size_t length) {
  // Indexed by length: the bits of the lead byte that carry the value. E2 80 AE gives 2, then
  // 0x80, then 0x202E.
  static constexpr unsigned lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  unsigned value = static_cast<unsigned char>(text[at]) & lead_bits[length];
  for (std::size_t i = 1; i < length; ++i)
    value = value << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return value;
}

}  // namespace

bool is_bidi_control(unsigned c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

namespace {

std::string escape(const char* form, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, form, value);
  return text;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = utf8_length(text, at);
    if (length == 0) {
      out += escape("\\x%02x", lead);
      ++at;
    } else if (length == 1 && (lead < 0x20 || lead == 0x7F)) {
      out += escape("\\x%02x", lead);
      ++at;
    } else if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      // After lead 0xC2 the second byte equals the code point: C2 85 is U+0085.
      out += escape("\\u%04x", static_cast<unsigned char>(text[at + 1]));
      at += 2;
    } else if (length > 1 && is_bidi_control(code_point(text, at, length))) {
      out += escape("\\u%04x", code_point(text, at, length));
      at += length;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  if (bytes < mib) return std::to_string(bytes) + " bytes";
  // Adding mib - 1 rounds up: 1048577 bytes shows as 2 MiB.
  return std::to_string((bytes + mib - 1) / mib) + " MiB";
}

std::string printable_message(std::string_view message) {
  const std::size_t quote = message.rfind(quoted_output_heading);
  if (quote == std::string_view::npos) return printable(message);
  std::string out = printable(message.substr(0, quote)) + "\n";
  // Skips the heading's own leading line feed, already written above.
  std::string_view rest = message.substr(quote + 1);
  // Each line on its own; the ones the quote holds are indented where it is
  // made (with_error_output).
  for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;
       rest.remove_prefix(end + 1))
    out += printable(rest.substr(0, end)) + "\n";
  out += printable(rest);
  return out;
}

}  // namespace mess2rc
