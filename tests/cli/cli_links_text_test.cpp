// mess2rc-cli --links and --text windows-1252, with a listing file and with
// the stand-in emulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "cli/cli_run.h"
#include "conversion/data_file.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_bytes;
using testing::ScratchDir;

// An empty value removes the variable on both systems: _putenv_s does that itself when given an
// empty string, while setenv would leave the variable set but empty, hence the unsetenv branch.
void set_environment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), 1);
#endif
}

std::string fixture(const std::string& name) {
  return std::string(MESS2RC_CONVERSION_DATA) + std::string(path_separator) + name;
}

TEST(CliLinksAndText, ConvertTheListingAndReportWhatTheTextLost) {
  ScratchDir dir;
  const std::string listing = fixture("mame-0.139.xml");
  const Outcome o = run_cli(dir, {"--listing", listing, "--output", dir.file("both.dat"), "--links",
                                  "--text", "windows-1252"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> rows = testing::game_rows(read_bytes(dir.file("both.dat")));
  // Stops the test here when rows are missing, since rows[10] below would then read past the end.
  ASSERT_EQ(rows.size(), 11u);
  // The literal is cut after each \xAC because a hex escape takes every hex digit that follows:
  // "\xACcookbib" would read the c as part of the number. The byte \x97 is the long dash and \xE9
  // the accented e of Windows-1252; each ? stands for one lost character. The two separators at
  // the end enclose an empty last field.
  EXPECT_EQ(rows[10],
            "\xAC"
            "cookbib\xAC"
            "Cookie & Bibi 2 \x97 Attach\xE9 ??\xAC"
            "cookbib2\xAC"
            "Cookie & Bibi 2 \x97 Attach\xE9 ??\xAC"
            "caf\xE9.bin\xAC"
            "2df2a367\xAC"
            "262144\xAC"
            "cookbib\xAC\xAC");
  // The character ¬ does exist in Windows-1252, but as the very byte 0xAC that separates fields,
  // so the text conversion writes it as ? and counts it in the warning below instead.
  EXPECT_THAT(o.err, Not(HasSubstr("separator byte")));
  // Values are counted, not characters: the two ? of one description make 1.
  EXPECT_THAT(o.err, HasSubstr("warning: 1 value of the listing " + listing +
                               " lost characters that Windows-1252 lacks or that would cut a "
                               "row, written as ? (the "
                               "first on line 68)"));

  // Without the options, the same listing has nothing to warn about.
  const Outcome plain = run_cli(dir, {"--listing", listing, "--output", dir.file("plain.dat")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_THAT(plain.err, Not(HasSubstr("warning")));
}

TEST(CliLinksAndText, TheEmulatorsListingConvertsAsTheSameFileDoes) {
  ScratchDir dir;
  testing::make_dir(dir.file("work"));
  const std::string listing = fixture("mess-0.88.xml");
  set_environment("MESS2RC_STANDIN_FIXTURE", listing);
  const Outcome captured =
      run_cli(dir, {"--emulator", MESS2RC_STANDIN_PATH, "--workdir", dir.file("work"), "--output",
                    dir.file("captured.dat"), "--links", "--text", "windows-1252"});
  // Removed before the first ASSERT, which returns from the test when it fails and would leave the
  // variable set for later tests in this process.
  set_environment("MESS2RC_STANDIN_FIXTURE", "");
  ASSERT_EQ(captured.status, 0) << captured.err;
  const Outcome from_file = run_cli(dir, {"--listing", listing, "--output", dir.file("file.dat"),
                                          "--links", "--text", "windows-1252"});
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  const std::string bytes = read_bytes(dir.file("captured.dat"));
  EXPECT_EQ(bytes, read_bytes(dir.file("file.dat")));
  const std::vector<std::string> rows = testing::game_rows(bytes);
  ASSERT_EQ(rows.size(), 7u);
  // Equal files could still be wrong in the same way, so one row is also checked in full, with
  // both link fields at its end filled.
  EXPECT_EQ(rows[1],
            "\xAC"
            "nes\xAC"
            "Famicom\xAC"
            "famicom\xAC"
            "Famicom\xAC"
            "nespal.pal\xAC"
            "2d1b3b3a\xAC"
            "192\xAC"
            "nes\xAC"
            "nespal.pal\xAC");
}

TEST(CliLinksAndText, OnlyWindows1252IsATextChoice) {
  ScratchDir dir;
  // Near misses of the one accepted name, down to the bare number and an empty argument.
  for (const char* text : {"latin1", "utf-8", "1252", ""}) {
    const Outcome o = run_cli(dir, {"--listing", fixture("mess-0.88.xml"), "--output",
                                    dir.file("x.dat"), "--text", text});
    EXPECT_EQ(o.status, 2) << text;
    // The refusal has to come before the output is created; all four runs name the same x.dat, so
    // it must still be absent after each.
    EXPECT_FALSE(testing::is_regular_file_at(dir.file("x.dat"))) << text;
  }
  const Outcome help = run_cli(dir, {"--help"});
  EXPECT_THAT(help.out, HasSubstr("--links"));
  EXPECT_THAT(help.out, HasSubstr("--text"));
}

}  // namespace
}  // namespace mess2rc
