// The capture runs a real batch file through the system's command processor
// (cmd.exe under Wine, /bin/sh natively) and the stand-in emulator.
#include "capture/capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/error.h"
#include "base/file_io.h"
#include "conversion/conversion_pass.h"
#include "conversion/data_file.h"
#include "standin.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

using namespace std::chrono_literals;
using mess2rc::testing::read_bytes;

// The emulator's run as the writer of the listing the pass reads: its first
// wait lasts until the run has ended.
class WholeRun final : public ListingWriter {
 public:
  // Keeps only a reference, so the run has to outlive the writer.
  WholeRun(EmulatorRun& run, std::chrono::seconds timeout) : run_(run), timeout_(timeout) {}
  // Ignores the time it is given: the first call blocks until the run ends or its own timeout
  // strikes, and later calls repeat that outcome at once.
  bool wait_for_end(std::chrono::milliseconds) override {
    if (!waited_) {
      waited_ = true;
      try {
        run_.wait(timeout_);
      } catch (...) {
        // Kept rather than passed straight on, so that a second call fails with the same error
        // instead of reporting a normal end.
        failure_ = std::current_exception();
      }
    }
    if (failure_) std::rethrow_exception(failure_);
    return true;
  }

 private:
  EmulatorRun& run_;
  std::chrono::seconds timeout_;
  bool waited_ = false;
  std::exception_ptr failure_;
};
using mess2rc::testing::RecordingView;
using mess2rc::testing::ScratchDir;
using mess2rc::testing::write_bytes;
using ::testing::HasSubstr;

#ifdef _WIN32
// The preprocessor drops the other platform's argument. A comma inside a string literal does not
// split the arguments, so names such as "a,b;c=d" can be passed.
#define WIN_OR_POSIX(win, posix) win
#else
#define WIN_OR_POSIX(win, posix) posix
#endif

// One emulator path and work folder, with the batch text expected for them, line end included.
struct BatchLineCase {
  const char* emulator;
  const char* work_dir;
  const char* line;
};

// On Windows the cases want quotes around a path with a space or one of & ^ | < >, and none around
// one with an apostrophe. A percent sign is doubled instead, since a batch file expands it even
// inside quotes. On POSIX every name stands in single quotes, where only the quote itself is
// special: it's becomes 'it'\''s'.
TEST(BatchFileLine, QuotesOnlyWhatTheCommandProcessorWouldMisread) {
#ifdef _WIN32
  const BatchLineCase cases[] = {
      {R"(C:\mess\messgui.exe)", R"(D:\tools)",
       "C:\\mess\\messgui.exe -listxml > D:\\tools\\GameList.xml\r\n"},
      {R"(C:\Program Files\MESS\messgui.exe)", R"(C:\My Tools)",
       "\"C:\\Program Files\\MESS\\messgui.exe\" -listxml > \"C:\\My Tools\\GameList.xml\"\r\n"},
      {R"(C:\Program Files (x86)\mess.exe)", R"(D:\tools)",
       "\"C:\\Program Files (x86)\\mess.exe\" -listxml > D:\\tools\\GameList.xml\r\n"},
      {R"(C:\R&D\mess.exe)", R"(D:\a^b)",
       "\"C:\\R&D\\mess.exe\" -listxml > \"D:\\a^b\\GameList.xml\"\r\n"},
      {R"(C:\x|y\mess.exe)", R"(D:\<in>)",
       "\"C:\\x|y\\mess.exe\" -listxml > \"D:\\<in>\\GameList.xml\"\r\n"},
      {R"(C:\100%\mess.exe)", R"(D:\%TEMP%)",
       "C:\\100%%\\mess.exe -listxml > D:\\%%TEMP%%\\GameList.xml\r\n"},
      {R"(C:\it's\mess.exe)", R"(D:\tools)",
       "C:\\it's\\mess.exe -listxml > D:\\tools\\GameList.xml\r\n"},
  };
#else
  // It runs in the work folder, with names relative to it.
  const BatchLineCase cases[] = {
      {"/usr/games/mame", "/home/me/tools",
       "exec '/usr/games/mame' -listxml > 'GameList.xml' 2> 'Errors.txt'\n"},
      {"/opt/my emu/mess", "/tmp/a b",
       "exec '/opt/my emu/mess' -listxml > 'GameList.xml' 2> 'Errors.txt'\n"},
      {"/opt/it's/mess", "/tmp/o'k",
       "exec '/opt/it'\\''s/mess' -listxml > 'GameList.xml' 2> 'Errors.txt'\n"},
      {"/opt/$(rm -rf ~)/`x`;&|", "/tmp/*",
       "exec '/opt/$(rm -rf ~)/`x`;&|' -listxml > 'GameList.xml' 2> 'Errors.txt'\n"},
      {"mame", "/tmp", "exec 'mame' -listxml > 'GameList.xml' 2> 'Errors.txt'\n"},
  };
#endif
  for (const auto& c : cases) {
#ifdef _WIN32
    // The error output's redirection follows the listing's, quoted alike.
    const std::string line = batch_file_line(c.emulator, c.work_dir);
    // Cuts off the closing "\r\n", because on Windows the expected lines leave out the redirection
    // of the error output that comes before it.
    const std::string head = std::string(c.line).substr(0, std::string(c.line).size() - 2);
    // The 4 is the length of " 2> ". Of what follows, only the file name is checked.
    EXPECT_EQ(line.substr(0, head.size() + 4), head + " 2> ") << "emulator " << c.emulator;
    EXPECT_THAT(line, HasSubstr("Errors.txt"));
    // The exact comparison below would fail here, as the Windows cases are not whole lines.
    continue;
#endif
    EXPECT_EQ(batch_file_line(c.emulator, c.work_dir), c.line)
        << "emulator " << c.emulator << ", work dir " << c.work_dir;
  }
}

