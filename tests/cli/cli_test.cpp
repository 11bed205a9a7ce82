// mess2rc-cli from the outside: arguments, exit status, what it writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// POSIX has the program declare environ itself. start_sleeping_capture hands it to posix_spawn,
// and that is how variables set with setenv just before reach the child.
extern char** environ;
#endif

#ifdef _WIN32
#include "base/text.h"
#endif
#include "base/path.h"
#include "cli/cli_run.h"
#include "conversion/data_file.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_bytes;
using testing::ScratchDir;

// Used both as the value of --listing and as the file fed to standard input. Several tests below
// expect exactly 9 rows from 41 lines of it, so another sample means new numbers there too.
const std::string sample = MESS2RC_SAMPLE_LISTING;

// Every usage mistake: status 2, one line naming what to type instead,
// nothing written.
TEST(Cli, UsageErrorsExitWithTwo) {
  ScratchDir dir;
  const std::string out = dir.file("x.dat");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "give what to convert: --listing FILE, --emulator PATH or --softlist PATH"},
      {{"--listing", sample}, "give where the data file goes: --romcenter DIR or --output FILE"},
      {{"--output", out},
       "give what to convert: --listing FILE, --emulator PATH or --softlist PATH"},
      {{"--listing", sample, "--emulator", "mame", "--output", out},
       "give one source, not both --listing and --emulator"},
      {{"--softlist", sample, "--emulator", "mame", "--output", out},
       "give one source, not both --emulator and --softlist"},
      {{"--listing", sample, "--output", out, "--romcenter", dir.path()},
       "give one destination, not both --romcenter and --output"},
      {{"--listing", sample, "--output", out, "--bogus"}, "unknown option --bogus"},
      {{"--listing", sample, "--outptu", out}, "unknown option --outptu (did you mean --output?)"},
      {{"--listing", sample, "--output", out, "--quite"},
       "unknown option --quite (did you mean --quiet?)"},
      {{"--lsting=" + sample, "--output", out},
       "unknown option --lsting (did you mean --listing?)"},
      // The emulator's own single-dash style.
      {{"-listing", sample, "--output", out}, "unknown option -listing (did you mean --listing?)"},
      {{"--listing", sample, "-romcenter", dir.path()},
       "unknown option -romcenter (did you mean --romcenter?)"},
      {{"--listing", sample, "--output", out, "-x"}, "unknown option -x"},
      {{"--listing", sample, "--output"}, "--output needs a value, as in --output FILE"},
      {{"--listing", sample, "--listing", sample, "--output", out},
       "--listing is given twice (" + sample + " and " + sample + "): give it once"},
      {{"--listing", sample, "--output", out, "extra"},
       "unexpected argument extra: values follow their option, as in --listing FILE"},
      {{"--listing", sample, "--output", out, "--quiet=yes"}, "--quiet takes no value"},
      {{"--listing", sample, "--output", out, "--workdir", dir.path()},
       "--workdir requires --emulator: it holds the emulator's work files"},
      {{"--listing", sample, "--output", out, "--timeout", "5"},
       "--timeout requires --emulator: it limits the emulator's run"},
      {{"--listing", sample, "--output", out, "--keep-work-files"},
       "--keep-work-files requires --emulator: it keeps the emulator's work files"},
      {{"--listing", sample, "--output", out, "--text", "latin1"},
       "--text takes windows-1252 (or cp1252), the one encoding it writes; not latin1"},
      {{"--softlist", dir.path(), "--output", out},
       "with --output, give one software list file, not the folder " + dir.path() +
           " (--romcenter DIR writes the data file of every list in it)"},
      {{"--softlist", sample, "--output", out, "--links"},
       "--links does not go with --softlist: a software list's rows always name each "
       "software's parent"},
      {{"--softlist", sample, "--output", out, "--text", "windows-1252"},
       "--text does not go with --softlist: a software list's data file is always written in "
       "Windows-1252"},
      {{"--listing", sample, "--output", "-", "--changes", "-"},
       "--changes - and --output - would both write standard output: give --changes a file"},
      {{"--emulator", "mame", "--output", out, "--member", "a.xml"},
       "--member requires --listing: it names a member of a zip or 7z listing"},
      {{"--emulator", "mame", "--output", out, "--timeout", "abc"},
       "--timeout takes a number of seconds, from 1 to 604800 (a week); not abc"},
      {{"--emulator", "mame", "--output", out, "--timeout", "0"},
       "--timeout takes a number of seconds, from 1 to 604800 (a week); not 0"},
      {{"--emulator", "mame", "--output", out, "--timeout=10000000000"},
       "--timeout takes a number of seconds, from 1 to 604800 (a week); not 10000000000"},
      {{"--emulator", "mame", "--output", out, "--timeout", "5s"},
       "--timeout takes a number of seconds, from 1 to 604800 (a week); not 5s"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    const Outcome o = run_cli(dir, c.args);
    EXPECT_EQ(o.status, 2) << line;
    std::string err = o.err;
    std::erase(err, '\r');
    EXPECT_EQ(err, "mess2rc-cli: " + c.message + "; see mess2rc-cli --help\n") << line;
    EXPECT_EQ(o.out, "") << line;
    EXPECT_FALSE(testing::is_regular_file_at(out)) << line;
  }
  // A value that looks like an option is the option's value, not a typo.
  const Outcome dashed = run_cli(dir, {"--listing", "--not-an-option", "--output", out});
  EXPECT_EQ(dashed.status, 1);
  EXPECT_THAT(dashed.err, HasSubstr("--not-an-option"));
}

