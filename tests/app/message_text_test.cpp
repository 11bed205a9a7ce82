#include "app/message_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// The box wraps the text at its spaces; what it cannot wrap or hold is
// made fit: no word is longer than a line (so the box stays as wide as the
// screen allows), the text takes no more lines than a box should, its
// sentences stay whole where it is short ("-listxml" too), and the start and
// end of a long path survive.
TEST(FitMessage, LeavesTheBoxOnlyWhatItCanWrap) {
  const std::wstring huge_path = L"C:\\" + std::wstring(40000, L'a') + L"\\messgui.exe";
  std::wstring deep_path = L"D:";
  for (int i = 0; i < 12; ++i) deep_path += L"\\folder" + std::to_wstring(i);
  std::wstring spaced_path = L"E:";
  for (int i = 0; i < 4000; ++i) spaced_path += L"\\a b c";
  std::wstring errors;
  for (int i = 0; i < 300; ++i) errors += L"\nerror " + std::to_wstring(i) + L": cannot open roms";
  const MessageLayout layout;
  const struct {
    const char* name;
    std::wstring text;
    std::vector<std::wstring> kept;
  } cases[] = {
      {"a path of 40,000 characters",
       L"the emulator " + huge_path +
           L" ended (exit status 1) without writing a listing; check that it is an emulator "
           L"that answers \"-listxml\"",
       {L"C:\\aaa", L"\\messgui.exe", L"...",
        L" ended (exit status 1) without writing a listing; check that it is an emulator that "
        L"answers \"-listxml\""}},
      {"a deep path",
       L"cannot start the emulator " + deep_path + L"\\messgui.exe: file not found",
       {L"cannot start the emulator", L"folder11\\messgui.exe: file not found"}},
      {"40,000 characters with spaces every few",
       L"cannot read " + spaced_path + L": denied",
       {L"cannot read E:\\a b c", L"...", L": denied"}},
      {"a word without a separator",
       L"the value " + std::wstring(500, L'x') + L" is too long; -listxml ends it",
       {L"is too long; -listxml ends it"}},
      {"300 lines of an emulator's errors",
       L"The emulator failed:" + errors,
       {L"The emulator failed:\nerror 0: cannot open roms\n", L"\n...\n",
        L"\nerror 299: cannot open roms"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring fitted = fit_message(c.text);
    std::size_t rows = 0;
    for (const std::wstring& line : lines_of(fitted)) {
      rows += std::max<std::size_t>(1, (line.size() + layout.line_width - 1) / layout.line_width);
      std::size_t word = 0;
      for (const wchar_t ch : line) {
        word = ch == L' ' ? 0 : word + 1;
        EXPECT_LE(word, layout.line_width) << to_utf8(line);
      }
    }
    EXPECT_LE(rows, layout.most_lines) << to_utf8(fitted);
    for (const std::wstring& part : c.kept) EXPECT_THAT(fitted, HasSubstr(part)) << to_utf8(fitted);
  }
}

// The terminal's lower-case phrases become sentences; what a program wrote
// stays as it wrote it; the hints name what the wizard offers.
TEST(WizardMessage, MakesSentencesOfTheRunsMessages) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"the emulator C:\\mess\\messgui.exe ended (exit status 3) without writing a listing",
       "The emulator C:\\mess\\messgui.exe ended (exit status 3) without writing a listing."},
      {"the emulator failed\nthe emulator's error output ends with:\n  fatal: no ROM path\n  bye",
       "The emulator failed.\nThe emulator's error output ends with:\n  fatal: no ROM path\n  bye"},
      {"cannot replace the data file D:\\RC\\datas\\Mess bios v0.88.dat: it is read-only; make "
       "it writable or write the data file elsewhere",
       "Cannot replace the data file D:\\RC\\datas\\Mess bios v0.88.dat: it is read-only; make "
       "it writable or give another RomCenter folder."},
      {"Please give the RomCenter folder.", "Please give the RomCenter folder."},
      {"A run is in progress. Stop it?", "A run is in progress. Stop it?"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(wizard_message(c.message), c.shown);
}

// The folders nearest the file stay longest: they tell one RomCenter from
// another.
TEST(ShortenPath, DropsTheFoldersAfterTheDriveFirst) {
  const std::string path =
      "D:\\Games\\Emulation\\Managers\\RomCenter 2\\datas\\Mess bios v0.88.dat";
  const struct {
    std::size_t room;
    const char* shown;
  } cases[] = {
      {70, "D:\\Games\\Emulation\\Managers\\RomCenter 2\\datas\\Mess bios v0.88.dat"},
      {63, "D:\\...\\Emulation\\Managers\\RomCenter 2\\datas\\Mess bios v0.88.dat"},
      {53, "D:\\...\\Managers\\RomCenter 2\\datas\\Mess bios v0.88.dat"},
      {44, "D:\\...\\RomCenter 2\\datas\\Mess bios v0.88.dat"},
      {43, "...\\RomCenter 2\\datas\\Mess bios v0.88.dat"},
      {40, "...\\datas\\Mess bios v0.88.dat"},
      {5, "...\\Mess bios v0.88.dat"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shorten_path(path, [&](const std::string& text) { return text.size() <= c.room; }),
              c.shown)
        << c.room;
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
