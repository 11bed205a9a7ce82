/*
 * Rehearses how a program built for an ANSI code page would split its command line.
 * check_ansi_command_line converts the whole line, splits it with split_ansi_command_line and
 * compares the result with the intended arguments, each converted alone. Both sides go through
 * to_ansi, so a character that merely loses its accent changes both alike and passes. Only when
 * the lists differ does changed_character look for the character to name in the error.
 */
#include "capture/ansi_command_win.h"

#include <windows.h>

#include <cstdio>
#include <utility>

#include "base/error.h"
#include "base/text.h"

namespace mess2rc {
namespace {

// Best fit allowed, as Windows converts a program's command line.
std::string to_ansi(std::wstring_view text, unsigned code_page) {
  // WideCharToMultiByte fails on a length of 0, so empty text returns early. The first call only
  // measures; a failure there gives an empty string.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(code_page, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(code_page, 0, text.data(), size, ansi.data(), n, nullptr, nullptr);
  return ansi;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The first character of `argument` that becomes a quote or a backslash in
// the code page without being one, with what it becomes; an empty view when
// there is none.
std::pair<std::wstring_view, char> changed_character(std::wstring_view argument,
                                                     unsigned code_page) {
  for (std::size_t at = 0; at < argument.size();) {
    // A surrogate pair is converted as one character; a high surrogate at the very end is taken
    // alone.
    const std::size_t length = IS_HIGH_SURROGATE(argument[at]) && at + 1 < argument.size() ? 2 : 1;
    const std::wstring_view character = argument.substr(at, length);
    at += length;
    if (character == L"\"" || character == L"\\") continue;
    // (A byte of a double-byte character is read with its lead byte.)
    const std::string ansi = to_ansi(character, code_page);
    if (ansi == "\"" || ansi == "\\") return {character, ansi[0]};
  }
  return {};
}

}  // namespace

std::vector<std::string> split_ansi_command_line(std::string_view line, unsigned code_page) {
  std::vector<std::string> arguments;
  std::size_t at = 0;
  // A lead byte takes the next byte with it, whatever that is.
  const auto take = [&](std::string& argument) {
    // The second byte of a double-byte character can have a backslash's value, as in 0x83 0x5C in
    // code page 932; taken with its lead byte, it is not read as an escape.
    const bool lead =
        IsDBCSLeadByteEx(code_page, static_cast<BYTE>(line[at])) && at + 1 < line.size();
    argument.append(line.substr(at, lead ? 2 : 1));
    at += lead ? 2 : 1;
  };
  std::string program;
  for (bool quoted = false; at < line.size() && (quoted || !is_blank(line[at]));) {
    if (line[at] == '"') {
      quoted = !quoted;
      ++at;
    } else {
      take(program);
    }
  }
  arguments.push_back(program);
  for (;;) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at == line.size()) return arguments;
    std::string argument;
    for (bool quoted = false; at < line.size() && (quoted || !is_blank(line[at]));) {
      // Backslashes are special only before a quote: two and a quote give one backslash and a
      // quote that opens or closes, three and a quote give one backslash and a literal quote.
      std::size_t backslashes = 0;
      while (at < line.size() && line[at] == '\\') ++backslashes, ++at;
      if (at < line.size() && line[at] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
        } else if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
          argument += '"';  // "" within quotes
          ++at;
        } else {
          quoted = !quoted;
        }
        ++at;
        continue;
      }
      argument.append(backslashes, '\\');
      // The blank test is repeated because the backslashes may have run up to the argument's end.
      if (at < line.size() && (quoted || !is_blank(line[at]))) take(argument);
    }
    arguments.push_back(argument);
  }
}

void check_ansi_command_line(const std::wstring& command_line,
                             const std::vector<std::wstring>& arguments, std::string_view what,
                             unsigned code_page) {
  std::vector<std::string> expected;
  for (const std::wstring& argument : arguments) expected.push_back(to_ansi(argument, code_page));
  if (split_ansi_command_line(to_ansi(command_line, code_page), code_page) == expected) return;
  for (const std::wstring& argument : arguments) {
    const auto [character, becomes] = changed_character(argument, code_page);
    if (character.empty()) continue;
    char number[16];
    // A pair is joined for the U+ number: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    const unsigned value =
        character.size() == 2 ? 0x10000u + ((static_cast<unsigned>(character[0]) - 0xD800u) << 10) +
                                    (static_cast<unsigned>(character[1]) - 0xDC00u)
                              : static_cast<unsigned>(character[0]);
    std::snprintf(number, sizeof number, "U+%04X", value);
    throw Error(std::string(what) + " " + to_utf8(argument) + " holds " + to_utf8(character) +
                " (" + number + "), which an emulator built for the ANSI code page reads as " +
                (becomes == '"' ? "a double quote (\")" : "a backslash (\\)") +
                ", so that it would get other arguments: rename or move it");
  }
  // The lists differ though no single character turned into a quote or a backslash; the first
  // argument, if there is one, then stands for the line.
  throw Error(std::string(what) + " " + to_utf8(arguments.empty() ? L"" : arguments[0]) +
              " would reach an emulator built for the ANSI code page as other arguments: rename "
              "or move it");
}

}  // namespace mess2rc
