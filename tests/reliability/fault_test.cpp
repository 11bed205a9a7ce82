// Faults while converting: each ends the run with a message that names the
// file and the reason (exit status 1 from mess2rc-cli), leaves the earlier
// data file byte for byte as it was, and leaves no temporary file behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/error.h"
#include "base/file_io.h"
#include "conversion/conversion_pass.h"
#include "conversion/data_file.h"
#include "conversion/line_source.h"
#include "reliability_support.h"

namespace mess2rc {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::FolderFault;
using ::testing::HasSubstr;
using testing::list_dir;
using testing::read_bytes;
using testing::run_cli;
using testing::running_as_root;
using testing::write_bytes;

// One of ours, which a run replaces (another program's would be kept aside).
const std::string earlier = std::string(mess2rc::data_file_header()) +
                            "\xAC"
                            "abc\xAC\r\n";

// A RomCenter folder holding an earlier data file, and a listing to convert.
class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::make_dir(datas());
    write_bytes(data_file(), earlier);
    write_bytes(listing(), testing::make_listing(50, 4));
  }
  std::string romcenter() const { return scratch_.file("RomCenter"); }
  std::string datas() const { return datas_folder_path(romcenter()); }
  std::string data_file() const { return data_file_path(romcenter()); }
  std::string listing() const { return scratch_.file("GameList.xml"); }

  // The run failed as it must: exit status 1, a message holding each of
  // the texts, the earlier data file as it was and nothing else in datas.
  void expect_clean_failure(const CliRun& run, const std::vector<std::string>& texts) {
    EXPECT_EQ(run.status, 1) << run.err;
    for (const std::string& text : texts) EXPECT_THAT(run.err, HasSubstr(text));
    expect_earlier_data_file_kept();
  }
  void expect_earlier_data_file_kept() {
    EXPECT_EQ(read_bytes(data_file()), earlier);
    EXPECT_EQ(list_dir(datas()), std::vector<std::string>{std::string(data_file_name)});
  }

  testing::ScratchDir scratch_;
};

TEST_F(Faults, RomCenterFolderWithoutDatas) {
  const std::string bare = scratch_.file("BareRomCenter");
  testing::make_dir(bare);
  const CliRun run = run_cli(scratch_, {"--listing", listing(), "--romcenter", bare});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("has no datas folder (" + datas_folder_path(bare) + ")"));
  EXPECT_TRUE(list_dir(bare).empty()) << "nothing is created in its place";
}

TEST_F(Faults, DatasNotWritable) {
  const FolderFault fault = FolderFault::read_only(datas());
  if (!fault.ready()) GTEST_SKIP() << fault.why();
  const CliRun run = run_cli(scratch_, {"--listing", listing(), "--romcenter", romcenter()});
  expect_clean_failure(run, {"cannot create the data file " + data_file(),
                             running_as_root() ? "Read-only file system" : "Permission denied"});
}

TEST_F(Faults, DiskFullWhileWriting) {
  // Room for the earlier file and a little more; the new one needs far more.
  const FolderFault fault = FolderFault::small_disk(datas(), 32 * 1024);
  if (!fault.ready()) GTEST_SKIP() << fault.why();
  write_bytes(data_file(), earlier);
  write_bytes(listing(), testing::make_listing(400, 4));
  const CliRun run = run_cli(scratch_, {"--listing", listing(), "--romcenter", romcenter()});
  expect_clean_failure(run,
                       {"cannot write the data file " + data_file(), "No space left on device"});
}

