// The watchdog that removes a run folder after its program was ended
// outright: how it gets its folder, what it refuses, what it leaves.
// (tests/cli/wine_sigterm_test.sh ends a real capture under Wine.)
#include <gtest/gtest.h>
#include <windows.h>

#include "capture/watchdog_win.h"
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "capture/run_folder.h"
#include "conversion/data_file.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

using testing::ScratchDir;

std::vector<std::wstring> split_as_windows_does(const std::wstring& command_line) {
  int count = 0;
  wchar_t** parts = CommandLineToArgvW(command_line.c_str(), &count);
  std::vector<std::wstring> arguments(parts, parts + count);
  LocalFree(parts);
  return arguments;
}

TEST(Watchdog, ItsFolderArgumentComesBackUnchanged) {
  const std::wstring cases[] = {
      L"C:\\Users\\Jo Ann\\AppData\\Local\\Temp\\mess2rc-run-abc",
      L"C:\\a b\\",
      L"\\\\server\\share\\",
      L"C:\\x\\\\\\",
      L"a\"b",
      L"a\\\"b\\\\\"",
      L"",
      L"tab\there & | < > ^ % !",
      L"C:\\Жора\\漢字 🎮",
  };
  for (const std::wstring& argument : cases) {
    const std::vector<std::wstring> split =
        split_as_windows_does(L"\"C:\\program.exe\" first " + quote_argument(argument) + L" last");
    ASSERT_EQ(split.size(), 4u) << to_utf8(argument);
    EXPECT_EQ(split[2], argument);
    EXPECT_EQ(split[3], L"last");
  }
}

// A run folder left by a run that has ended, holding its work files.
std::string left_run_folder(const ScratchDir& dir) {
  const std::string path = RunFolder(dir.path()).path();
  testing::write_bytes(path + "\\" + std::string(listing_file_name), "<mame>");
  return path;
}

// The watchdog's command line; its folder goes where the program puts it.
std::vector<std::string> watchdog_command(const std::string& pid, const std::string& created,
                                          const std::string& folder) {
  SetEnvironmentVariableW(std::wstring(watchdog_folder_variable).c_str(), to_wide(folder).c_str());
  return {"mess2rc-cli.exe", std::string(watchdog_argument), pid, created};
}

// This process with a creation time it does not have: a parent that is gone
// and whose id another process took.
std::vector<std::string> after_parent_gone(const std::string& folder) {
  return watchdog_command(std::to_string(GetCurrentProcessId()), "1", folder);
}

TEST(Watchdog, RemovesTheFolderOnceItsParentIsGone) {
  ScratchDir dir;
  const std::string folder = left_run_folder(dir);
  EXPECT_EQ(watchdog_main(after_parent_gone(folder)), 0);
  EXPECT_TRUE(testing::list_dir(dir.path()).empty());
}

// Work files the user asked to keep stay, with their folder.
TEST(Watchdog, LeavesAFolderWhoseWorkFilesAreKept) {
  ScratchDir dir;
  const std::string folder = left_run_folder(dir);
  std::vector<std::string> command = after_parent_gone(folder);
  command.push_back("keep");
  EXPECT_EQ(watchdog_main(command), 0);
  EXPECT_TRUE(testing::is_regular_file_at(folder + "\\" + std::string(listing_file_name)));
}

// The sweep's rules: a folder that holds anything but our work files, or
// that a live run still holds, stays.
TEST(Watchdog, LeavesAFolderHeldOrHoldingOtherFiles) {
  ScratchDir dir;
  const std::string foreign = left_run_folder(dir);
  testing::write_bytes(foreign + "\\notes.txt", "mine");
  EXPECT_EQ(watchdog_main(after_parent_gone(foreign)), 1);
  EXPECT_TRUE(testing::is_regular_file_at(foreign + "\\notes.txt"));

  const RunFolder live(dir.path());
  testing::write_bytes(live.path() + "\\" + std::string(listing_file_name), "<mame>");
  EXPECT_EQ(watchdog_main(after_parent_gone(live.path())), 1);
  EXPECT_TRUE(testing::is_regular_file_at(live.path() + "\\" + std::string(listing_file_name)));
}

TEST(Watchdog, RefusesACommandLineItDidNotMake) {
  ScratchDir dir;
  const std::string folder = left_run_folder(dir);
  const std::string name = folder.substr(folder.rfind('\\') + 1);
  testing::make_dir(dir.file("other"));
  const std::string pid = std::to_string(GetCurrentProcessId());
  const std::string argument(watchdog_argument);
  struct Case {
    std::vector<std::string> arguments;
    std::string folder;
  };
  const Case refused[] = {
      {{"mess2rc-cli.exe", argument, pid}, folder},
      {{"mess2rc-cli.exe", argument, "x1", "1"}, folder},
      {{"mess2rc-cli.exe", argument, pid, "-1"}, folder},
      {{"mess2rc-cli.exe", argument, pid, "1 "}, folder},
      {{"mess2rc-cli.exe", argument, pid, "1", folder}, folder},
      {{"mess2rc-cli.exe", argument, pid, "1", "Keep"}, folder},
      {{"mess2rc-cli.exe", argument, pid, "1", "keep", "keep"}, folder},
      {{"mess2rc-cli.exe", argument, pid, "1"}, ""},
      {{"mess2rc-cli.exe", argument, pid, "1"}, dir.file("other")},
      {{"mess2rc-cli.exe", argument, pid, "1"}, name},
      {{"mess2rc-cli.exe", argument, pid, "1"}, dir.file("other") + "\\..\\" + name},
      {{"mess2rc-cli.exe", argument, pid, "1"}, folder + "\\"},
      {{"mess2rc-cli.exe", argument, pid, "1"}, folder + "x"},
  };
  for (const Case& c : refused) {
    SetEnvironmentVariableW(std::wstring(watchdog_folder_variable).c_str(),
                            c.folder.empty() ? nullptr : to_wide(c.folder).c_str());
    EXPECT_EQ(watchdog_main(c.arguments), 2) << c.arguments.back() << " " << c.folder;
  }
  EXPECT_TRUE(testing::is_regular_file_at(folder + "\\" + std::string(listing_file_name)));
}

}  // namespace
}  // namespace mess2rc
