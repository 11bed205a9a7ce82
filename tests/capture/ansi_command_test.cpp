// An emulator built for the ANSI code page reads its command line converted
// with best fit: what it would then find in the command line mess2rc gives
// it. (tests/cli/cases/windows-quote-in-emulator-path.test runs mess2rc-cli with such a path.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "capture/ansi_command_win.h"
#include "capture/watchdog_win.h"

namespace mess2rc {
namespace {

TEST(AnsiCommandLine, ArgumentsAsTheCRuntimeReadsThem) {
  const struct {
    std::string line;
    std::vector<std::string> arguments;
  } cases[] = {
      {R"("C:\Program Files\mess\messgui.exe" -listxml)",
       {R"(C:\Program Files\mess\messgui.exe)", "-listxml"}},
      // The program's name knows no escapes; later arguments do.
      {R"("C:\x\" a\"b "c d\\" e\\\\f "g""h")",
       {R"(C:\x\)", R"(a"b)", R"(c d\)", R"(e\\\\f)", R"(g"h)"}},
      {R"(C:\x"y z" "a)", {"C:\\xy z", "a"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(split_ansi_command_line(c.line, 1252), c.arguments) << c.line;
}

TEST(AnsiCommandLine, RefusesCharactersThatBecomeQuotesOrEscapes) {
  const struct {
    std::wstring path;
    std::wstring second;
    unsigned code_page;
    const char* refused;  // nullptr: accepted
  } cases[] = {
      {L"C:\\Program Files\\MESS 0.88\\messgui.exe", L"-listxml", 1252, nullptr},
      {L"C:\\J\u00f6rg\\\u0416\u043e\u0440\u0430 \u6f22\u5b57 \U0001F3AE\\messgui.exe", L"-listxml",
       1252, nullptr},
      {L"C:\\x\uFF02 -createconfig -inipath \uFF02y\\emu.exe", L"-listxml", 1252,
       "\xEF\xBC\x82 (U+FF02), which an emulator built for the ANSI code page reads as a double "
       "quote (\")"},
      {L"C:\\x\u02BA\\emu.exe", L"-listxml", 1252, "(U+02BA)"},
      // Shift JIS has a full-width quote of its own.
      {L"C:\\x\uFF02\\emu.exe", L"-listxml", 932, nullptr},
      // A backslash before the closing quote escapes it.
      {L"C:\\emu.exe", L"a b\uFF3C", 1252,
       "(U+FF3C), which an emulator built for the ANSI code "
       "page reads as a backslash (\\)"},
  };
  for (const auto& c : cases) {
    const std::wstring line = quote_argument(c.path) + L" " + quote_argument(c.second);
    try {
      check_ansi_command_line(line, {c.path, c.second}, "the emulator path", c.code_page);
      EXPECT_EQ(c.refused, nullptr) << to_utf8(line);
    } catch (const Error& e) {
      ASSERT_NE(c.refused, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("the emulator path ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace mess2rc