#ifdef __linux__
TEST_F(Faults, DeviceThatIsFull) {
  const CliRun run = run_cli(scratch_, {"--listing", listing(), "--output", "/dev/full"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("cannot write the data file /dev/full: No space left on device"));
}
#endif

TEST_F(Faults, ListingIsAFolder) {
  const std::string folder = scratch_.file("folder.xml");
  testing::make_dir(folder);
  const CliRun run = run_cli(scratch_, {"--listing", folder, "--romcenter", romcenter()});
  expect_clean_failure(run, {"cannot read the listing " + folder + ": it is a folder, not a file"});
}

#ifndef _WIN32
// Root reads any file, so as root the program runs as the user nobody.
TEST_F(Faults, ListingWithoutReadPermission) {
  std::vector<std::string> prefix;
  if (running_as_root()) {
    if (access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "needs setpriv to run as another user";
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  ASSERT_EQ(chmod(listing().c_str(), 0), 0);
  const CliRun run =
      run_cli(scratch_, {"--listing", listing(), "--romcenter", romcenter()}, prefix);
  expect_clean_failure(run, {"cannot open the listing " + listing() + ": Permission denied"});
}
#endif

// A view that changes the listing under the pass once it reaches a line (one
// value is told per line); the listing is over two read blocks long, so the
// pass has not yet read it all.
class ChangingView : public testing::RecordingView {
 public:
  ChangingView(std::int64_t at_line, std::function<void()> change)
      : at_line_(at_line), change_(std::move(change)) {}
  void set_progress_value(std::int64_t value) override {
    RecordingView::set_progress_value(value);
    if (static_cast<std::int64_t>(values.size()) == at_line_) change_();
  }

 private:
  std::int64_t at_line_;
  std::function<void()> change_;
};

TEST_F(Faults, ListingChangedWhileThePassReadsIt) {
  const std::string text = testing::make_listing(9000, 4);
  ASSERT_GT(text.size(), 2 * listing_block_size + listing_block_size / 2);
  const std::string path = listing();
  // Windows refuses to cut short a file while a view of it is open: the pass
  // then reads the listing it opened, whole.
  std::error_code refused;
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"truncated", [&] { fs::resize_file(path, listing_block_size + 1000, refused); }},
      {"emptied", [&] { fs::resize_file(path, 0, refused); }},
      {"grown",
       [&] {
         std::ofstream(path, std::ios::binary | std::ios::app) << "\t<machine name=\"late\">\n";
       }},
      // As many lines as before, and still complete: only the bytes tell.
      {"same lines, more bytes",
       [&] {
         std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(static_cast<std::streamoff>(text.size() - 8));
         file << "</mame>   \n";
       }},
      // Its size and lines as before: only its modification time tells.
      {"rewritten in place to its size",
       [&] {
         std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
         const std::size_t crc = text.find("crc=\"", text.size() * 3 / 4) + 5;
         file.seekp(static_cast<std::streamoff>(crc));
         file << "deadbeef";
       }},
  };
  for (const Case& c : cases) {
    write_bytes(path, text);
    // Written a day ago: a rewrite now moves its time, however coarse the
    // file system's clock.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(24));
    refused.clear();
    ChangingView view(5, c.change);
    ConversionOptions options;
    options.listing = path;
    options.romcenter_dir = romcenter();
    std::string message = "(no error)";
    try {
      convert_listing(view, options);
    } catch (const Error& e) {
      message = e.what();
    }
#ifdef _WIN32
    if (refused) {
      EXPECT_EQ(message, "(no error)") << c.what;
      EXPECT_EQ(testing::game_rows(read_bytes(data_file())).size(), 36000u) << c.what;
      write_bytes(data_file(), earlier);
      continue;
    }
#endif
    EXPECT_FALSE(refused) << c.what << ": " << refused.message();
    EXPECT_THAT(message, HasSubstr("the listing " + path + " changed while it was read")) << c.what;
    expect_earlier_data_file_kept();
  }
}

// A stop asked for while the pass reads comes between lines, not only once
// the whole listing has been read.
TEST_F(Faults, StopRequestedWhileReadingEndsThePassSoon) {
  class StoppingView : public testing::RecordingView {
   public:
    bool stop_requested() const override { return values.size() >= 5; }
  } view;
  write_bytes(listing(), testing::make_listing(9000, 4));
  ConversionOptions options;
  options.listing = listing();
  options.romcenter_dir = romcenter();
  std::string message = "(no error)";
  try {
    convert_listing(view, options);
  } catch (const Error& e) {
    message = e.what();
  }
  EXPECT_THAT(message, HasSubstr("the conversion was stopped; the data file was not changed"));
  EXPECT_LT(view.values.size(), 10000u);
  EXPECT_LT(view.values.size(), static_cast<std::size_t>(view.progress_max));
  expect_earlier_data_file_kept();
}

// A listing deleted under the pass is still read whole through the open file:
// the run completes with every row.
TEST_F(Faults, ListingDeletedWhileThePassReadsIt) {
  const std::string text = testing::make_listing(9000, 4);
  write_bytes(listing(), text);
  ChangingView view(5, [&] { EXPECT_TRUE(remove_file(listing())); });
  ConversionOptions options;
  options.listing = listing();
  options.romcenter_dir = romcenter();
  const ConversionResult result = convert_listing(view, options);
  EXPECT_EQ(result.rows_written, 36000);
  EXPECT_EQ(testing::game_rows(read_bytes(data_file())).size(), 36000u);
  EXPECT_EQ(list_dir(datas()), std::vector<std::string>{std::string(data_file_name)});
}

#if !defined(_WIN32) && defined(MESS2RC_STANDIN_PATH)
// The emulator dies by SIGKILL in the middle of its listing. The stand-in
// writes slowly; the script that stands for the emulator becomes it (exec)
// after arranging its own kill.
TEST_F(Faults, EmulatorKilledHalfWay) {
  const std::string work = scratch_.file("work");
  testing::make_dir(work);
  const std::string fixture = scratch_.file("slow-listing.xml");
  write_bytes(fixture, testing::make_listing(400, 4));
  const std::string emulator = scratch_.file("emulator.sh");
  write_bytes(emulator, "#!/bin/sh\n(sleep 0.5; kill -KILL $$) >/dev/null 2>&1 &\nexec '" +
                            std::string(MESS2RC_STANDIN_PATH) + "' \"$@\" --fixture '" + fixture +
                            "' --chunk-size 1024 --chunk-delay-ms 25\n");
  ASSERT_EQ(chmod(emulator.c_str(), 0755), 0);
  const CliRun run =
      run_cli(scratch_, {"--emulator", emulator, "--workdir", work, "--romcenter", romcenter()});
  expect_clean_failure(run,
                       {"the emulator " + emulator, "killed by signal 9", "part of its listing"});
  EXPECT_TRUE(list_dir(work).empty()) << "the work files are removed";
}

TEST_F(Faults, WorkFolderNotWritable) {
  const std::string work = scratch_.file("work");
  testing::make_dir(work);
  const FolderFault fault = FolderFault::read_only(work);
  if (!fault.ready()) GTEST_SKIP() << fault.why();
  const CliRun run = run_cli(scratch_, {"--emulator", MESS2RC_STANDIN_PATH, "--workdir", work,
                                        "--romcenter", romcenter()});
  expect_clean_failure(run, {"cannot make a work folder in " + work, "--workdir",
                             running_as_root() ? "Read-only file system" : "Permission denied"});
}
#endif

#ifdef _WIN32
// Another program (here the test itself, for the program it starts) holds the
// data file open without letting it be deleted, as a virus scanner or
// RomCenter itself might: the new file cannot take its place.
TEST_F(Faults, DataFileHeldOpenByAnotherProcess) {
  HANDLE held = CreateFileA(data_file().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const CliRun run = run_cli(scratch_, {"--listing", listing(), "--romcenter", romcenter()});
  CloseHandle(held);
  expect_clean_failure(run, {"cannot replace the data file " + data_file(),
                             "another program has it open (RomCenter, for one): close it, then "
                             "run again"});
}
#endif

}  // namespace
}  // namespace mess2rc
