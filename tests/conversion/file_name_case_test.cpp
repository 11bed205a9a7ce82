// File names compared as Windows compares them, on every platform alike.
#include "base/file_name_case.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace mess2rc {
namespace {

TEST(FileNameCase, PairsAreOneNameOrTwoAsOnWindows) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"a2600", "A2600", true},
      {"caf\xC3\xA9", "CAF\xC3\x89", true},             // é É
      {"\xC3\xBF", "\xC5\xB8", true},                   // ÿ Ÿ
      {"\xC7\x86", "\xC7\x84", true},                   // ǆ Ǆ
      {"\xCF\x83", "\xCE\xA3", true},                   // σ Σ
      {"\xD0\xB6", "\xD0\x96", true},                   // ж Ж
      {"\xEF\xBD\x81", "\xEF\xBC\xA1", true},           // full-width a A
      {"\xC4\xB1", "I", false},                         // ı I
      {"\xC5\xBF", "S", false},                         // ſ S
      {"\xC3\x9F", "SS", false},                        // ß SS
      {"\xCF\x82", "\xCE\xA3", false},                  // ς Σ
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},  // 𐐨 𐐀, beyond the BMP
      {"e\xCC\x81", "\xC3\x89", false},                 // e + U+0301, É
      {"a", "ab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(same_name_on_windows(c.a, c.b), c.same);
    EXPECT_EQ(same_name_on_windows(c.b, c.a), c.same);
  }
}

#ifdef _WIN32
// The table used off Windows is the system's own, unit for unit.
TEST(FileNameCase, TheTableIsTheSystems) {
  for (unsigned u = 0; u < 0x10000; ++u) {
    const wchar_t unit = static_cast<wchar_t>(u);
    const wchar_t upper = static_cast<wchar_t>(windows_upper_case(static_cast<char16_t>(u)));
    ASSERT_EQ(CompareStringOrdinal(&unit, 1, &upper, 1, TRUE), CSTR_EQUAL) << std::hex << u;
    // Nothing else is one name with it but what it maps to the same.
    if (upper == unit && u < 0xD800) {
      wchar_t lower = unit;
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, &unit, 1, &lower, 1, nullptr, nullptr,
                    0);
      if (lower != unit) {
        ASSERT_EQ(CompareStringOrdinal(&unit, 1, &lower, 1, TRUE) == CSTR_EQUAL,
                  windows_upper_case(static_cast<char16_t>(lower)) == upper)
            << std::hex << u;
      }
    }
  }
}
#endif

}  // namespace
}  // namespace mess2rc
