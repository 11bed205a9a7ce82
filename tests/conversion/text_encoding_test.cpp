/*
 * Tables of input and output pin to_windows_1252, which rewrites a string in place and returns
 * whether a character was lost to '?'. It decodes character references and UTF-8 in one pass, and
 * input it cannot decode stays byte for byte without counting as lost. Where iconv is available, a
 * last test compares the upper half of the code page with that library.
 */
#include "conversion/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

#if !defined(_WIN32) && __has_include(<iconv.h>)
#include <iconv.h>
#define MESS2RC_HAVE_ICONV 1
#endif

namespace mess2rc {
namespace {

// The texts are std::string and not char pointers, so that a case can hold a NUL byte.
struct Case {
  const char* what;
  std::string in, out;
  bool lost = false;
};

void expect_converted(const Case& c) {
  std::string value = c.in;
  EXPECT_EQ(to_windows_1252(value), c.lost) << c.what;
  EXPECT_EQ(value, c.out) << c.what;
}

// Decoded text is not scanned again: "&amp;#65;" gives "&#65;", not "A". The digit limits count
// leading zeros, so 65 written with eight digits stays as it is. A reference to no valid character
// also stays, whereas a valid one without a byte in the code page becomes '?': 1114111 is the last
// code point and gives '?', 1114112 is left alone.
TEST(ToWindows1252, DecodesReferencesOnce) {
  const Case cases[] = {
      {"the five named references", "Cookie &amp; Bibi &lt;&gt;&quot;&apos;",
       "Cookie & Bibi <>\"'"},
      {"one pass only", "&amp;amp; &amp;#65;", "&amp; &#65;"},
      {"decimal", "&#65;&#233;", "A\xE9"},
      {"seven decimal digits", "&#0000065;", "A"},
      {"eight decimal digits stay", "&#00000065;", "&#00000065;"},
      {"hex, either x", "&#x41;&#X41;&#xe9;&#XE9;", "AA\xE9\xE9"},
      {"six hex digits", "&#x0000e9;", "\xE9"},
      {"seven hex digits stay", "&#x00000e9;", "&#x00000e9;"},
      {"a character of bytes 0x80 to 0x9F", "&#x20AC;&#8482;", "\x80\x99"},
      {"code point 0 stays", "&#0;&#x0;&#x000000;", "&#0;&#x0;&#x000000;"},
      {"surrogates stay", "&#xD800;&#57343;", "&#xD800;&#57343;"},
      {"past U+10FFFF stays", "&#x110000;&#1114112;", "&#x110000;&#1114112;"},
      {"the last code point is a character", "&#x10FFFF;", "?", true},
      {"outside Windows-1252", "&#x1F600; &#946;", "? ?", true},
      {"anything else after & stays", "&bogus; & a&b &amp &AMP; &#; &#x; &#12a; &#xG1; &# 65;",
       "&bogus; & a&b &amp &AMP; &#; &#x; &#12a; &#xG1; &# 65;"},
      {"a lone & at the end", "R&", "R&"},
  };
  for (const Case& c : cases) expect_converted(c);
}

// C2 81 is U+0081 and keeps the byte 81, which the code page leaves undefined; C2 80 is U+0080,
// but byte 80 is the euro sign, so it is lost. In the case of C3 followed by &#169; the reference
// yields the byte A9, and the pair stays two bytes instead of being read as UTF-8 for E9.
TEST(ToWindows1252, WritesUtf8AsWindows1252) {
  const Case cases[] = {
      {"plain ASCII, NUL included", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", ""},
      {"two bytes", "Attach\xC3\xA9", "Attach\xE9"},
      {"three bytes, in the code page", "\xE2\x82\xAC\xE2\x80\x94", "\x80\x97"},
      {"three bytes, outside it", "FM-16\xCE\xB2 \xE4\xB8\xAD", "FM-16? ?", true},
      {"four bytes", "\xF0\x9F\x98\x80!", "?!", true},
      {"the five bytes Windows leaves undefined", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D",
       "\x81\x8D\x8F\x90\x9D"},
      {"a C1 control of a defined byte", "\xC2\x80", "?", true},
      {"overlong forms stay", "\xC0\xAF\xC1\x81\xE0\x80\xAF\xF0\x80\x80\xAF",
       "\xC0\xAF\xC1\x81\xE0\x80\xAF\xF0\x80\x80\xAF"},
      {"a surrogate stays", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"past U+10FFFF stays", "\xF4\x90\x80\x80\xF5\x80\x80\x80",
       "\xF4\x90\x80\x80\xF5\x80\x80\x80"},
      {"cut sequences stay", "\xE2\x82x \xF0\x9F\x98 \xC3", "\xE2\x82x \xF0\x9F\x98 \xC3"},
      {"a lone continuation byte stays", "\x80\xBF", "\x80\xBF"},
      {"Latin-1 input keeps its bytes", "Attach\xE9 Caf\xE9", "Attach\xE9 Caf\xE9"},
      {"a reference after a lead byte does not complete it", "\xC3&#169;", "\xC3\xA9"},
      {"references and UTF-8 together", "&#233;t\xC3\xA9 &amp; \xE2\x84\xA2", "\xE9t\xE9 & \x99"},
  };
  for (const Case& c : cases) expect_converted(c);
}

// A line end or the separator in a value would cut its row, and add rows
// of the listing's making: however it is spelled, it is written as '?'.
TEST(ToWindows1252, NothingItWritesCutsARow) {
  // The separator is byte AC, decimal 172. Replacing it counts as a loss even though the code page
  // has that character, so the result is true in each of these cases.
  const Case cases[] = {
      {"line ends by reference", "a&#10;b&#13;c&#xA;d&#XD;e&#x0a;", "a?b?c?d?e?", true},
      {"the separator by reference", "a&#172;b&#xAC;c&#xac;", "a?b?c?", true},
      {"the separator in UTF-8", "a\xC2\xAC", "a?", true},
      {"the separator as a byte of its own", "Caf\xE9 \xAC", "Caf\xE9 ?", true},
  };
  for (const Case& c : cases) expect_converted(c);
}

#ifdef MESS2RC_HAVE_ICONV
// Every byte of the code page, spelled in UTF-8 by the C library's own
// converter, comes back as that byte: the table of bytes 0x80 to 0x9F agrees
// with an implementation written apart from ours.
TEST(ToWindows1252, AgreesWithIconvOnEveryByte) {
  iconv_t cd = iconv_open("UTF-8", "CP1252");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int checked = 0;
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* in_p = in;
    char* out_p = out;
    std::size_t in_left = 1, out_left = sizeof out;
    // With null buffers, iconv only resets the converter, so a byte that failed cannot affect the
    // next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A byte the library refuses to convert is skipped. There are 128 bytes from 80 to FF, so five
    // refusals leave the 123 demanded below; a library that converts those five as well checks
    // more.
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) continue;
    std::string value(out, out_p);
    const bool separator = b == 0xAC;  // never written: it would cut the row
    EXPECT_EQ(to_windows_1252(value), separator) << "byte " << b;
    EXPECT_EQ(value, std::string(1, separator ? '?' : static_cast<char>(b))) << "byte " << b;
    ++checked;
  }
  iconv_close(cd);
  EXPECT_GE(checked, 123);  // all but the five undefined bytes
}
#endif

}  // namespace
}  // namespace mess2rc
