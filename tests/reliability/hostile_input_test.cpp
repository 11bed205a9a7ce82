// Strange and hostile listings through mess2rc-cli: each converts to the
// expected data file (tests/reliability/data), and even a 100 MB line costs
// no more memory than a short one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "conversion/data_file.h"
#include "conversion/listing_reader.h"
#include "reliability_support.h"

namespace mess2rc {
namespace {

using testing::CliRun;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_bytes;
using testing::run_cli;
using testing::write_bytes;

// The folder comes from a macro set at build time. The same helper loads both listings and
// expected data files, so the two sides of a comparison are read alike.
std::string fixture(const std::string& name) {
  return read_bytes(std::string(MESS2RC_RELIABILITY_DATA) + std::string(path_separator) + name);
}

// The search resumes after the inserted text. Without that, turning "\n" into "\r\n" would find
// the new "\n" again and never end. An empty from would match everywhere and loop for the same
// reason, so it must hold at least one character.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Repeats the program's closing message word for word, because the tests look for it as a
// substring: summary(4, 14, "out.dat") gives "4 rows written from 14 listing lines to out.dat". A
// change of wording in the program has to be made here too.
std::string summary(long long rows, long long lines, const std::string& output) {
  return std::to_string(rows) + " rows written from " + std::to_string(lines) +
         " listing lines to " + output;
}

// Moves on by one byte after a match, so overlapping matches count as well: "aa" occurs twice in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// The size of warned_lines is also the expected number of warnings, so an empty list asserts that
// there are none.
struct FixtureCase {
  const char* what;
  std::string listing;
  const char* expected;  // the expected data file, in data/
  long long lines;
  long long rows;
  std::vector<int> warned_lines;  // ROM lines whose values hold the separator byte
};

TEST(HostileInput, ConvertsToTheExpectedDataFile) {
  const std::string base = fixture("base.xml");
  const FixtureCase cases[] = {
      {"LF line ends", base, "base.dat", 14, 4, {}},
      {"CR LF line ends", replace_all(base, "\n", "\r\n"), "base.dat", 14, 4, {}},
      {"CR line ends only", replace_all(base, "\n", "\r"), "base.dat", 14, 4, {}},
      {"no end after the last line", base.substr(0, base.size() - 1), "base.dat", 14, 4, {}},
      {"NUL bytes and bytes 0x80 to 0xFF in values",
       fixture("nul-and-high-bytes.xml"),
       "nul-and-high-bytes.dat",
       8,
       2,
       {}},
      {"the separator byte in values",
       fixture("separator-in-value.xml"),
       "separator-in-value.dat",
       12,
       3,
       {5, 9}},
  };
  testing::ScratchDir dir;
  const std::string listing = dir.file("GameList.xml");
  const std::string output = dir.file("out.dat");
  for (const FixtureCase& c : cases) {
    write_bytes(listing, c.listing);
    const CliRun run = run_cli(dir, {"--listing", listing, "--output", output});
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_TRUE(read_bytes(output) == fixture(c.expected)) << c.what;
    EXPECT_THAT(run.out, HasSubstr(summary(c.rows, c.lines, output))) << c.what;
    // One warning counts the rows a reader will split and names the first.
    EXPECT_EQ(occurrences(run.err, "will split"), c.warned_lines.empty() ? 0u : 1u) << c.what;
    const std::string split = "of the listing " + listing + " ha";
    if (c.warned_lines.empty())
      EXPECT_THAT(run.err, Not(HasSubstr(split))) << c.what;
    else if (c.warned_lines.size() == 1)
      EXPECT_THAT(run.err, HasSubstr("warning: line " + std::to_string(c.warned_lines[0]) + " " +
                                     split + "s a value holding the separator byte 0xAC"))
          << c.what;
    else
      EXPECT_THAT(run.err,
                  HasSubstr("warning: " + std::to_string(c.warned_lines.size()) + " rows " + split +
                            "ve a value holding the separator byte 0xAC (alone, or in a "
                            "character such as \u20ac or \u00ac, whose UTF-8 bytes hold it) or "
                            "a line end; RomCenter, which reads bytes, will split those rows "
                            "wrongly (the first on line " +
                            std::to_string(c.warned_lines[0]) + ")"))
          << c.what;
  }
}

// A listing cut short converts to a data file that lacks every system after
// the cut: refused, from a file and from a pipe, and the earlier data file
// stays.
TEST(HostileInput, IncompleteListingsAreRefused) {
  const std::string base = fixture("base.xml");
  // The reason is the text the program puts in brackets. The cuts are taken from base.xml: before
  // the first "crc=", before the last "</mess>", and three bytes from the end, which turns a
  // closing "</mess>\n" into "</mes".
  const struct {
    const char* what;
    std::string listing;
    std::string reason;
  } cases[] = {
      {"empty", "", "it is empty"},
      {"only line ends", fixture("only-line-ends.xml"), "it holds only blanks and line ends"},
      {"no root element", "<?xml version=\"1.0\"?>\n", "it has no root element"},
      {"cut inside a ROM line", base.substr(0, base.find("crc=")), "it ends before </mess>"},
      {"cut before the end tag", base.substr(0, base.rfind("</mess>")), "it ends before </mess>"},
      {"cut inside the end tag", base.substr(0, base.size() - 3), "it ends before </mess>"},
      {"a second listing after the first", base + base, "text follows its end tag </mess>"},
  };
  testing::ScratchDir dir;
  const std::string listing = dir.file("GameList.xml");
  // The data file gets a folder of its own, because the listing and the captured output streams
  // lie in dir and would show up in the folder check below.
  testing::make_dir(dir.file("out"));
  const std::string output = dir.file("out") + std::string(path_separator) + "out.dat";
  for (const auto& c : cases) {
    write_bytes(listing, c.listing);
    write_bytes(output, "earlier");
    // Begins after the input's name, so the same text serves for the file and for standard input.
    const std::string message = " is incomplete (" + c.reason + "): the data file was not changed";
    const CliRun from_file = run_cli(dir, {"--listing", listing, "--output", output});
    EXPECT_EQ(from_file.status, 1) << c.what;
    EXPECT_THAT(from_file.err, HasSubstr("the listing " + listing + message)) << c.what;
#ifndef _WIN32
    // The prefix puts the shell in front: the program's path becomes $0 and the listing $1. The
    // script keeps $1, shifts it away and passes on the rest, so the program gets only "--listing
    // - --output ...". A pipeline's exit status is that of its last command, so run.status is
    // still the program's own.
    const CliRun from_pipe =
        run_cli(dir, {listing, "--listing", "-", "--output", output},
                {"/bin/sh", "-c", "f=$1; shift; cat -- \"$f\" | \"$0\" \"$@\""});
    EXPECT_EQ(from_pipe.status, 1) << c.what;
    EXPECT_THAT(from_pipe.err, HasSubstr("the listing standard input" + message)) << c.what;
#endif
    // Checked once after both runs, so neither the file run nor the pipe run may have touched the
    // data file.
    EXPECT_EQ(read_bytes(output), "earlier") << c.what;
    // Exactly one name is allowed, so a temporary file left beside the data file fails the test
    // too.
    EXPECT_EQ(testing::list_dir(dir.file("out")), std::vector<std::string>{"out.dat"}) << c.what;
  }
}

// Writes head, then one line of `size` bytes: start, then filler up to the size
// less the length of end, then end; then tail. Written in pieces, so the test
// itself needs no 100 MB.
void write_long_line_listing(const std::string& path, const std::string& head,
                             const std::string& start, const std::string& filler,
                             const std::string& end, std::size_t size, const std::string& tail) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << head << start;
  // The piece is at least 1 MiB of repeated filler, which keeps the number of writes low. An empty
  // filler would never reach that size.
  std::string piece;
  while (piece.size() < (std::size_t{1} << 20)) piece += filler;
  // The size counts start and end, including a line end inside end. For the sample line, 104857600
  // - 16 - 4 leaves 104857580 bytes of filler. The size must not be below the two lengths
  // together, or the unsigned subtraction wraps.
  std::size_t left = size - start.size() - end.size();
  while (left > 0) {
    // The last write is cut to what is left, so the filler may stop in the middle of an element.
    const std::size_t n = std::min(left, piece.size());
    out.write(piece.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  out << end << tail;
  ASSERT_TRUE(out.good()) << path;
}

// Peak memory of the command line while it converts: its blocks, and the
// first few MiB of a long line, never the line.
constexpr long memory_bound_kb = 32 * 1024;

TEST(HostileInput, HundredMegabyteLinesInBoundedMemory) {
  constexpr std::size_t size = 100u << 20;
  const std::string base = fixture("base.xml");
  const std::size_t after_line_5 = [&] {
    std::size_t at = 0;
    for (int line = 0; line < 5; ++line) at = base.find('\n', at) + 1;
    return at;
  }();
  const std::string head = base.substr(0, after_line_5);
  const std::string tail = base.substr(after_line_5);
  struct Case {
    const char* what;
    std::string head, start, filler, end, tail;
    const char* expected;
    long long lines;
    long long rows;
  } cases[] = {
      {"an element the reader ignores", head, "\t\t<sample name=\"", "x", "\"/>\n", tail,
       "base.dat", 15, 4},
      {"a line of spaces and tabs", head, " ", " \t", "\n", tail, "base.dat", 15, 4},
  };
  testing::ScratchDir dir;
  const std::string listing = dir.file("GameList.xml");
  const std::string output = dir.file("out.dat");
  for (const Case& c : cases) {
    write_long_line_listing(listing, c.head, c.start, c.filler, c.end, size, c.tail);
    const CliRun run = run_cli(dir, {"--listing", listing, "--output", output});
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_TRUE(read_bytes(output) == fixture(c.expected)) << c.what;
    EXPECT_THAT(run.out, HasSubstr(summary(c.rows, c.lines, output))) << c.what;
    if (run.peak_kb >= 0 && !testing::sanitized_build()) {
      EXPECT_LT(run.peak_kb, memory_bound_kb) << c.what;
    }
  }
  // A whole listing on one line holds no line of a ROM: refused, the data
  // file left as it was, in bounded memory all the same.
  write_long_line_listing(listing, "", "<?xml version=\"1.0\"?><mame build=\"one line\">",
                          "<machine name=\"a\"><description>A</description><rom name=\"a.bin\" "
                          "size=\"1\" crc=\"2\"/></machine>",
                          "\n", size, "</mame>");
  const std::string before = read_bytes(output);
  const CliRun one_line = run_cli(dir, {"--listing", listing, "--output", output});
  EXPECT_EQ(one_line.status, 1);
  EXPECT_THAT(one_line.err, HasSubstr("holds no ROM image"));
  EXPECT_TRUE(read_bytes(output) == before);
  if (one_line.peak_kb >= 0 && !testing::sanitized_build()) {
    EXPECT_LT(one_line.peak_kb, memory_bound_kb);
  }
}

// A machine, description or ROM line too long to keep would lose its values:
// the run stops, naming the line, and the earlier data file stays.
TEST(HostileInput, HundredMegabyteValueLineIsRefused) {
  constexpr std::size_t size = 100u << 20;
  const std::string base = fixture("base.xml");
  const std::size_t after_line_5 = [&] {
    std::size_t at = 0;
    for (int line = 0; line < 5; ++line) at = base.find('\n', at) + 1;
    return at;
  }();
  const struct {
    const char* what;
    std::string start, end;
  } cases[] = {
      {"ROM line", "\t\t<rom name=\"", "\" size=\"1\" crc=\"2\"/>\n"},
      {"description line", "\t\t<description>", "</description>\n"},
      {"machine line", "\t<machine name=\"", "\">\n"},
  };
  testing::ScratchDir dir;
  const std::string listing = dir.file("GameList.xml");
  testing::make_dir(dir.file("out"));
  const std::string output = dir.file("out") + std::string(path_separator) + "out.dat";
  // Written once, before the loop: each refused run must leave it, so the next case starts from
  // the same content.
  write_bytes(output, "earlier");
  for (const auto& c : cases) {
    write_long_line_listing(listing, base.substr(0, after_line_5), c.start, "y", c.end, size,
                            base.substr(after_line_5));
    const CliRun run = run_cli(dir, {"--listing", listing, "--output", output});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_THAT(run.err, HasSubstr("line 6 of the listing " + listing +
                                   " is a machine, description or ROM line longer than 4 MiB"))
        << c.what;
    EXPECT_EQ(read_bytes(output), "earlier") << c.what;
    EXPECT_EQ(testing::list_dir(dir.file("out")), std::vector<std::string>{"out.dat"}) << c.what;
    if (run.peak_kb >= 0 && !testing::sanitized_build()) {
      EXPECT_LT(run.peak_kb, memory_bound_kb) << c.what;
    }
  }
}

// Inputs the fuzzers found. A ROM line whose tag is its first four characters
// (it has no "<") was read without its merge value once indented by spaces,
// though indentation must change nothing.
TEST(FuzzRegressions, IndentedRomLineWithoutABracketKeepsItsLayout) {
  // The literal holds NUL bytes. An octal escape takes at most three digits, so "1\0000" is the
  // digit 1, a NUL and the digit 0.
  static const char found[] =
      "rom n=\"e\0=\"ize=\"\t\t\0\" merge=\"0.rom\" sbios=\"v1\" merge=\"0.rom\" size=1\0000\"";
  // The length is passed explicitly because a string built from the pointer alone would end at the
  // first NUL. The 1 taken off is the literal's own terminator.
  const std::string lines[] = {
      "rom name=\"a.bin\" merge=\"b.bin\" size=\"1\" crc=\"2\"",
      std::string(found, sizeof found - 1),
  };
  // The unindented line is the reference: the test fixes no values, only that three leading spaces
  // change neither the kind nor these fields.
  for (const std::string& line : lines) {
    ListingEntry plain, indented;
    const LineKind kind = read_listing_line(line, plain);
    EXPECT_EQ(read_listing_line("   " + line, indented), kind) << line;
    EXPECT_EQ(indented.rom_name, plain.rom_name) << line;
    EXPECT_EQ(indented.merge_name, plain.merge_name) << line;
    EXPECT_EQ(indented.rom_size, plain.rom_size) << line;
  }
}

}  // namespace
}  // namespace mess2rc
