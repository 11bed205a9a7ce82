/*
 * Checks fit_message, which lays out message text for a box, through properties of its result
 * rather than full expected layouts. Ordinary text must come back unchanged, while oversized text
 * is split with lines_of and held to a width, a line count and fragments that must survive. A last
 * test covers line endings, paragraph breaks and cuts inside a long word.
 */
#include "app/message_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace mess2rc {
namespace {

using ::testing::HasSubstr;

// Empty lines are kept, so "a\n\nb" gives three entries, and an empty text gives one empty line.
std::vector<std::wstring> lines_of(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find(L'\n', at)) != std::wstring::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  lines.push_back(text.substr(at));
  return lines;
}

TEST(FitMessage, LeavesAnOrdinaryMessageAsItIs) {
  const std::wstring text =
      L"A run is in progress. Stop it and close mess2rc?\n\nThe earlier data file is then kept.";
  EXPECT_EQ(fit_message(text), text);
}

// Whatever the message, no line is longer than the layout's width (so the
// box wraps nothing itself), "-listxml" stays whole, and the start and end
// of a long path survive.
TEST(FitMessage, KeepsEveryLineWithinItsWidth) {
  const std::wstring huge_path = L"C:\\" + std::wstring(40000, L'a') + L"\\messgui.exe";
  std::wstring deep_path = L"D:";
  for (int i = 0; i < 12; ++i) deep_path += L"\\folder number " + std::to_wstring(i);
  std::wstring spaced_path = L"E:";
  for (int i = 0; i < 4000; ++i) spaced_path += L"\\a b c";
  // Each kept part is searched for in the fitted text with its newlines, so a part containing
  // spaces also demands that no break falls inside it. The most_lines limit forces shortening: 6
  // lines of 72 hold at most 432 units, so wrapping alone cannot pass the huge path.
  const struct {
    const char* name;
    std::wstring text;
    std::vector<std::wstring> kept;
    std::size_t most_lines;
  } cases[] = {
      {"a path of 40,000 characters",
       L"the emulator " + huge_path +
           L" ended (exit status 1) without writing a listing; check that it is an emulator "
           L"that answers \"-listxml\"",
       {L"C:\\aaa", L"\\messgui.exe", L"...", L"\"-listxml\"", L"without writing a listing"},
       6},
      {"a deep path with spaces",
       L"cannot start the emulator " + deep_path + L"\\messgui.exe: file not found",
       {L"folder number 11\\messgui.exe:", L"file not found"},
       6},
      {"40,000 characters with spaces every few",
       L"cannot read " + spaced_path + L": denied",
       {L"cannot read E:\\a b c", L"...", L": denied"},
       24},
      {"a word without a separator",
       L"the value " + std::wstring(500, L'x') + L" is too long; -listxml ends it",
       {L"-listxml"},
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring fitted = fit_message(c.text);
    const std::vector<std::wstring> lines = lines_of(fitted);
    EXPECT_LE(lines.size(), c.most_lines) << to_utf8(fitted);
    for (const std::wstring& line : lines) EXPECT_LE(line.size(), 72u) << to_utf8(line);
    for (const std::wstring& part : c.kept) EXPECT_THAT(fitted, HasSubstr(part)) << to_utf8(fitted);
  }
}

TEST(FitMessage, KeepsParagraphsAndSurrogatePairs) {
  // An emoji (two UTF-16 units) where a long word is cut.
  std::wstring word;
  for (int i = 0; i < 200; ++i) word += L"\U0001F3AE";
  const std::wstring fitted = fit_message(L"first\r\n\r\nsecond " + word);
  // The 14 units are 5 + 2 + 6 + 1: each "\r\n" has become "\n", and the long word starts on a
  // line of its own.
  EXPECT_EQ(fitted.substr(0, 14), L"first\n\nsecond\n");
  for (std::size_t i = 0; i < fitted.size(); ++i) {
    const wchar_t c = fitted[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      ASSERT_LT(i + 1, fitted.size());
      EXPECT_TRUE(fitted[i + 1] >= 0xDC00 && fitted[i + 1] <= 0xDFFF) << "at " << i;
      // Steps over the low half just checked, so the else branch meets only unpaired ones.
      ++i;
    } else {
      EXPECT_FALSE(c >= 0xDC00 && c <= 0xDFFF) << "a lone low surrogate at " << i;
    }
  }
}

}  // namespace
}  // namespace mess2rc