// Changes the environment of the test process itself, which the program started by run_cli
// inherits. The setting lasts until the next call, so a test that sets a width has to clear it
// with a null pointer at its end.
void set_columns(const char* value) {
#ifdef _WIN32
  // An empty value makes _putenv_s remove the variable, so a null pointer means "unset" here as it
  // does in the branch below.
  _putenv_s("COLUMNS", value ? value : "");
#else
  // setenv takes no null value, hence the separate unsetenv. The last argument, 1, lets a new
  // width replace the one set before.
  if (value)
    setenv("COLUMNS", value, 1);
  else
    unsetenv("COLUMNS");
#endif
}

TEST(Cli, HelpAndVersion) {
  ScratchDir dir;
  set_columns(nullptr);
  Outcome help = run_cli(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  std::erase(help.out, '\r');
  // Each option with what its value is; the rule in words; no library text.
  for (const char* entry :
       {"--listing FILE", "--emulator PATH", "--softlist PATH", "--romcenter DIR", "--output FILE",
        "--workdir DIR", "--timeout SECONDS", "--text ENCODING", "-q, --quiet", "--keep-work-files",
        "--links", "-h, --help", "--version"})
    EXPECT_THAT(help.out, HasSubstr("\n  " + std::string(entry) + " ")) << entry;
  EXPECT_THAT(help.out, HasSubstr("One source, one destination: give one of --listing, "
                                  "--emulator and --softlist,\nand one of --romcenter and "
                                  "--output."));
  EXPECT_THAT(help.out, HasSubstr("130  interrupted"));
  for (const char* raw : {"TEXT", "[Option Group", "Exactly 1", "REQUIRED"})
    EXPECT_THAT(help.out, ::testing::Not(HasSubstr(raw))) << raw;
  // 80 columns, or fewer when the terminal has fewer: each line ends before
  // the last column.
  for (const auto& [columns, width] :
       {std::pair<const char*, std::size_t>{nullptr, 79}, {"60", 59}, {"200", 79}}) {
    set_columns(columns);
    Outcome sized = run_cli(dir, {"--help"});
    std::erase(sized.out, '\r');
    std::size_t start = 0;
    std::size_t lines = 0;
    for (std::size_t end; (end = sized.out.find('\n', start)) != std::string::npos;
         start = end + 1, ++lines)
      EXPECT_LE(end - start, width)
          << (columns ? columns : "80") << ": " << sized.out.substr(start, end - start);
    EXPECT_GT(lines, 30u);
  }
  set_columns(nullptr);
  Outcome version = run_cli(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, HasSubstr("mess2rc-cli " MESS2RC_VERSION_TEXT));
}

#ifndef _WIN32
// A line feed in a name cannot start a line of its own, which would read as
// another closing line or message; the emulator's own words, quoted after a
// failure, keep their lines, each indented.
TEST(Cli, ALineFeedInANameIsEscaped) {
  ScratchDir dir;
  const std::string output = dir.file("a\n9 rows written to b.dat");
  const Outcome o = run_cli(dir, {"--quiet", "--listing", sample, "--output", output});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "9 rows written from 41 listing lines to " +
                       dir.file("a\\x0a9 rows written to b.dat") + "\n");
  const std::string listing = dir.file("a\nmess2rc-cli: 9 rows written to b.xml");
  const Outcome missing = run_cli(dir, {"--listing", listing, "--output", dir.file("o.dat")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
  EXPECT_THAT(missing.err, HasSubstr(dir.file("a\\x0amess2rc-cli: 9 rows written to b.xml")));
  // An emulator that fails saying two lines.
  const std::string emulator = dir.file("mame");
  testing::write_bytes(emulator,
                       "#!/bin/sh\nprintf 'loading\\nfatal: no ROM path\\n' >&2\nexit 3\n");
  ASSERT_EQ(chmod(emulator.c_str(), 0755), 0);
  const Outcome failed = run_cli(dir, {"--emulator", emulator, "--output", dir.file("o.dat")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(
      failed.err,
      HasSubstr("\nthe emulator's error output ends with:\n  loading\n  fatal: no ROM path"));
}
#endif

// A file at the data file's name that mess2rc did not write is kept aside,
// never replaced: each such file under a free name of its own. One of ours,
// even cut short or empty, is replaced.
TEST(Cli, AnotherProgramsFileIsKeptAside) {
  ScratchDir dir;
  testing::make_dir(dir.file("datas"));
  testing::make_dir(dir.file("hash"));
  const std::string data_file = data_file_path(dir.path());
  const std::string kept = data_file + ".from-another-program";
  const std::string ours = std::string(data_file_header());
  const struct {
    const char* what;
    std::string earlier;
    std::string kept_as;  // empty: replaced
  } cases[] = {
      {"another manager's data file", "<?xml version=\"1.0\"?>\n<datafile>\n", kept},
      {"a second one, beside the first", "clrmamepro (\n", kept + "-2"},
      {"one of ours cut short", ours.substr(0, 30), ""},
      {"an empty file", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::write_bytes(data_file, c.earlier);
    const Outcome o = run_cli(dir, {"--listing", sample, "--romcenter", dir.path()});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(testing::game_rows(read_bytes(data_file)).size(), 9u);
    std::string err = o.err;
    std::erase(err, '\r');
    if (c.kept_as.empty()) {
      EXPECT_THAT(err, Not(HasSubstr("did not write")));
      continue;
    }
    EXPECT_EQ(read_bytes(c.kept_as), c.earlier);
    EXPECT_EQ(err, "mess2rc-cli: " + data_file +
                       " held a file that mess2rc did not write; it is kept as " + c.kept_as +
                       ", where RomCenter does not read it\n");
  }
  // A software list's data file likewise.
  testing::write_bytes(dir.file("hash/nes.xml"), software_list_of("nes", one_rom_area));
  const std::string list_file = join_path(dir.file("datas"), "Mess softlist nes.dat");
  testing::write_bytes(list_file, "someone else's\n");
  const Outcome list = run_cli(dir, {"--softlist", dir.file("hash"), "--romcenter", dir.path()});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(read_bytes(list_file + ".from-another-program"), "someone else's\n");
  EXPECT_THAT(list.err, HasSubstr(list_file + " held a file that mess2rc did not write"));
}

TEST(Cli, StreamsFromStandardInputToStandardOutput) {
  ScratchDir dir;
  // The third argument makes the shell redirect the sample into the program, which "--listing -"
  // then reads.
  const Outcome piped = run_cli(dir, {"--listing", "-", "--output", "-", "--quiet"}, sample);
  ASSERT_EQ(piped.status, 0) << piped.err;
  const Outcome from_file = run_cli(dir, {"--listing", sample, "--output", dir.file("f.dat")});
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  // Compared byte for byte, with no carriage returns erased: standard output must carry exactly
  // what the file gets, on Windows too, where text mode would alter the line ends.
  EXPECT_EQ(piped.out, read_bytes(dir.file("f.dat")));
  // With the data on standard output the summary has to go elsewhere, or it would end up inside
  // the data. It appears on standard error even with --quiet.
  EXPECT_THAT(piped.err, HasSubstr("9 rows written from 41 listing lines to standard output"));
}

// Compressed listings, told by their content whatever their name, from a
// file and from standard input.
TEST(Cli, ReadsCompressedListingsAsThePlainOne) {
  ScratchDir dir;
  const Outcome plain = run_cli(dir, {"--listing", sample, "--output", dir.file("plain.dat")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string compressed = std::string(MESS2RC_CONVERSION_DATA) + "/compressed/";
  for (const char* name : {"sample-listing.xml.gz", "sample-listing.xml.xz",
                           "sample-listing.xml.bz2", "sample-listing.zip"}) {
    SCOPED_TRACE(name);
    testing::write_bytes(dir.file("listing.xml"), read_bytes(compressed + name));
    const Outcome o =
        run_cli(dir, {"--listing", dir.file("listing.xml"), "--output", dir.file("o.dat")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read_bytes(dir.file("o.dat")), read_bytes(dir.file("plain.dat")));
    EXPECT_THAT(o.out, HasSubstr("9 rows written from 41 listing lines"));
    const Outcome piped =
        run_cli(dir, {"--listing", "-", "--output", "-", "--quiet"}, dir.file("listing.xml"));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, read_bytes(dir.file("plain.dat")));
  }
  // Cut short: refused, with the library's reason, and the earlier data
  // file kept.
  const std::string gz = read_bytes(compressed + "sample-listing.xml.gz");
  testing::write_bytes(dir.file("cut.xml.gz"), gz.substr(0, gz.size() - 20));
  const Outcome cut =
      run_cli(dir, {"--listing", dir.file("cut.xml.gz"), "--output", dir.file("o.dat")});
  EXPECT_EQ(cut.status, 1);
  EXPECT_THAT(cut.err,
              HasSubstr("the listing " + dir.file("cut.xml.gz") + " is damaged or cut short ("));
  EXPECT_EQ(read_bytes(dir.file("o.dat")), read_bytes(dir.file("plain.dat")));
  const Outcome member = run_cli(dir, {"--listing", compressed + "sample-listing.zip", "--member",
                                       "other.xml", "--output", dir.file("o.dat")});
  EXPECT_EQ(member.status, 1);
  EXPECT_THAT(member.err, HasSubstr("has no member other.xml (it holds sample-listing.xml)"));
  // A 7z archive keeps its index at its end: it is read from a file only.
  const Outcome seven =
      run_cli(dir, {"--listing", compressed + "sample-listing.7z", "--output", dir.file("o.dat")});
  ASSERT_EQ(seven.status, 0) << seven.err;
  EXPECT_EQ(read_bytes(dir.file("o.dat")), read_bytes(dir.file("plain.dat")));
}

// The closing lines tell what changed since the data file replaced, and
// --changes writes the list.
TEST(Cli, TellsWhatChangedSinceTheEarlierDataFile) {
  ScratchDir dir;
  const std::string out = dir.file("o.dat");
  // Text written to a Windows console or file ends its lines in CR LF.
  const auto lines_of = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  // The list is written only when a comparison was made, so that a script
  // tells "nothing changed" (an empty list) from "nothing to compare with"
  // (no list; one from before is left as it was).
  const std::string changes = dir.file("changes.txt");
  testing::write_bytes(changes, "from before\n");
  const Outcome first = run_cli(dir, {"--listing", sample, "--output", out, "--changes", changes});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(lines_of(first.out), "9 rows written from 41 listing lines to " + out + "\n");
  EXPECT_EQ(lines_of(first.err), "mess2rc-cli: the list of changes was not written to " + changes +
                                     ": there was no earlier data file to compare with; a list "
                                     "there from before is left as it was\n");
  EXPECT_EQ(read_bytes(changes), "from before\n");
  const Outcome same = run_cli(dir, {"--listing", sample, "--output", out, "--changes", changes});
  EXPECT_THAT(lines_of(same.out), ::testing::EndsWith("\nno change since the earlier data file\n"));
  EXPECT_EQ(same.err, "");
  EXPECT_EQ(read_bytes(changes), "");
  const std::string older = std::string(MESS2RC_CONVERSION_DATA) + "/mess-0.88.xml";
  ASSERT_EQ(run_cli(dir, {"--listing", older, "--output", out}).status, 0);
  // With the list on standard output, it is all there is: the closing lines
  // go to standard error.
  const Outcome changed = run_cli(dir, {"--listing", sample, "--output", out, "--changes", "-"});
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_THAT(lines_of(changed.err),
              ::testing::EndsWith("\n3 systems added, 4 removed, 1 changed since the earlier data "
                                  "file\n9 ROMs added, 7 removed\n"));
  EXPECT_EQ(lines_of(changed.out),
            "- a2600p\tAtari 2600 (PAL)\n"
            "+ apple2e\tApple //e\n"
            "+ apple2ee\tApple //e (enhanced)\n"
            "~ coco\tColor Computer\n"
            "- coco2\tColor Computer 2\n"
            "- famicom\tFamicom\n"
            "- nes\tNintendo Entertainment System (NTSC)\n"
            "+ ti99_4a\tTI-99/4A Home Computer &amp; Speech\n");
  // Not comparable (ours, cut short): a warning on standard error, and no list.
  testing::write_bytes(out, read_bytes(out).substr(0, 100));
  testing::write_bytes(changes, "from before\n");
  const Outcome cut = run_cli(dir, {"--listing", sample, "--output", out, "--changes", changes});
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(lines_of(cut.out), "9 rows written from 41 listing lines to " + out + "\n");
  EXPECT_THAT(lines_of(cut.err),
              HasSubstr("mess2rc-cli: warning: could not compare with the earlier data file: "));
  EXPECT_THAT(lines_of(cut.err), HasSubstr("the list of changes was not written to " + changes +
                                           ": the comparison could not be made"));
  EXPECT_EQ(read_bytes(changes), "from before\n");
  EXPECT_EQ(run_cli(dir, {"--listing", sample, "--output", "-", "--changes", "-"}).status, 2);
}

// The list of changes may be no other file of the run: refused before
// anything is written, on every platform (POSIX links: cli_posix_edges_test).
TEST(Cli, TheListOfChangesIsNoOtherFileOfTheRun) {
  ScratchDir dir;
  testing::make_dir(dir.file("datas"));
  const std::string listing = dir.file("l.xml");
  testing::write_bytes(listing, read_bytes(sample));
  const std::string data_file = data_file_path(dir.path());
  testing::write_bytes(data_file, std::string(data_file_header()));
  const std::string out = dir.file("o.dat");
#ifdef _WIN32
  // Windows takes names in any letter case as one.
  const std::string other_case_out = dir.file("O.DAT");
#else
  const std::string other_case_out = out;
#endif
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--listing", listing, "--output", out, "--changes", listing},
       "the listing " + listing + " and the list of changes " + listing},
      {{"--listing", listing, "--output", out, "--changes", other_case_out},
       "the data file " + out + " and the list of changes " + other_case_out},
      {{"--listing", listing, "--romcenter", dir.path(), "--changes", data_file},
       "the data file " + data_file + " and the list of changes " + data_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o = run_cli(dir, c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr(c.message + " are the same file: write the list of changes "
                                             "elsewhere"));
    EXPECT_EQ(read_bytes(listing), read_bytes(sample));
    EXPECT_EQ(read_bytes(data_file), std::string(data_file_header()));
    EXPECT_FALSE(testing::is_regular_file_at(out));
  }
}

TEST(Cli, FailuresExitWithOneAndNameThePath) {
  // No datas folder is made here, and that alone makes the first case fail.
  ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    // Any part of the error text will do, since these cases mix the program's own wording with
    // bare paths. In the last case the empty emulator path still arrives as an argument, because
    // quoted turns it into a pair of double quotes.
    std::string message;
  } cases[] = {
      {{"--listing", sample, "--romcenter", dir.path()}, "has no datas folder"},
      {{"--listing", dir.file("missing.xml"), "--output", dir.file("o.dat")},
       dir.file("missing.xml")},
      {{"--listing", sample, "--output", dir.file("no-such-folder") + "/o.dat"}, "no-such-folder"},
      {{"--emulator", "", "--output", dir.file("o.dat")}, "give the emulator's path"},
  };
  for (const Case& c : cases) {
    const Outcome o = run_cli(dir, c.args);
    EXPECT_EQ(o.status, 1) << c.message;
    EXPECT_THAT(o.err, HasSubstr(c.message));
  }
}

// Each mistake a newcomer makes with a path: status 1, the message naming
// the path and what to give instead, and nothing written anywhere.
TEST(Cli, APathMistakeSaysWhatToGiveInstead) {
  ScratchDir dir;
  const std::string out = dir.file("o.dat");
  // The messages are compared in full, paths included, so the paths built here need the platform's
  // own separator.
  const std::string sep(path_separator);
  testing::make_dir(dir.file("rc"));
  testing::make_dir(dir.file("rc") + sep + "datas");
  // The folder a user gives by mistake in place of its parent. It is also where a run with
  // --romcenter pointing at rc would write, so the loop checks that it stays empty.
  const std::string datas = dir.file("rc") + sep + "datas";
  testing::make_dir(dir.file("mess"));
  // The counterpart of mess: with no program inside, the message can only name the usual file
  // names instead of a full path.
  testing::make_dir(dir.file("empty"));
#ifdef _WIN32
  const std::string program = dir.file("mess") + sep + "messgui.exe";
#else
  const std::string program = dir.file("mess") + sep + "mame";
#endif
  // Empty files are enough. The runs that use them are refused on account of a path, before
  // anything would be executed or read.
  testing::write_bytes(program, "");
  testing::write_bytes(dir.file("romcenter.exe"), "");
  // The two files differ in their root element: softwarelist is a single list that --softlist can
  // take as it is, softwarelists is a collection, for which the advice is the hash folder. Each
  // gets its own message.
  testing::write_bytes(dir.file("list.xml"),
                       "<?xml version=\"1.0\"?>\n<!DOCTYPE softwarelist>\n"
                       "<softwarelist name=\"nes\" description=\"NES\">\n"
                       "\t<software name=\"a\">\n\t\t<rom name=\"a.bin\" size=\"1\" crc=\"1\"/>\n"
                       "\t</software>\n</softwarelist>\n");
  testing::write_bytes(dir.file("lists.xml"),
                       "<softwarelists>\n<softwarelist name=\"a\">\n"
                       "</softwarelist>\n</softwarelists>\n");
  // Kept apart because it goes into the middle of the three listing messages, between the reason
  // and the advice. It is expected even when the output is standard output.
  const std::string not_changed = ": the data file was not changed";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--listing", dir.file("list.xml"), "--output", out},
       "the listing " + dir.file("list.xml") +
           " is a software list (its root element is softwarelist), not an emulator's "
           "-listxml listing" +
           not_changed + "; convert it with --softlist instead"},
      {{"--listing", dir.file("list.xml"), "--output", "-"},
       "the listing " + dir.file("list.xml") +
           " is a software list (its root element is softwarelist), not an emulator's "
           "-listxml listing" +
           not_changed + "; convert it with --softlist instead"},
      {{"--listing", dir.file("lists.xml"), "--romcenter", dir.file("rc")},
       "the listing " + dir.file("lists.xml") +
           " holds software lists (its root element is softwarelists), not an emulator's "
           "-listxml listing" +
           not_changed +
           "; --softlist DIR converts the lists of the emulator's hash folder instead"},
      {{"--emulator", dir.file("mess"), "--output", out},
       "the emulator path " + dir.file("mess") +
           " is a folder, not a program: give the emulator program in it, such as " + program},
      {{"--emulator", dir.file("empty"), "--romcenter", dir.file("rc")},
       "the emulator path " + dir.file("empty") +
           " is a folder, not a program: give the emulator program in it (messgui.exe for MESS "
           "0.88, mame.exe or mame for MAME)"},
      {{"--listing", sample, "--romcenter", dir.file("romcenter.exe")},
       "the RomCenter folder " + dir.file("romcenter.exe") +
           " is a file, not a folder: give the folder RomCenter is installed in"},
      {{"--listing", sample, "--romcenter", datas},
       "the RomCenter folder " + datas + " has no datas folder (" + datas + sep +
           "datas): it is itself the datas folder; give the folder it is in, " + dir.file("rc")},
      {{"--emulator", program, "--romcenter", datas},
       "the RomCenter folder " + datas + " has no datas folder (" + datas + sep +
           "datas): it is itself the datas folder; give the folder it is in, " + dir.file("rc")},
      {{"--softlist", dir.file("list.xml"), "--romcenter", datas},
       "the RomCenter folder " + datas + " has no datas folder (" + datas + sep +
           "datas): it is itself the datas folder; give the folder it is in, " + dir.file("rc")},
      {{"--listing", sample, "--romcenter", dir.file("missing")},
       "the RomCenter folder " + dir.file("missing") +
           " does not exist: give the folder RomCenter is installed in"},
  };
  for (const auto& c : cases) {
    const Outcome o = run_cli(dir, c.args);
    EXPECT_EQ(o.status, 1) << c.message;
    std::string err = o.err;
    std::erase(err, '\r');
    // Unlike the usage mistakes with status 2, these messages end without a pointer to --help, as
    // the options themselves were right.
    EXPECT_EQ(err, "mess2rc-cli: " + c.message + "\n");
    EXPECT_EQ(o.out, "") << c.message;
    // Both possible destinations are checked after every case, whichever of them its arguments
    // name.
    EXPECT_FALSE(testing::is_regular_file_at(out)) << c.message;
    EXPECT_TRUE(testing::list_dir(datas).empty()) << c.message;
  }
}

#ifndef _WIN32
// A RomCenter folder copied from Windows may hold "Datas": found when it is
// the only one of that name in any case, refused when there are several.
TEST(Cli, TheDatasFolderIsFoundInAnyLetterCase) {
  ScratchDir dir;
  testing::make_dir(dir.file("rc"));
  testing::make_dir(dir.file("rc/Datas"));
  const Outcome one = run_cli(dir, {"--listing", sample, "--romcenter", dir.file("rc")});
  ASSERT_EQ(one.status, 0) << one.err;
  // The file must land in the folder that exists, under its own spelling, and not in a new one
  // called datas.
  EXPECT_TRUE(testing::is_regular_file_at(dir.file("rc/Datas/Mess bios v0.88.dat")));
  // Needs a file system that tells letter case apart, as both spellings have to exist side by
  // side.
  testing::make_dir(dir.file("rc/DATAS"));
  const Outcome two = run_cli(dir, {"--listing", sample, "--romcenter", dir.file("rc")});
  EXPECT_EQ(two.status, 1);
  // The message lists DATAS before Datas although Datas was made first, so the order does not
  // follow creation.
  EXPECT_EQ(two.err, "mess2rc-cli: the RomCenter folder " + dir.file("rc") +
                         " holds several datas folders that differ only in letter case (DATAS, "
                         "Datas): keep the one RomCenter uses and rename the others\n");
  // Datas still holds the file from the first run, so DATAS is the one whose emptiness shows that
  // nothing was written.
  EXPECT_TRUE(testing::list_dir(dir.file("rc/DATAS")).empty());
}

TEST(Cli, AMissingEmulatorOrAnOddTemporaryFolderIsNamedAsTheUserKnowsIt) {
  ScratchDir dir;
  const Outcome missing =
      run_cli(dir, {"--emulator", dir.file("no/mame"), "--output", dir.file("o.dat")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "mess2rc-cli: the emulator " + dir.file("no/mame") +
                             " does not exist: give the path of the emulator program\n");
  // A line feed is legal in a POSIX file name but ends a command in the shell. The message shows
  // it as \x0a, so the name reads a\x0ab and the error stays on one line.
  const std::string odd = dir.file("a\nb");
  testing::make_dir(odd);
  // Set in the test process so that the program inherits it, and removed right after the run so
  // that later tests do not. No --workdir is given, as that would take the place of the temporary
  // folder.
  setenv("TMPDIR", odd.c_str(), 1);
  const Outcome tmpdir =
      run_cli(dir, {"--emulator", MESS2RC_STANDIN_PATH, "--output", dir.file("o.dat")});
  unsetenv("TMPDIR");
  EXPECT_EQ(tmpdir.status, 1);
  EXPECT_EQ(tmpdir.err, "mess2rc-cli: the temporary folder (TMPDIR) " + dir.file("a\\x0ab") +
                            " holds a line feed, which could change the command that runs the "
                            "emulator: rename or move it; choose another work folder with "
                            "--workdir DIR\n");
  EXPECT_FALSE(testing::is_regular_file_at(dir.file("o.dat")));
}
#endif

TEST(Cli, AWrongRomCenterFolderStopsTheRunBeforeTheEmulatorStarts) {
  ScratchDir dir;
  testing::make_dir(dir.file("work"));
  // The emulator would leave a listing behind if it ran.
  const Outcome o = run_cli(dir, {"--emulator", sample, "--workdir", dir.file("work"),
                                  "--romcenter", dir.path(), "--keep-work-files"});
  // The sample listing exists but is no program, so the complaint about the RomCenter folder also
  // shows which check comes first.
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(o.err, HasSubstr("has no datas folder"));
  // --keep-work-files is what gives this check its force: a run that had got as far as making work
  // files would have left them here.
  EXPECT_TRUE(testing::list_dir(dir.file("work")).empty());
}

#ifndef _WIN32
// Starts mess2rc-cli capturing with a stand-in that sleeps (and ignores
// SIGTERM), and returns once the stand-in runs.
pid_t start_sleeping_capture(const ScratchDir& dir, const std::string& heartbeat) {
  setenv("MESS2RC_STANDIN_SLEEP_FOREVER", "1", 1);
  setenv("MESS2RC_STANDIN_IGNORE_TERM", "1", 1);
  setenv("MESS2RC_STANDIN_HEARTBEAT", heartbeat.c_str(), 1);
  // posix_spawn wants pointers to writable characters, so the arguments live in an array of
  // strings that outlasts the call. A further argument has to be added both here and in argv,
  // before the closing null pointer.
  std::string args[] = {MESS2RC_CLI_PATH, "--quiet",        "--emulator",  MESS2RC_STANDIN_PATH,
                        "--workdir",      dir.file("work"), "--romcenter", dir.path()};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                  args[5].data(), args[6].data(), args[7].data(), nullptr};
  pid_t pid = 0;
  // Started directly and not through run_cli: with a shell in between, the process id could be the
  // shell's, and the signal and the exit status would not be those of mess2rc-cli.
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
  unsetenv("MESS2RC_STANDIN_SLEEP_FOREVER");
  unsetenv("MESS2RC_STANDIN_IGNORE_TERM");
  unsetenv("MESS2RC_STANDIN_HEARTBEAT");
  using namespace std::chrono_literals;
  const auto start = std::chrono::steady_clock::now();
  // Looks every 20 ms for up to 20 seconds. A signal sent before the heartbeat file exists could
  // reach the program before the emulator runs, and the test would prove nothing about stopping
  // it.
  while (!testing::is_regular_file_at(heartbeat) && std::chrono::steady_clock::now() - start < 20s)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(testing::is_regular_file_at(heartbeat)) << "the emulator never started";
  return pid;
}

// mess2rc-cli has ended: the emulator it ran must have ended before it.
bool still_beating(const std::string& heartbeat) {
  return !testing::heartbeat_writer_ends(heartbeat, std::chrono::seconds(5));
}

// Ctrl+C, a closed terminal, a plain kill: the emulator stops too, even one
// that ignores SIGTERM, the work files go, and the exit status says so.
TEST(Cli, AnInterruptStopsTheEmulatorAndLeavesNothingBehind) {
#ifdef MESS2RC_TESTS_UNDER_QEMU
  // Under qemu-i386 the run's thread, woken by the interrupt while it waits
  // for the emulator's end, then fails to join the thread that awaits that
  // end (pthread_join says EDEADLK: the woken thread is taken for the other
  // one). A small program that does the same fails alike under qemu-i386;
  // built for 64 bits, it runs to its end natively and under qemu-x86_64.
  // The 32-bit Windows release is woken by other means (interrupt_win.cpp).
  GTEST_SKIP() << "qemu-i386 confuses a thread woken by a signal with the last one started";
#endif
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    ScratchDir dir;
    testing::make_dir(dir.file("work"));
    testing::make_dir(dir.file("datas"));
    const std::string heartbeat = dir.file("heartbeat");
    const pid_t pid = start_sleeping_capture(dir, heartbeat);
    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal_number;
    EXPECT_EQ(WEXITSTATUS(status), 130) << "signal " << signal_number;
    EXPECT_FALSE(still_beating(heartbeat))
        << "signal " << signal_number << ": the emulator still runs";
    EXPECT_TRUE(testing::list_dir(dir.file("work")).empty()) << "signal " << signal_number;
    EXPECT_TRUE(testing::list_dir(dir.file("datas")).empty()) << "signal " << signal_number;
  }
}

// Killed outright, mess2rc takes the emulator with it; its run folder stays,
// and the next capture in that parent removes it.
TEST(Cli, AfterSigkillTheNextRunCleansUp) {
  ScratchDir dir;
  testing::make_dir(dir.file("work"));
  testing::make_dir(dir.file("datas"));
  const std::string heartbeat = dir.file("heartbeat");
  const pid_t pid = start_sleeping_capture(dir, heartbeat);
  // SIGKILL cannot be caught, so the program gets no chance to clean up. This is how the leftover
  // run folder comes about.
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(still_beating(heartbeat)) << "the emulator still runs";
  // Confirms that there is a leftover to remove; without it the final check would pass for no
  // reason.
  ASSERT_EQ(testing::list_dir(dir.file("work")).size(), 1u);

  const Outcome o = run_cli(dir, {"--quiet", "--emulator", MESS2RC_STANDIN_PATH, "--workdir",
                                  dir.file("work"), "--romcenter", dir.path()});
  EXPECT_EQ(o.status, 0) << o.err;
  // Empty means that two folders are gone: the one the killed run left and the one this run made
  // for itself.
  EXPECT_TRUE(testing::list_dir(dir.file("work")).empty());
}

// Inside single quotes the shell expands nothing, so a command that has double quotes of its own
// passes through unchanged. A single quote closes the text, is added escaped, and opens it again:
// it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string quoted_text = "'";
  for (const char c : text) quoted_text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted_text + "'";
}

// What a terminal of the given width shows of a command: run under `script`,
// which gives it a pseudo-terminal, sized with stty.
std::string through_terminal(const ScratchDir& dir, int columns, const std::string& command) {
  // stty has to run inside the pseudo-terminal, ahead of the command, to set the width that the
  // command will find.
  const std::string inner = "stty cols " + std::to_string(columns) + " rows 24; " + command;
  // With -e, script returns the status of the command it ran, so the check below covers that
  // command too. Its own record goes to /dev/null, and the redirection collects what the terminal
  // shows.
  const std::string line = "script -qec " + shell_quoted(inner) + " /dev/null < /dev/null > " +
                           quoted(dir.file("typescript")) + " 2>&1";
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  return read_bytes(dir.file("typescript"));
}

// The pieces the terminal shows between carriage returns and line ends.
std::vector<std::string> frames(const std::string& typescript) {
  // Empty pieces are dropped, so "[# ]\r[##]\r\n" gives "[# ]" and "[##]", with nothing for the
  // gap between the last two characters. Sizes are in bytes, which equals columns for plain ASCII
  // text.
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : typescript) {
    if (c == '\r' || c == '\n') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  // Text after the last separator counts as a piece too; callers cut the typescript just before
  // the summary, which may leave one.
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

// The bar is redrawn in place, as wide as the terminal allows and never as
// wide as its last column, so a narrow terminal gets no stack of bars.
TEST(Cli, ProgressBarFitsTheTerminal) {
  ScratchDir dir;
  std::string listing = "<mame>\n";
  for (int m = 0; m < 150000; ++m) {
    listing += "<machine name=\"m" + std::to_string(m) +
               "\">\n<rom name=\"r.bin\" size=\"1\" crc=\"1\"/>\n";
  }
  listing += "</mame>\n";
  testing::write_bytes(dir.file("listing.xml"), listing);
  for (const int columns : {40, 120}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    const std::string typescript = through_terminal(dir, columns,
                                                    quoted(MESS2RC_CLI_PATH) + " --listing " +
                                                        quoted(dir.file("listing.xml")) +
                                                        " --output " + quoted(dir.file("out.dat")));
    const std::size_t summary = typescript.find("150000 rows written");
    ASSERT_NE(summary, std::string::npos) << typescript;
    const std::string drawn = typescript.substr(0, summary);
    EXPECT_EQ(drawn.find('\n'), std::string::npos) << "the bar left lines behind: " << drawn;
    bool full_bar = false;
    for (const std::string& frame : frames(drawn)) {
      EXPECT_LT(frame.size(), static_cast<std::size_t>(columns)) << "[" << frame << "]";
      if (frame.find("100%") != std::string::npos) {
        full_bar = true;
        EXPECT_EQ(frame.front(), '[');
        // The bar takes the room there is: far more at 120 columns.
        EXPECT_GT(frame.size(), static_cast<std::size_t>(columns) * 3 / 5) << frame;
      }
    }
    EXPECT_TRUE(full_bar) << drawn;
  }
  // A compressed listing's bar counts its compressed bytes.
  ASSERT_EQ(std::system(("gzip -k " + quoted(dir.file("listing.xml"))).c_str()), 0);
  const std::string typescript = through_terminal(dir, 80,
                                                  quoted(MESS2RC_CLI_PATH) + " --listing " +
                                                      quoted(dir.file("listing.xml.gz")) +
                                                      " --output " + quoted(dir.file("out.dat")));
  const std::string drawn = typescript.substr(0, typescript.find("150000 rows written"));
  bool bytes_bar = false;
  for (const std::string& frame : frames(drawn)) {
    EXPECT_LT(frame.size(), 80u) << "[" << frame << "]";
    bytes_bar = bytes_bar ||
                (frame.find(" MB of ") != std::string::npos && frame.ends_with(" MB compressed"));
  }
  EXPECT_TRUE(bytes_bar) << drawn;
}

// While the emulator works, one live line says what runs, for how long and
// how much listing it has written; it too is redrawn in place.
TEST(Cli, LiveLineWhileTheEmulatorWorks) {
  ScratchDir dir;
  for (const int columns : {40, 120}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    const std::string typescript = through_terminal(
        dir, columns,
        "MESS2RC_STANDIN_CHUNK_SIZE=64 MESS2RC_STANDIN_CHUNK_DELAY_MS=150 " +
            quoted(MESS2RC_CLI_PATH) + " --emulator " + quoted(MESS2RC_STANDIN_PATH) +
            " --output " + quoted(dir.file("out.dat")));
    const std::size_t summary = typescript.find("rows written");
    ASSERT_NE(summary, std::string::npos) << typescript;
    const std::string drawn = typescript.substr(0, summary);
    EXPECT_EQ(drawn.find('\n'), std::string::npos) << drawn;
    int live = 0;
    for (const std::string& frame : frames(drawn)) {
      EXPECT_LT(frame.size(), static_cast<std::size_t>(columns)) << "[" << frame << "]";
      if (frame.find("MB of listing written") != std::string::npos) {
        ++live;
        EXPECT_NE(frame.find(" s, "), std::string::npos) << frame;
        if (columns == 120) {
          EXPECT_NE(frame.find("running mess2rc-standin-emulator -listxml: "), std::string::npos);
        }
      }
    }
    EXPECT_GE(live, 2) << drawn;
  }
}

// The listing is converted while the emulator writes it, but its bar waits
// for the emulator's end, when the listing's size is known: until then the
// emulator's line alone is drawn.
TEST(Cli, TheEmulatorsLineStaysUntilItHasEnded) {
  ScratchDir dir;
  std::string listing = "<mame>\n";
  for (int m = 0; m < 40000; ++m) listing += "<machine name=\"m" + std::to_string(m) + "\">\n";
  listing += "<rom name=\"r\" size=\"1\"/>\n</mame>\n";
  testing::write_bytes(dir.file("listing.xml"), listing);
  const std::string typescript = through_terminal(
      dir, 100,
      "MESS2RC_STANDIN_FIXTURE=" + quoted(dir.file("listing.xml")) +
          " MESS2RC_STANDIN_CHUNK_SIZE=65536 MESS2RC_STANDIN_CHUNK_DELAY_MS=40 " +
          quoted(MESS2RC_CLI_PATH) + " --emulator " + quoted(MESS2RC_STANDIN_PATH) + " --output " +
          quoted(dir.file("out.dat")));
  // Up to the summary's line.
  const std::string drawn =
      typescript.substr(0, typescript.find_last_of("\r\n", typescript.find("rows written")));
  const std::vector<std::string> shown = frames(drawn);
  const auto is_emulator_line = [](const std::string& frame) {
    return frame.find("MB of listing written") != std::string::npos;
  };
  const auto last_emulator_line =
      std::find_if(shown.rbegin(), shown.rend(), is_emulator_line).base();
  ASSERT_NE(last_emulator_line, shown.begin()) << drawn;
  for (auto frame = shown.begin(); frame != last_emulator_line; ++frame)
    EXPECT_TRUE(is_emulator_line(*frame)) << *frame;
}

#ifdef __linux__
// The data file may not be one of the run's own work files. The run folder's
// name is random, but the program itself reaches it through the descriptor
// that locks it: /proc/self/fd/N leads there however the folder is named.
TEST(Cli, ADataFileAmongTheWorkFilesIsRefused) {
  ScratchDir dir;
  testing::make_dir(dir.file("work"));
  bool refused = false;
  for (int fd = 3; fd < 16 && !refused; ++fd) {
    const std::string output = "/proc/self/fd/" + std::to_string(fd) + "/GameList.xml";
    const Outcome o = run_cli(dir, {"--quiet", "--emulator", MESS2RC_STANDIN_PATH, "--workdir",
                                    dir.file("work"), "--output", output});
    if (o.err.find("would be one of the run's work files") != std::string::npos) {
      refused = true;
      EXPECT_EQ(o.status, 1) << o.err;
      EXPECT_THAT(o.err, HasSubstr(output));
    }
    EXPECT_TRUE(testing::list_dir(dir.file("work")).empty()) << output;
  }
  EXPECT_TRUE(refused) << "no descriptor led to the run folder";
}
#endif

// Nothing is drawn on a non-terminal.
TEST(Cli, NoBarWhenStandardErrorIsNoTerminal) {
  ScratchDir dir;
  const Outcome o = run_cli(dir, {"--listing", sample, "--output", dir.file("o.dat")});
  ASSERT_EQ(o.status, 0);
  // run_cli sends standard error to a file, so not even a carriage return of the bar may appear
  // there. The summary does not disturb this check, as it goes to standard output.
  EXPECT_EQ(o.err, "");
}
#endif

}  // namespace
}  // namespace mess2rc