TEST(ProgramDirectory, IsTheFolderOfTheRunningProgramWithoutTrailingSeparator) {
  const std::string dir = program_directory();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(is_directory(dir)) << dir;
  EXPECT_NE(dir.back(), path_separator[0]);
  EXPECT_TRUE(path_exists(standin_path())) << standin_path();
}

// Each test gets its own scratch folder as the work folder, so no listing or batch file passes
// from one test to another. The listing's path comes from the code under test, while the batch
// file's name is spelled out here and has to follow any change there.
class Capture : public ::testing::Test {
 protected:
  std::string work() const { return scratch_.path(); }
  std::string listing() const { return listing_path(scratch_.path()); }
  std::string batch() const { return scratch_.file(WIN_OR_POSIX("extract.bat", "extract.sh")); }
  ScratchDir scratch_;
};

TEST_F(Capture, WritesTheBatchFileAndCapturesTheWholeListing) {
  StandinOptions options({});
  auto run = exec_mess(standin_path(), work());
  // Read before the wait: the batch file has to be complete when exec_mess() returns.
  EXPECT_EQ(read_bytes(batch()), batch_file_line(standin_path(), work()));
  run->wait(30s, {});
  const std::string listing_text = read_bytes(listing());
  EXPECT_THAT(listing_text, HasSubstr("<rom name=\"def.bin\""));
  // The closing tag is the last thing in the listing, so finding it at the end shows that the wait
  // did not return early.
  EXPECT_THAT(listing_text, ::testing::EndsWith("</mame>\n"));
}

