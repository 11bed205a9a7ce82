// The data file's replacement: links, read-only files, permissions, names
// someone could have planted, and what killed runs left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base/error.h"
#include "base/file_io.h"
#include "base/path.h"
#include "conversion/conversion_pass.h"
#include "conversion/listing_end.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::list_dir;
using testing::read_bytes;
using testing::ScratchDir;
using testing::write_bytes;

// Goes through the whole life of an OutputFile: open, write, then commit(), the step that puts the
// new bytes in the data file's place. An Error from any of the three reaches the caller.
void write_data_file(const std::string& path, const std::string& bytes) {
  OutputFile out(path);
  out.write(bytes);
  out.commit();
}

// Gives the message as text for matching. When nothing is thrown, the words returned make the
// caller's comparison fail with a readable result.
std::string error_of(const std::string& path) {
  try {
    write_data_file(path, "new");
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

// Links need rights a Windows account may lack; the test says so then.
bool make_symlink(const std::string& target, const std::string& link) {
  // The overload with an error code does not throw, so a missing right becomes a false result.
  // Paths are UTF-8 throughout, hence u8path.
  std::error_code error;
  fs::create_symlink(fs::u8path(target), fs::u8path(link), error);
  return !error;
}

// The comparison with the earlier data file follows the new one through a
// reader of its own, on every system: it sees each write as it is made, and
// the file still takes the earlier one's place once the reader is closed.
TEST(OutputFile, AReaderFollowsTheTemporaryFileAsItIsWritten) {
  ScratchDir dir;
  const std::string path = dir.file("out.dat");
  write_bytes(path, "earlier");
  OutputFile out(path);
  std::unique_ptr<InputFile> reader = out.reader();
  ASSERT_NE(reader, nullptr);
  std::string seen(6, '\0');
  out.write("abc");
  // Six bytes are asked for and three exist, so the read comes back short with 3. It also shows
  // that write() passes its bytes on at once and does not hold them until commit().
  EXPECT_EQ(reader->read_full_at(0, seen.data(), 6), 3u);
  out.write("def");
  EXPECT_EQ(reader->read_full_at(0, seen.data(), 6), 6u);
  EXPECT_EQ(seen, "abcdef");
  // Must come before commit(): on Windows an open handle can keep a file from being renamed or
  // replaced.
  reader.reset();
  out.commit();
  EXPECT_EQ(read_bytes(path), "abcdef");
}

TEST(OutputFile, ALinkIsKeptAndItsTargetReplaced) {
  ScratchDir dir;
  // The target gets a folder of its own, so the listing below shows whether anything was left
  // beside it.
  testing::make_dir(dir.file("real"));
  const std::string target = dir.file("real") + std::string(path_separator) + "target.dat";
  write_bytes(target, "earlier");
  if (!make_symlink(target, dir.file("out.dat"))) GTEST_SKIP() << "no symbolic links here";
  write_data_file(dir.file("out.dat"), "new");
  EXPECT_TRUE(fs::is_symlink(fs::u8path(dir.file("out.dat"))));
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_THAT(list_dir(dir.file("real")), ElementsAre("target.dat"));

  // A link that leads nowhere creates nothing.
  ASSERT_TRUE(make_symlink(dir.file("missing.dat"), dir.file("dangling.dat")));
  EXPECT_THAT(error_of(dir.file("dangling.dat")),
              HasSubstr("dangling.dat: it is a symbolic link to a file that does not exist"));
  EXPECT_FALSE(path_exists(dir.file("missing.dat")));
}

TEST(OutputFile, AReadOnlyDataFileIsNotReplaced) {
  ScratchDir dir;
  const std::string path = dir.file("out.dat");
  write_bytes(path, "earlier");
  // On POSIX systems a rename asks for rights on the folder and not on the file, so the system
  // alone would let this file be replaced. The refusal has to come from a look at its permissions.
  fs::permissions(fs::u8path(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_THAT(error_of(path),
              HasSubstr("cannot replace the data file " + path + ": it is read-only"));
  // Windows does not delete a read-only file, so the right is given back before the scratch folder
  // goes.
  fs::permissions(fs::u8path(path), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(read_bytes(path), "earlier");
  EXPECT_THAT(list_dir(dir.path()), ElementsAre("out.dat"));
}

#ifndef _WIN32
// Another user's file that ours may not write, in a folder ours may write,
// is theirs to let us write, which "read-only" would not say. (Root may
// write any file: the test takes another user's place to see it.)
TEST(OutputFile, AnotherUsersDataFileOrFolderIsNamedAsTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to take another user's place";
  // Serves as the child's user and group and as owner of the file in the second case, so that case
  // can fail on the folder alone.
  constexpr uid_t other = 65534;
  // The first case fails on the file and the second on its folder. FOLDER holds the place of a
  // path known just at run time.
  const struct {
    const char* what;
    mode_t folder_mode;
    uid_t file_owner;
    const char* message;
  } cases[] = {
      {"root's file in a folder anyone may write", 0777, 0,
       ": it belongs to another user (root, uid 0), who has not let you write it; ask them to, "
       "or write the data file elsewhere"},
      {"a file of ours in root's folder", 0755, other,
       ": you may not write into its folder FOLDER, which belongs to another user (root, uid "
       "0); ask them to let you, or write the data file elsewhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string folder = dir.file("shared");
    testing::make_dir(folder);
    // Set with chmod, because the umask may have taken bits away when the folder was made.
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
    // The child has to pass through the scratch folder to reach the file; without this it could
    // fail there, with another message.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string path = folder + "/out.dat";
    write_bytes(path, "earlier");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(chown(path.c_str(), c.file_owner, c.file_owner), 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // Giving up root cannot be undone within a process, so a child does it and sends its message
    // back through the pipe.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_ends[0]);
      // The group goes first: once setuid has taken root away, setgid would be refused. Exit codes
      // 3 and 4 tell a failed change of user from a failed write; _exit leaves without running the
      // destructors and the test framework's end in the child.
      if (setgid(other) != 0 || setuid(other) != 0) _exit(3);
      const std::string message = error_of(path);
      _exit(write(pipe_ends[1], message.data(), message.size()) < 0 ? 4 : 0);
    }
    // While the parent holds this end open, the read loop below would not see the end of the data
    // and would hang.
    close(pipe_ends[1]);
    std::string message;
    char buffer[512];
    // Reads to the end before waiting for the child, which could otherwise block on a full pipe
    // while the parent waits for it.
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
      message.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string expected = c.message;
    if (const std::size_t at = expected.find("FOLDER"); at != std::string::npos)
      expected.replace(at, 6, folder);
    EXPECT_THAT(message, HasSubstr(path + expected));
    EXPECT_EQ(read_bytes(path), "earlier");
  }
}

TEST(OutputFile, TheReplacementKeepsTheModeAndANewFileFollowsTheUmask) {
  ScratchDir dir;
  const std::string path = dir.file("out.dat");
  for (const mode_t mode : {0600, 0640, 0664, 0755}) {
    write_bytes(path, "earlier");
    // Sets the exact mode, since that of a newly made file also depends on the umask.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    write_data_file(path, "new");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
  // With no earlier file there is no mode to keep, so the next write must follow the umask: 0666
  // without the bits of 027 is 0640.
  std::remove(path.c_str());
  const mode_t mask = umask(027);
  write_data_file(path, "new");
  // The umask belongs to the whole process, so it is put back before any check can leave the test.
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}
#endif

// Links and hard links planted at every name an attacker could guess (ours
// was once the data file's name with the process number) are never written.
TEST(OutputFile, NamesPlantedBesideTheDataFileAreNotFollowed) {
  ScratchDir dir;
  const std::string victim = dir.file("victim");
  write_bytes(victim, "victim");
  const std::string path = dir.file("out.dat");
  std::vector<std::string> planted;
  for (int pid = 0; pid < 64; ++pid) planted.push_back(path + "." + std::to_string(pid) + ".tmp");
#ifdef _WIN32
  planted.push_back(path + "." + std::to_string(GetCurrentProcessId()) + ".tmp");
#else
  planted.push_back(path + "." + std::to_string(getpid()) + ".tmp");
#endif
  std::error_code error;
  for (std::size_t k = 0; k < planted.size(); ++k) {
    // Even places get symbolic links and odd ones hard links; where symbolic links cannot be made,
    // a hard link takes the place.
    if (k % 2 == 0 && make_symlink(victim, planted[k])) continue;
    fs::create_hard_link(fs::u8path(victim), fs::u8path(planted[k]), error);
    ASSERT_FALSE(error) << planted[k];
  }
  write_data_file(path, "new");
  EXPECT_EQ(read_bytes(path), "new");
  EXPECT_EQ(read_bytes(victim), "victim");
  // A hard link is the same file as the victim, so a write through any of these names would show
  // here, as would a name replaced by the new data.
  for (const std::string& p : planted) EXPECT_EQ(read_bytes(p), "victim") << p;
}

// What killed runs left is removed; what is in use, or not ours, stays.
TEST(OutputFile, RemovesLeftoversOfKilledRunsOnly) {
  ScratchDir dir;
  const std::string path = dir.file("out.dat");
  const std::string victim = dir.file("victim");
  write_bytes(victim, "victim");
  // The name comes out as out.dat.mess2rc-abc123abc123.tmp, the one entry here that must be
  // removed. The others differ from it in one respect each: capitals in the last part, another
  // data file, no such part at all, a folder, or a link.
  const std::string left = temporary_data_file_name("out.dat", "abc123abc123");
  write_bytes(dir.file(left), "left by a killed run");
  write_bytes(dir.file(temporary_data_file_name("out.dat", "ABC")), "not our naming");
  write_bytes(dir.file(temporary_data_file_name("other.dat", "abc")), "another data file's");
  write_bytes(dir.file("out.dat.tmp"), "not our naming");
  testing::make_dir(dir.file(temporary_data_file_name("out.dat", "folder")));
  std::error_code error;
  fs::create_hard_link(fs::u8path(victim),
                       fs::u8path(dir.file(temporary_data_file_name("out.dat", "hard"))), error);
  ASSERT_FALSE(error);
  const bool symlinked =
      make_symlink(victim, dir.file(temporary_data_file_name("out.dat", "symlink")));

  // Stays open to the end of the test, so its temporary file is in use while the second run clears
  // up.
  OutputFile running(dir.file("out.dat"));  // a run still writing
  running.write("in use");
  const std::string in_use = running.temporary_path();
  // Shows that the name does fit the pattern, so the file is spared for being in use and not for
  // its name. The 1 skips the separator after the folder.
  EXPECT_TRUE(is_temporary_data_file_name(in_use.substr(dir.path().size() + 1), "out.dat"))
      << in_use;

  write_data_file(path, "new");
  EXPECT_FALSE(path_exists(dir.file(left)));
  EXPECT_TRUE(path_exists(in_use));
  std::vector<std::string> expected = {
      "out.dat",
      "out.dat.mess2rc-ABC.tmp",
      "out.dat.mess2rc-folder.tmp",
      "out.dat.mess2rc-hard.tmp",
      "out.dat.tmp",
      "other.dat.mess2rc-abc.tmp",
      in_use.substr(dir.path().size() + 1),
      "victim",
  };
  if (symlinked) expected.push_back("out.dat.mess2rc-symlink.tmp");
  // The running file's name is not known beforehand, so its place in the order cannot be written
  // down above.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list_dir(dir.path()), expected);
  EXPECT_EQ(read_bytes(victim), "victim");
}

#ifdef _WIN32
// Paths beyond the ANSI code page and past 260 characters, through the pass.
TEST(OutputFile, PathsOfAnyTextAndLength) {
  ScratchDir dir;
  std::string folder = dir.path();
  for (const char* part :
       {"\xD0\x96\xD0\xBE\xD1\x80\xD0\xB0", "\xE6\xBC\xA2\xE5\xAD\x97", "\xF0\x9F\x8E\xAE",
        "long-folder-name-long-folder-name-long-folder-name"}) {
    // The long name is nested five times, which adds 5 * 51 = 255 bytes with the separators. Each
    // level is made in turn, as CreateDirectoryW makes just the last folder of a path.
    for (int k = 0; k < (part[0] == 'l' ? 5 : 1); ++k) {
      folder += "\\" + std::string(part);
      ASSERT_TRUE(CreateDirectoryW(win_path(folder).c_str(), nullptr)) << folder;
    }
  }
  // This counts UTF-8 bytes, while Windows counts UTF-16 units. The three short names take 18
  // bytes but 8 units, so 300 still leaves the path beyond 260.
  ASSERT_GT(folder.size(), 300u);
  const std::string listing = folder + "\\GameList \xF0\x9F\x8E\xAE.xml";
  // Written through OutputFile too, so making a new file at such a path is tried as well as
  // replacing one further down.
  write_data_file(
      listing,
      "<mame>\r\n<machine name=\"a\">\r\n<rom name=\"r\" size=\"1\" crc=\"2\"/>\r\n</mame>\r\n");
  testing::RecordingView view;
  ConversionOptions options;
  options.listing = listing;
  options.output = folder + "\\\xD0\x96.dat";
  write_data_file(options.output, "earlier");
  const ConversionResult result = convert_listing(view, options);
  EXPECT_EQ(result.rows_written, 1);
  EXPECT_TRUE(is_regular_file(options.output));
  // "earlier" has 7 bytes, so a larger file shows that the new data took its place.
  EXPECT_GT(file_size(options.output), 7u);
}
#endif

}  // namespace
}  // namespace mess2rc
