#include "base/folder_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "base/error.h"
#include "base/path.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

// A second holder of one folder's lock, by another name of a file in it,
// waits until the first lets go, and is told of the wait first.
TEST(FolderLock, ASecondHolderWaitsForTheFirst) {
  testing::ScratchDir dir;
  std::optional<FolderLock> first(std::in_place, join_path(dir.path(), "a.dat"), nullptr, nullptr);
  std::promise<void> told;
  std::atomic<bool> taken{false};
  std::thread second([&] {
    const FolderLock lock(
        join_path(dir.path(), "b.dat"), [&] { told.set_value(); }, [] { return false; });
    taken = true;
  });
  told.get_future().wait();
  EXPECT_FALSE(taken);
  first.reset();
  second.join();
  EXPECT_TRUE(taken);
  // Once let go, it is taken at once, without a word.
  bool waited = false;
  const FolderLock again(
      join_path(dir.path(), "c.dat"), [&] { waited = true; }, nullptr);
  EXPECT_FALSE(waited);
}

// The folder a file is in, which the lock and the run's files go by.
TEST(FolderOf, SplitsAsThePlatformDoes) {
  const struct {
    std::string path, folder, last;
  } cases[] = {
      {"o.dat", ".", "o.dat"},
      {"/o.dat", "/", "o.dat"},
      {"a/b/o.dat", "a/b", "o.dat"},
#ifdef _WIN32
      {"C:\\o.dat", "C:\\", "o.dat"},  // the root, not drive C's current folder
      {"C:\\RC\\datas\\o.dat", "C:\\RC\\datas", "o.dat"},
      {"C:\\RC/datas\\o.dat", "C:\\RC/datas", "o.dat"},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
    EXPECT_EQ(last_part_of(c.path), c.last) << c.path;
  }
}

#ifndef _WIN32
// A device is written in place and never replaced: runs into it do not
// take turns.
TEST(FolderLock, ADeviceTakesNoLock) {
  const FolderLock first("/dev/null", nullptr, nullptr);
  bool waited = false;
  const FolderLock second(
      "/dev/null", [&] { waited = true; }, nullptr);
  EXPECT_FALSE(waited);
}
#endif

#ifdef _WIN32
// A wait that the run is asked to end throws, and leaves the lock alone.
TEST(FolderLock, AStopEndsTheWait) {
  testing::ScratchDir dir;
  const FolderLock first(join_path(dir.path(), "a.dat"), nullptr, nullptr);
  std::thread second([&] {
    std::atomic<bool> stop{false};
    try {
      const FolderLock lock(
          join_path(dir.path(), "b.dat"), [&] { stop = true; }, [&] { return stop.load(); });
      ADD_FAILURE() << "taken while held";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("stopped while it waited for the other run"));
    }
  });
  second.join();
}
#endif

}  // namespace
}  // namespace mess2rc