// The pass must count and convert the finished listing even though the
// listing appears long before the emulator is done with it.
TEST_F(Capture, SlowWriterIsConvertedWhole) {
  std::string fixture = "<?xml version=\"1.0\"?>\n<mame build=\"slow\">\n";
  // Counts the lines of the fixture as it grows: 2 at the head, 60 * (2 + 25 + 1) for the machines
  // and 1 at the end, 1683 in all.
  std::int64_t lines = 2;
  constexpr int machines = 60;
  constexpr int roms_per_machine = 25;
  for (int m = 0; m < machines; ++m) {
    fixture += "\t<machine name=\"m" + std::to_string(m) + "\">\n\t\t<description>Machine " +
               std::to_string(m) + "</description>\n";
    lines += 2;
    for (int r = 0; r < roms_per_machine; ++r) {
      // The crc differs for every rom, since r stays below 100: machine 2, rom 3 has 10000203. A
      // row that is lost, doubled or out of place thus shows up in the comparison below. Sizes
      // repeat from machine to machine.
      fixture += "\t\t<rom name=\"r" + std::to_string(r) + ".bin\" size=\"" +
                 std::to_string(1024 + r) + "\" crc=\"" + std::to_string(10000000 + m * 100 + r) +
                 "\"/>\n";
      ++lines;
    }
    fixture += "\t</machine>\n";
    ++lines;
  }
  fixture += "</mame>\n";
  ++lines;
  const std::string fixture_path = scratch_.file("fixture.xml");
  write_bytes(fixture_path, fixture);
  const std::string romcenter = scratch_.file("RomCenter");
  testing::make_dir(join(romcenter, "datas"));

  // The fixture has over 75,000 bytes, so with these settings the listing is still growing when
  // the pass is started.
  StandinOptions options(
      {{"FIXTURE", fixture_path}, {"CHUNK_SIZE", "2000"}, {"CHUNK_DELAY_MS", "10"}});
  auto run = exec_mess(standin_path(), work());
  // Ties the pass to the run: its first wait for the end of the listing lasts until the emulator
  // is done.
  WholeRun writer(*run, 60s);
  RecordingView view;
  const ConversionResult result = save_datafile(view, romcenter, work(), &writer);

  // Progress is measured in bytes of the finished listing, with one value reported per line, and
  // the last value must reach the maximum.
  EXPECT_EQ(view.progress_max, static_cast<std::int64_t>(fixture.size()));
  ASSERT_EQ(view.values.size(), static_cast<std::size_t>(lines));
  EXPECT_EQ(view.values.back(), view.progress_max);
  // These sizes are asserted, not just expected, because the loops below index both lists up to 60
  // * 25 = 1500.
  ASSERT_EQ(view.rows.size(), static_cast<std::size_t>(machines * roms_per_machine));
  const auto rows = testing::game_rows(read_bytes(data_file_path(romcenter)));
  ASSERT_EQ(rows.size(), view.rows.size());
  EXPECT_EQ(result.rows_written, machines * roms_per_machine);
  for (int m = 0; m < machines; ++m) {
    for (int r = 0; r < roms_per_machine; ++r) {
      // Rows follow the listing's order: machine 2, rom 3 is index 2 * 25 + 3 = 53, and its
      // position, which counts from 1, is 54.
      const auto k = static_cast<std::size_t>(m * roms_per_machine + r);
      const std::vector<std::string> expected = {
          "m" + std::to_string(m),        "NA",
          "Machine " + std::to_string(m), "r" + std::to_string(r) + ".bin",
          std::to_string(1024 + r),       std::to_string(10000000 + m * 100 + r)};
      ASSERT_EQ(view.rows[k].texts, expected) << "row " << k + 1;
      ASSERT_EQ(view.rows[k].position, static_cast<std::int64_t>(k + 1));
      // The data file has the crc before the size, the other way round than the view. The
      // separators on both sides keep a short field from matching inside a longer one.
      EXPECT_THAT(rows[k],
                  HasSubstr(std::string(1, field_separator) + expected[3] + field_separator +
                            expected[5] + field_separator + expected[4] + field_separator))
          << "row " << k + 1;
    }
  }
}

struct FailureCase {
  const char* name;
  StandinOptions::List options;
  const char* message;
};

// Each failure ends the run with an error naming the emulator, and leaves the
// earlier data file as it was.
TEST_F(Capture, FailingEmulatorEndsTheRunAndKeepsTheEarlierDataFile) {
  // The messages depend on two things, the exit status and whether anything was written: status 3
  // with half a listing, status 0 with none, and status 1 with none.
  const FailureCase cases[] = {
      {"fails half-way",
       {{"FAIL_HALF", "1"}},
       "failed (exit status 3) after writing part of its listing"},
      {"prints nothing, exit 0",
       {{"PRINT_NOTHING", "1"}},
       "ended (exit status 0) without writing a listing"},
      {"prints nothing, exit 1",
       {{"PRINT_NOTHING", "1"}, {"EXIT_STATUS", "1"}},
       "could not be run or wrote no listing (exit status 1)"},
  };
  const std::string romcenter = scratch_.file("RomCenter");
  testing::make_dir(join(romcenter, "datas"));
  const std::string data_file = data_file_path(romcenter);
  // Any recognisable text will do, as the test only compares it afterwards. It is written once for
  // all cases, so damage done by one case would show in the following ones as well.
  write_bytes(data_file, "earlier data file");
  for (const auto& c : cases) {
    StandinOptions options(c.options);
    auto run = exec_mess(standin_path(), work());
    WholeRun writer(*run, 30s);
    RecordingView view;
    // WholeRun stores the failure of the run and throws it again from its wait, so the error comes
    // out of save_datafile() and not out of the run directly.
    const std::string message = error_of([&] { save_datafile(view, romcenter, work(), &writer); });
    EXPECT_THAT(message, HasSubstr(c.message)) << c.name;
    EXPECT_THAT(message, HasSubstr(standin_path())) << c.name;
    EXPECT_EQ(read_bytes(data_file), "earlier data file") << c.name;
  }
}

