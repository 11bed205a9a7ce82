/*
 * Folds file names to upper case one UTF-16 unit at a time from a built-in table, and uses that to
 * decide whether two names are the same. Off Windows, both names pass through decoding, a table
 * lookup and re-encoding, and the resulting strings are compared byte for byte. On Windows the
 * comparison goes to the system instead and the table plays no part in it. Nothing here keeps
 * state between calls, and malformed UTF-8 is carried through rather than rejected.
 */
#include "base/file_name_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#ifdef _WIN32
#include <windows.h>

#include "base/text.h"
#endif

namespace mess2rc {
namespace {

// Windows' upper-case table, as runs of units first..last, every stride-th
// one mapped to itself plus delta. Made with scripts/windows_upcase_table.cpp
// (which prints RtlUpcaseUnicodeChar, the table CompareStringOrdinal uses)
// and checked against the system in the Windows tests.
struct CaseRun {
  std::uint16_t first;
  std::uint16_t last;
  // A stride of 2 suits blocks where the two cases alternate: in 0x0101..0x012F, 0x0103 becomes
  // 0x0102, while 0x0102 itself lies off the stride and stays as it is.
  std::uint16_t stride;
  // Needs more than 16 signed bits: 0x025C + 42319 gives 0xA7AB, and other runs go down by as much
  // as 38864.
  std::int32_t delta;
};

// Runs must stay in ascending order and must not overlap, because the lookup is a binary search on
// first that then examines a single run.
constexpr CaseRun upper_case_runs[] = {
    {0x0061, 0x007A, 1, -32},    {0x00E0, 0x00F6, 1, -32},    {0x00F8, 0x00FE, 1, -32},
    {0x00FF, 0x00FF, 1, 121},    {0x0101, 0x012F, 2, -1},     {0x0133, 0x0137, 2, -1},
    {0x013A, 0x0148, 2, -1},     {0x014B, 0x0177, 2, -1},     {0x017A, 0x017E, 2, -1},
    {0x0180, 0x0180, 1, 195},    {0x0183, 0x0185, 2, -1},     {0x0188, 0x0188, 1, -1},
    {0x018C, 0x018C, 1, -1},     {0x0192, 0x0192, 1, -1},     {0x0195, 0x0195, 1, 97},
    {0x0199, 0x0199, 1, -1},     {0x019A, 0x019A, 1, 163},    {0x019E, 0x019E, 1, 130},
    {0x01A1, 0x01A5, 2, -1},     {0x01A8, 0x01A8, 1, -1},     {0x01AD, 0x01AD, 1, -1},
    {0x01B0, 0x01B0, 1, -1},     {0x01B4, 0x01B6, 2, -1},     {0x01B9, 0x01B9, 1, -1},
    {0x01BD, 0x01BD, 1, -1},     {0x01BF, 0x01BF, 1, 56},     {0x01C6, 0x01C6, 1, -2},
    {0x01C9, 0x01C9, 1, -2},     {0x01CC, 0x01CC, 1, -2},     {0x01CE, 0x01DC, 2, -1},
    {0x01DD, 0x01DD, 1, -79},    {0x01DF, 0x01EF, 2, -1},     {0x01F3, 0x01F3, 1, -2},
    {0x01F5, 0x01F5, 1, -1},     {0x01F9, 0x021F, 2, -1},     {0x0223, 0x0233, 2, -1},
    {0x023C, 0x023C, 1, -1},     {0x023F, 0x0240, 1, 10815},  {0x0242, 0x0242, 1, -1},
    {0x0247, 0x024F, 2, -1},     {0x0250, 0x0250, 1, 10783},  {0x0251, 0x0251, 1, 10780},
    {0x0252, 0x0252, 1, 10782},  {0x0253, 0x0253, 1, -210},   {0x0254, 0x0254, 1, -206},
    {0x0256, 0x0257, 1, -205},   {0x0259, 0x0259, 1, -202},   {0x025B, 0x025B, 1, -203},
    {0x025C, 0x025C, 1, 42319},  {0x0260, 0x0260, 1, -205},   {0x0261, 0x0261, 1, 42315},
    {0x0263, 0x0263, 1, -207},   {0x0265, 0x0265, 1, 42280},  {0x0266, 0x0266, 1, 42308},
    {0x0268, 0x0268, 1, -209},   {0x0269, 0x0269, 1, -211},   {0x026A, 0x026A, 1, 42308},
    {0x026B, 0x026B, 1, 10743},  {0x026C, 0x026C, 1, 42305},  {0x026F, 0x026F, 1, -211},
    {0x0271, 0x0271, 1, 10749},  {0x0272, 0x0272, 1, -213},   {0x0275, 0x0275, 1, -214},
    {0x027D, 0x027D, 1, 10727},  {0x0280, 0x0280, 1, -218},   {0x0282, 0x0282, 1, 42307},
    {0x0283, 0x0283, 1, -218},   {0x0287, 0x0287, 1, 42282},  {0x0288, 0x0288, 1, -218},
    {0x0289, 0x0289, 1, -69},    {0x028A, 0x028B, 1, -217},   {0x028C, 0x028C, 1, -71},
    {0x0292, 0x0292, 1, -219},   {0x029D, 0x029D, 1, 42261},  {0x029E, 0x029E, 1, 42258},
    {0x0371, 0x0373, 2, -1},     {0x0377, 0x0377, 1, -1},     {0x037B, 0x037D, 1, 130},
    {0x03AC, 0x03AC, 1, -38},    {0x03AD, 0x03AF, 1, -37},    {0x03B1, 0x03C1, 1, -32},
    {0x03C3, 0x03CB, 1, -32},    {0x03CC, 0x03CC, 1, -64},    {0x03CD, 0x03CE, 1, -63},
    {0x03D7, 0x03D7, 1, -8},     {0x03D9, 0x03EF, 2, -1},     {0x03F2, 0x03F2, 1, 7},
    {0x03F3, 0x03F3, 1, -116},   {0x03F8, 0x03F8, 1, -1},     {0x03FB, 0x03FB, 1, -1},
    {0x0430, 0x044F, 1, -32},    {0x0450, 0x045F, 1, -80},    {0x0461, 0x0481, 2, -1},
    {0x048B, 0x04BF, 2, -1},     {0x04C2, 0x04CE, 2, -1},     {0x04CF, 0x04CF, 1, -15},
    {0x04D1, 0x052F, 2, -1},     {0x0561, 0x0586, 1, -48},    {0x10D0, 0x10FA, 1, 3008},
    {0x10FD, 0x10FF, 1, 3008},   {0x13F8, 0x13FD, 1, -8},     {0x1D79, 0x1D79, 1, 35332},
    {0x1D7D, 0x1D7D, 1, 3814},   {0x1D8E, 0x1D8E, 1, 35384},  {0x1E01, 0x1E95, 2, -1},
    {0x1EA1, 0x1EFF, 2, -1},     {0x1F00, 0x1F07, 1, 8},      {0x1F10, 0x1F15, 1, 8},
    {0x1F20, 0x1F27, 1, 8},      {0x1F30, 0x1F37, 1, 8},      {0x1F40, 0x1F45, 1, 8},
    {0x1F51, 0x1F57, 2, 8},      {0x1F60, 0x1F67, 1, 8},      {0x1F70, 0x1F71, 1, 74},
    {0x1F72, 0x1F75, 1, 86},     {0x1F76, 0x1F77, 1, 100},    {0x1F78, 0x1F79, 1, 128},
    {0x1F7A, 0x1F7B, 1, 112},    {0x1F7C, 0x1F7D, 1, 126},    {0x1F80, 0x1F87, 1, 8},
    {0x1F90, 0x1F97, 1, 8},      {0x1FA0, 0x1FA7, 1, 8},      {0x1FB0, 0x1FB1, 1, 8},
    {0x1FB3, 0x1FB3, 1, 9},      {0x1FC3, 0x1FC3, 1, 9},      {0x1FD0, 0x1FD1, 1, 8},
    {0x1FE0, 0x1FE1, 1, 8},      {0x1FE5, 0x1FE5, 1, 7},      {0x1FF3, 0x1FF3, 1, 9},
    {0x214E, 0x214E, 1, -28},    {0x2170, 0x217F, 1, -16},    {0x2184, 0x2184, 1, -1},
    {0x24D0, 0x24E9, 1, -26},    {0x2C30, 0x2C5F, 1, -48},    {0x2C61, 0x2C61, 1, -1},
    {0x2C65, 0x2C65, 1, -10795}, {0x2C66, 0x2C66, 1, -10792}, {0x2C68, 0x2C6C, 2, -1},
    {0x2C73, 0x2C73, 1, -1},     {0x2C76, 0x2C76, 1, -1},     {0x2C81, 0x2CE3, 2, -1},
    {0x2CEC, 0x2CEE, 2, -1},     {0x2CF3, 0x2CF3, 1, -1},     {0x2D00, 0x2D25, 1, -7264},
    {0x2D27, 0x2D27, 1, -7264},  {0x2D2D, 0x2D2D, 1, -7264},  {0xA641, 0xA66D, 2, -1},
    {0xA681, 0xA69B, 2, -1},     {0xA723, 0xA72F, 2, -1},     {0xA733, 0xA76F, 2, -1},
    {0xA77A, 0xA77C, 2, -1},     {0xA77F, 0xA787, 2, -1},     {0xA78C, 0xA78C, 1, -1},
    {0xA791, 0xA793, 2, -1},     {0xA794, 0xA794, 1, 48},     {0xA797, 0xA7A9, 2, -1},
    {0xA7B5, 0xA7C3, 2, -1},     {0xA7C8, 0xA7CA, 2, -1},     {0xA7D1, 0xA7D1, 1, -1},
    {0xA7D7, 0xA7D9, 2, -1},     {0xA7F6, 0xA7F6, 1, -1},     {0xAB53, 0xAB53, 1, -928},
    {0xAB70, 0xABBF, 1, -38864}, {0xFF41, 0xFF5A, 1, -32},
};

// The UTF-8 sequence at text[i] as a code point and its length; a byte that
// starts no well-formed sequence is taken alone, as -1.
std::pair<std::int32_t, std::size_t> decode(std::string_view text, std::size_t i) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
  // tests below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  // A length of 0 means a stray continuation byte (0x80..0xBF). Leads above 0xF4 could only encode
  // values past 0x10FFFF, and the size test keeps a sequence cut off at the end of the text from
  // being read beyond it.
  if (length == 0 || lead > 0xF4 || i + length > text.size()) return {-1, 1};
  // Keeps the payload bits of the lead: five, four or three for lengths 2, 3 and 4. For C3 A9,
  // 0xC3 & 0x1F is 3, and the loop makes 3 << 6 | 0x29 = 0xE9.
  std::int32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {-1, 1};
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  // Smallest code point that needs each length, indexed by length. It catches overlong forms: C0
  // 80 decodes to 0, below 0x80, so it is refused.
  static constexpr std::int32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {-1, 1};
  return {code, length};
}

// Has no four-byte form, so code must lie in 0..0xFFFF; the caller passes only results of the
// single-unit lookup, which fit.
void append_utf8(std::string& out, std::int32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

char16_t windows_upper_case(char16_t unit) {
  // Finds the first run starting after unit, so the one before it is the only run that could
  // contain unit.
  const auto run = std::upper_bound(std::begin(upper_case_runs), std::end(upper_case_runs), unit,
                                    [](char16_t u, const CaseRun& r) { return u < r.first; });
  // Units below 0x0061, such as 'A', come before every run; there is no previous run to step back
  // to.
  if (run == std::begin(upper_case_runs)) return unit;
  const CaseRun& r = *std::prev(run);
  // The run found may end before unit: 0x00F7 lands on 0x00E0..0x00F6 and is returned unchanged.
  if (unit > r.last || (unit - r.first) % r.stride != 0) return unit;
  return static_cast<char16_t>(unit + r.delta);
}

std::string windows_upper_case(std::string_view utf8) {
  std::string out;
  // Only an estimate, since folding can change the encoded length: 0x0250 takes two bytes, but its
  // upper case 0x2C6F takes three.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto [code, length] = decode(utf8, i);
    // Leaves out both the -1 for a malformed byte and code points above the table's 16-bit range,
    // whose cast to char16_t would lose bits. Those are copied from the input as they stand.
    if (code >= 0 && code < 0x10000)
      append_utf8(out, windows_upper_case(static_cast<char16_t>(code)));
    else
      out.append(utf8.substr(i, length));
    // The length is at least 1 even for a malformed byte, so the loop always advances and decoding
    // resumes at the very next byte.
    i += length;
  }
  return out;
}

// Compares the strings whole, with no path handling or Unicode normalization: a precomposed "é"
// and an "e" followed by a combining accent are different names.
bool same_name_on_windows(std::string_view a, std::string_view b) {
#ifdef _WIN32
  const std::wstring wide_a = to_wide(a), wide_b = to_wide(b);
  // A failed call returns 0, which is not CSTR_EQUAL, so it counts as different names.
  return CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                              static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
#else
  return windows_upper_case(a) == windows_upper_case(b);
#endif
}

}  // namespace mess2rc