// A command processor may end before the program it started (Wine's does
// not wait for a Linux program): the listing still being written is awaited.
TEST_F(Capture, AnEmulatorThatOutlivesItsStarterIsAwaited) {
#ifdef _WIN32
  GTEST_SKIP() << "the stand-in detaches on POSIX only";
#endif
  // The delay leaves a stretch in which the starter can be gone while the listing is still empty,
  // and the small pieces then stretch the writing itself. A wait that watched only the starter
  // would return too soon in either.
  StandinOptions options({{"DETACH", "1"},
                          {"START_DELAY_MS", "1500"},
                          {"CHUNK_SIZE", "40"},
                          {"CHUNK_DELAY_MS", "100"}});
  auto run = exec_mess(standin_path(), work());
  // The text "(no error)" is what error_of() gives when nothing was thrown.
  EXPECT_EQ(error_of([&] { run->wait(60s, {}); }), "(no error)");
  EXPECT_THAT(read_bytes(listing()), ::testing::EndsWith("</mame>\n"));
}

TEST_F(Capture, MissingEmulatorIsReportedAtOnce) {
  const std::string missing =
      scratch_.file(WIN_OR_POSIX("no-such-emulator.exe", "no-such-emulator"));
  const auto start = std::chrono::steady_clock::now();
  // Start and wait share one lambda because the error may come from either. The timeout of 600
  // seconds is far above the 10 allowed below, so a run that merely timed out could not pass.
  const std::string message = error_of([&] { exec_mess(missing, work())->wait(600s, {}); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
#ifdef _WIN32
  EXPECT_THAT(message, HasSubstr("cannot start the emulator " + missing + ": it does not exist"));
#else
  // On POSIX the shell is what fails to find the program, so the report comes from its exit
  // status. The number is left out of the comparison.
  EXPECT_THAT(message, HasSubstr("the emulator " + missing +
                                 " could not be run or wrote no listing (exit status"));
#endif
}

// The special characters stand both in the emulator's path and in the work folder, so each part of
// the batch line has to cope with them. Double quotes are tried on POSIX only, as Windows allows
// none in file names.
TEST_F(Capture, PathsWithSpacesAndSpecialCharacters) {
  const char* const names[] = {"emu dir", "R&D (x86) ^1 %PATH%",
                               WIN_OR_POSIX("a,b;c=d", "it's $HOME `x` \"q\"")};
  for (const char* name : names) {
    const std::string dir = scratch_.file(name);
    testing::make_dir(dir);
    const std::string emulator = join(dir, WIN_OR_POSIX("mess gui.exe", "mess gui"));
    std::filesystem::copy_file(standin_path(), emulator);
    StandinOptions options({});
    auto run = exec_mess(emulator, dir);
    run->wait(30s, {});
    EXPECT_THAT(read_bytes(listing_path(dir)), ::testing::EndsWith("</mame>\n")) << name;
  }
}

#ifdef _WIN32
// Paths reach the emulator through the wide API whatever they hold: beyond
// the OEM and ANSI code pages, a full-width quote in the work folder (which
// a best-fit conversion would turn into a real one; the emulator's own path
// is refused with one: ansi_command_test.cpp), past 260 characters.
TEST_F(Capture, PathsBeyondTheCodePagesAndLongPathsWork) {
  // The names are spelled as UTF-8 bytes. The last one has 120 + 1 + 120 = 241 characters even
  // before the scratch folder's path is put in front.
  const std::string names[] = {
      "\xD0\x96\xD0\xBE\xD1\x80\xD0\xB0 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x8E\xAE",
      "x\xEF\xBC\x82 & echo PWNED\xEF\xBC\x82",
      std::string(120, 'd') + "\\" + std::string(120, 'e')};
  for (const std::string& name : names) {
    const std::string dir = join(work(), name);
    // A u8string tells the library that the bytes are UTF-8; a plain string would be read in the
    // ANSI code page and create a folder of another name.
    std::filesystem::create_directories(
        std::filesystem::path(std::u8string(dir.begin(), dir.end())));
    // A long emulator path is not started yet: only the work folder is long.
    const bool is_long = name.size() > 200;
    const bool own_folder = !is_long && name.find("\xEF\xBC\x82") == std::string::npos;
    const std::string emulator = own_folder ? join(dir, "messgui.exe") : standin_path();
    if (own_folder) {
      ASSERT_TRUE(CopyFileW(win_path(standin_path()).c_str(), win_path(emulator).c_str(), FALSE))
          << name;
    }
    StandinOptions options({});
    const std::string message = error_of([&] { exec_mess(emulator, dir)->wait(30s, {}); });
    EXPECT_EQ(message, "(no error)") << name;
  }
  EXPECT_FALSE(path_exists("Z:\\pwned"));
}
#endif

// A leftover listing goes before anything else: here the batch file cannot
// even be written (a folder has its name), and the listing is gone all the same.
TEST_F(Capture, LeftoverListingIsDeletedFirstAndAnUnwritableWorkFolderIsExplained) {
  write_bytes(listing(), "<mame build=\"stale\">\n");
  testing::make_dir(batch());
  // No wait is needed: exec_mess() itself has to throw, before any emulator is started.
  const std::string message = error_of([&] { exec_mess(standin_path(), work()); });
  EXPECT_FALSE(path_exists(listing()));
  EXPECT_THAT(message,
              HasSubstr("cannot write the batch file " + batch() + ": a folder has its name"));

  // A missing work folder has a message of its own, apart from that of a batch file that cannot be
  // written.
  const std::string missing = scratch_.file("missing");
  EXPECT_THAT(error_of([&] { exec_mess(standin_path(), missing); }),
              HasSubstr("the work folder " + missing + " does not exist"));
}

TEST_F(Capture, RemoveWorkFiles) {
  remove_work_files(work());  // neither file present: nothing happens
  EXPECT_TRUE(testing::list_dir(work()).empty());

  write_bytes(listing(), "x");
  write_bytes(batch(), "y");
  // A file the capture did not make has to survive the clean-up.
  write_bytes(scratch_.file("other.txt"), "z");
  remove_work_files(work());
  EXPECT_EQ(testing::list_dir(work()), std::vector<std::string>{"other.txt"});
}

// The stand-in never ends; after the timeout it (not only the command
// processor) must be gone, which its heartbeat file shows.
TEST_F(Capture, TimeoutStopsTheEmulator) {
  const std::string heartbeat = scratch_.file("heartbeat");
  StandinOptions options({{"SLEEP_FOREVER", "1"}, {"HEARTBEAT", heartbeat}});
  auto run = exec_mess(standin_path(), work());
  const auto start = std::chrono::steady_clock::now();
  // Waits for the first sign of life, for up to 20 seconds, so that the timeout of 1 second below
  // strikes an emulator that is really running.
  while (file_size(heartbeat) == 0 && std::chrono::steady_clock::now() - start < 20s)
    std::this_thread::sleep_for(20ms);
  ASSERT_GT(file_size(heartbeat), 0u) << "the stand-in never started";
  const std::string message = error_of([&] { run->wait(1s, {}); });
  EXPECT_THAT(message, HasSubstr("the emulator " + standin_path() +
                                 " was still running after 1 second and was stopped"));
  // The error alone does not show that the process is gone; a heartbeat file that stops changing
  // does.
  EXPECT_TRUE(testing::heartbeat_writer_ends(heartbeat, 5s)) << "the emulator still runs";
}

}  // namespace
}  // namespace mess2rc
