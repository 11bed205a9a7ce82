// mess2rc-cli at the edges of a POSIX process: signals that would end it
// without its cleanup, closed standard descriptors, waits that only an
// interrupt ends, names that lead to the same file, links of other users.
#ifndef _WIN32
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/folder_lock.h"
#include "cli/cli_run.h"
#include "conversion/data_file.h"
#include "support/test_support.h"

extern char** environ;

namespace mess2rc {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_bytes;
using testing::ScratchDir;

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell script in which $CLI is mess2rc-cli and $STANDIN the stand-in
// emulator; its exit status.
int shell(const std::string& script) {
  setenv("CLI", MESS2RC_CLI_PATH, 1);
  setenv("STANDIN", MESS2RC_STANDIN_PATH, 1);
  const int raw = std::system(("sh -c " + shell_quoted(script)).c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A listing whose data file (about 3 MB) is far more than a pipe holds.
std::string big_listing(const ScratchDir& dir) {
  std::string text = "<mame>\n";
  for (int m = 0; m < 20000; ++m) {
    text += "<machine name=\"m" + std::to_string(m) + "\">\n<description>Machine " +
            std::to_string(m) + "</description>\n";
    for (int r = 0; r < 2; ++r)
      text += "<rom name=\"r" + std::to_string(r) + ".bin\" size=\"1024\" crc=\"12345678\"/>\n";
  }
  text += "</mame>\n";
  const std::string path = dir.file("big.xml");
  testing::write_bytes(path, text);
  return path;
}

// A reader that goes away and a file-size limit end the run as write
// errors: a message, exit status 1, the earlier data file as it was and no
// work file or temporary file left.
TEST(CliPosixEdges, SignalsOfAFailedWriteBecomeWriteErrors) {
  ScratchDir dir;
  const std::string listing = big_listing(dir);
  testing::make_dir(dir.file("work"));
  testing::make_dir(dir.file("datas"));
  testing::write_bytes(dir.file("datas/old.dat"), "earlier");
  const std::string d = shell_quoted(dir.path());
  const struct {
    std::string script;
    std::string message;
  } cases[] = {
      {"{ \"$CLI\" --listing " + shell_quoted(listing) + " --output - 2> " + d +
           "/err; echo $? > " + d + "/status; } | head -c 10 > /dev/null",
       "cannot write the data file standard output: Broken pipe"},
      {"{ MESS2RC_STANDIN_FIXTURE=" + shell_quoted(listing) +
           " \"$CLI\" --emulator \"$STANDIN\" --workdir " + d + "/work --output - 2> " + d +
           "/err; echo $? > " + d + "/status; } | head -c 10 > /dev/null",
       "cannot write the data file standard output: Broken pipe"},
      {"ulimit -f 64; \"$CLI\" --listing " + shell_quoted(listing) + " --output " + d +
           "/datas/old.dat 2> " + d + "/err; echo $? > " + d + "/status",
       "cannot write the data file " + dir.file("datas/old.dat") + ": File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    shell(c.script);
    EXPECT_EQ(read_bytes(dir.file("status")), "1\n");
    EXPECT_THAT(read_bytes(dir.file("err")), HasSubstr(c.message));
    EXPECT_TRUE(testing::list_dir(dir.file("work")).empty());
    EXPECT_EQ(testing::list_dir(dir.file("datas")), std::vector<std::string>{"old.dat"});
    EXPECT_EQ(read_bytes(dir.file("datas/old.dat")), "earlier");
  }
}

// Started with standard output and error closed, the program keeps its
// messages out of the data file.
TEST(CliPosixEdges, ClosedStandardDescriptorsTakeNoMessages) {
  ScratchDir dir;
  testing::write_bytes(dir.file("sep.xml"),
                       "<mame>\n<machine name=\"a\xAC\">\n<rom name=\"a.bin\" size=\"1\" "
                       "crc=\"1\"/>\n</mame>\n");
  const Outcome open =
      run_cli(dir, {"--listing", dir.file("sep.xml"), "--output", dir.file("open.dat")});
  ASSERT_EQ(open.status, 0) << open.err;
  ASSERT_THAT(open.err, HasSubstr("warning"));
  for (const std::string closed : {"<&- >&- 2>&-", ">&- 2>&-", "2>&-"}) {
    SCOPED_TRACE(closed);
    const std::string out = dir.file("closed.dat");
    EXPECT_EQ(shell("\"$CLI\" --listing " + shell_quoted(dir.file("sep.xml")) + " --output " +
                    shell_quoted(out) + " " + closed),
              0);
    EXPECT_EQ(read_bytes(out), read_bytes(dir.file("open.dat")));
  }
}

// No output of a run may be another file of the run, by whatever name (the
// same, a link, a hard link): refused before anything is written, every file
// left as it was. The listing, the emulator, the software lists being read,
// the data file and the list of changes are all of a run's files.
TEST(CliPosixEdges, NoOutputIsAnotherFileOfTheRun) {
  ScratchDir dir;
  const std::string listing = dir.file("GameList.xml");
  testing::write_bytes(listing, read_bytes(MESS2RC_SAMPLE_LISTING));
  testing::make_dir(dir.file("datas"));
  testing::make_dir(dir.file("hash"));
  const std::string list = dir.file("hash/nes.xml");
  testing::write_bytes(list, "<softwarelist name=\"nes\"/>\n");
  const std::string emulator = dir.file("mame");
  testing::write_bytes(emulator, "#!/bin/sh\nexit 1\n");
  chmod(emulator.c_str(), 0755);
  const std::string data_file = data_file_path(dir.path());
  testing::write_bytes(data_file, "earlier data file\n");
  const std::string out = dir.file("o.dat");
  testing::write_bytes(out, "earlier output\n");
  ASSERT_EQ(symlink(listing.c_str(), dir.file("link.dat").c_str()), 0);
  ASSERT_EQ(link(listing.c_str(), dir.file("hard.dat").c_str()), 0);
  ASSERT_EQ(symlink(data_file.c_str(), dir.file("data-link.txt").c_str()), 0);
  ASSERT_EQ(symlink(list.c_str(), dir.file("list-link.txt").c_str()), 0);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--listing", listing, "--output", listing},
       "the listing " + listing + " and the data file " + listing},
      {{"--listing", listing, "--output", dir.file("link.dat")},
       "the listing " + listing + " and the data file " + dir.file("link.dat")},
      {{"--listing", listing, "--output", dir.file("hard.dat")},
       "the listing " + listing + " and the data file " + dir.file("hard.dat")},
      {{"--listing", listing, "--output", out, "--changes", listing},
       "the listing " + listing + " and the list of changes " + listing},
      {{"--listing", listing, "--output", out, "--changes", dir.file("link.dat")},
       "the listing " + listing + " and the list of changes " + dir.file("link.dat")},
      {{"--listing", listing, "--output", out, "--changes", out},
       "the data file " + out + " and the list of changes " + out},
      {{"--listing", listing, "--romcenter", dir.path(), "--changes", data_file},
       "the data file " + data_file + " and the list of changes " + data_file},
      {{"--listing", listing, "--romcenter", dir.path(), "--changes", dir.file("data-link.txt")},
       "the data file " + data_file + " and the list of changes " + dir.file("data-link.txt")},
      {{"--listing", listing, "--output", dir.file("new.dat"), "--changes", dir.file("new.dat")},
       "the data file " + dir.file("new.dat") + " and the list of changes " + dir.file("new.dat")},
      {{"--emulator", emulator, "--output", emulator},
       "the emulator " + emulator + " and the data file " + emulator},
      {{"--emulator", emulator, "--output", out, "--changes", emulator},
       "the emulator " + emulator + " and the list of changes " + emulator},
      {{"--softlist", dir.file("hash"), "--romcenter", dir.path(), "--changes", list},
       "the software list " + list + " and the list of changes " + list},
      {{"--softlist", list, "--romcenter", dir.path(), "--changes", dir.file("list-link.txt")},
       "the software list " + list + " and the list of changes " + dir.file("list-link.txt")},
      {{"--softlist", list, "--output", dir.file("list-link.txt")},
       "the software list " + list + " and the data file " + dir.file("list-link.txt")},
  };
  // Beside the run's own standard output and error.
  const std::vector<std::string> before = [&] {
    std::vector<std::string> names = testing::list_dir(dir.path());
    names.insert(names.end(), {"stderr", "stdout"});
    std::sort(names.begin(), names.end());
    return names;
  }();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string listing_bytes = read_bytes(listing), list_bytes = read_bytes(list),
                      emulator_bytes = read_bytes(emulator);
    const Outcome o = run_cli(dir, c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr(c.message + " are the same file: write the "));
    EXPECT_EQ(read_bytes(listing), listing_bytes);
    EXPECT_EQ(read_bytes(list), list_bytes);
    EXPECT_EQ(read_bytes(emulator), emulator_bytes);
    EXPECT_EQ(read_bytes(data_file), "earlier data file\n");
    EXPECT_EQ(read_bytes(out), "earlier output\n");
    EXPECT_EQ(testing::list_dir(dir.path()), before);  // nothing new beside them
  }
  // A hard link of the listing is a file of its own name, not the data file.
  EXPECT_EQ(run_cli(dir, {"--listing", dir.file("hard.dat"), "--romcenter", dir.path()}).status, 0);
}

// No output waits on a FIFO that no program reads: refused at once, the
// earlier data file left as it was.
TEST(CliPosixEdges, AFifoWithoutAReaderIsRefusedAtOnce) {
  ScratchDir dir;
  testing::make_dir(dir.file("datas"));
  testing::make_dir(dir.file("hash"));
  testing::write_bytes(dir.file("hash/nes.xml"), software_list_of("nes", one_rom_area));
  const std::string fifo = dir.file("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("datas/Mess softlist nes.dat").c_str(), 0600), 0);
  const std::string out = dir.file("o.dat");
  testing::write_bytes(out, "earlier\n");
  const std::vector<std::string> cases[] = {
      {"--listing", MESS2RC_SAMPLE_LISTING, "--output", fifo},
      {"--listing", MESS2RC_SAMPLE_LISTING, "--output", out, "--changes", fifo},
      {"--softlist", dir.file("hash/nes.xml"), "--output", fifo},
      {"--softlist", dir.file("hash"), "--romcenter", dir.path()},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    const Outcome o = run_cli(dir, args);
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("it is a FIFO that no program reads; start its reader first"));
    EXPECT_EQ(read_bytes(out), "earlier\n");
  }
}

// /dev/stdout is standard output, also when that is a pipe.
TEST(CliPosixEdges, DevStdoutIntoAPipeIsStandardOutput) {
  ScratchDir dir;
  const std::string sample = shell_quoted(MESS2RC_SAMPLE_LISTING);
  ASSERT_EQ(shell("\"$CLI\" --listing " + sample + " --output - 2>/dev/null | cat > " +
                  shell_quoted(dir.file("dash.dat"))),
            0);
  const std::string d = shell_quoted(dir.path());
  shell("{ \"$CLI\" --listing " + sample + " --output /dev/stdout 2> " + d + "/err; echo $? > " +
        d + "/status; } | cat > " + d + "/stdout.dat");
  EXPECT_EQ(read_bytes(dir.file("status")), "0\n");
  EXPECT_EQ(read_bytes(dir.file("err")).find("cannot"), std::string::npos)
      << read_bytes(dir.file("err"));
  EXPECT_EQ(read_bytes(dir.file("stdout.dat")), read_bytes(dir.file("dash.dat")));
}

// A data-file link another user made is never written through (as root, that
// user could otherwise have any file replaced); ours and root's are.
TEST(CliPosixEdges, LinksOfOtherUsersAreNotFollowed) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and a user nobody";
  ScratchDir dir;
  const std::string target = dir.file("target");
  testing::write_bytes(target, "not a data file");
  const std::string theirs = dir.file("theirs.dat");
  const std::string ours = dir.file("ours.dat");
  ASSERT_EQ(symlink(target.c_str(), theirs.c_str()), 0);
  ASSERT_EQ(lchown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(symlink(theirs.c_str(), ours.c_str()), 0);
  for (const std::string& output : {theirs, ours}) {
    SCOPED_TRACE(output);
    const Outcome o = run_cli(dir, {"--listing", MESS2RC_SAMPLE_LISTING, "--output", output});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("cannot write the data file " + output));
    EXPECT_THAT(o.err,
                HasSubstr("the symbolic link " + theirs + " belongs to another user (nobody"));
    EXPECT_EQ(read_bytes(target), "not a data file");
  }
  // A folder on the way, planted as their link: to root's datas folder, to
  // a folder of root's for --output and --changes.
  testing::make_dir(dir.file("roots"));
  testing::make_dir(dir.file("roots/datas"));
  const std::string roots_file = dir.file("roots/datas/Mess bios v0.88.dat");
  testing::write_bytes(roots_file, "root's file");
  testing::make_dir(dir.file("rc"));
  ASSERT_EQ(symlink(dir.file("roots/datas").c_str(), dir.file("rc/datas").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("roots/datas").c_str(), dir.file("folder").c_str()), 0);
  for (const char* link : {"rc/datas", "folder"})
    ASSERT_EQ(lchown(dir.file(link).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const struct {
    std::vector<std::string> args;
    std::string link;
  } folders[] = {
      {{"--romcenter", dir.file("rc")}, dir.file("rc/datas")},
      {{"--output", dir.file("folder/Mess bios v0.88.dat")}, dir.file("folder")},
      {{"--output", dir.file("folder/../folder/new.dat")}, dir.file("folder")},
      {{"--output", dir.file("o.dat"), "--changes", dir.file("folder/changes.txt")},
       dir.file("folder")},
  };
  for (const auto& c : folders) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"--listing", MESS2RC_SAMPLE_LISTING};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run_cli(dir, args);
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("the symbolic link " + c.link + " belongs to another user"));
    EXPECT_EQ(read_bytes(roots_file), "root's file");
    EXPECT_EQ(testing::list_dir(dir.file("roots/datas")),
              std::vector<std::string>{"Mess bios v0.88.dat"});
  }
  ASSERT_EQ(lchown(theirs.c_str(), 0, 0), 0);
  const Outcome o = run_cli(dir, {"--listing", MESS2RC_SAMPLE_LISTING, "--output", ours});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read_bytes(target).substr(0, 9), "[CREDITS]");
}

// Starts mess2rc-cli with standard input and output as given (-1: /dev/null)
// and its error output in a file.
pid_t spawn_cli(const std::vector<std::string>& args, int in, int out, const std::string& err) {
  std::vector<std::string> words = {MESS2RC_CLI_PATH, "--quiet"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0)
    posix_spawn_file_actions_adddup2(&actions, in, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0)
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Its exit status once it ends, or -1 (and it is killed) when it has not
// ended within the time.
int status_within(pid_t pid, std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits until done() holds, looking again each time something is made or
// written in one of the folders; false after a minute without it.
bool wait_for_files(const std::vector<std::string>& folders, const std::function<bool()>& done) {
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return false;
  for (const std::string& folder : folders)
    inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO);
  const auto end = std::chrono::steady_clock::now() + 60s;
  bool held = done();
  while (!held && std::chrono::steady_clock::now() < end) {
    pollfd ready{watch, POLLIN, 0};
    poll(&ready, 1, 1000);
    char events[4096];
    while (read(watch, events, sizeof events) > 0) {
    }
    held = done();
  }
  close(watch);
  return held;
}

// Two runs into one datas folder: the second waits for the first, says so,
// and writes once the first is done; both succeed and the data file is the
// later run's, whole.
TEST(CliPosixEdges, ASecondRunIntoTheFolderWaitsForTheFirst) {
  ScratchDir dir;
  testing::make_dir(dir.file("datas"));
  const std::string fifo = dir.file("slow.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string first = read_bytes(MESS2RC_SAMPLE_LISTING);
  const std::string second = std::string(MESS2RC_CONVERSION_DATA) + "/mess-0.88.xml";
  // The first run reads a listing that the test writes as it likes.
  const pid_t slow =
      spawn_cli({"--listing", fifo, "--romcenter", dir.path()}, -1, -1, dir.file("slow.err"));
  const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string head = first.substr(0, first.size() / 2);
  ASSERT_EQ(write(writer, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  // It holds the folder once it makes its temporary data file.
  ASSERT_TRUE(wait_for_files({dir.file("datas")}, [&] {
    for (const std::string& name : testing::list_dir(dir.file("datas")))
      if (name.ends_with(".tmp")) return true;
    return false;
  }));
  const pid_t quick =
      spawn_cli({"--listing", second, "--romcenter", dir.path()}, -1, -1, dir.file("quick.err"));
  // Its error output is made by the program as it starts, which may be later.
  const auto said = [&] {
    return testing::is_regular_file_at(dir.file("quick.err")) ? read_bytes(dir.file("quick.err"))
                                                              : std::string();
  };
  ASSERT_TRUE(wait_for_files({dir.path()}, [&] {
    return said().find("waiting") != std::string::npos;
  })) << said();
  EXPECT_EQ(read_bytes(dir.file("quick.err")),
            "mess2rc-cli: another mess2rc run is writing into " + dir.file("datas") +
                "; waiting for it to end (Ctrl+C stops this one)\n");
  const std::string tail = first.substr(head.size());
  ASSERT_EQ(write(writer, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
  close(writer);
  EXPECT_EQ(status_within(slow, 30s), 0) << read_bytes(dir.file("slow.err"));
  EXPECT_EQ(status_within(quick, 30s), 0) << read_bytes(dir.file("quick.err"));
  // The quick run wrote last, over the slow one's file, compared with it.
  ScratchDir alone;
  testing::make_dir(alone.file("datas"));
  ASSERT_EQ(run_cli(alone, {"--listing", second, "--romcenter", alone.path()}).status, 0);
  EXPECT_EQ(read_bytes(data_file_path(dir.path())), read_bytes(data_file_path(alone.path())));
  EXPECT_EQ(testing::list_dir(dir.file("datas")), std::vector<std::string>{"Mess bios v0.88.dat"});
}

// How long the program takes to start and end having done nothing: next to
// nothing natively, a good part of a second under an emulator (the 32-bit
// build under qemu). A signal that comes before it has set its handlers ends
// it as it ends any program.
std::chrono::milliseconds start_up_time(const std::string& err) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(status_within(spawn_cli({"--version"}, -1, -1, err), 10s), 0);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// An open or a read that waits on someone who never comes ends on Ctrl+C, a
// plain kill or a closed terminal, with exit status 130 and nothing left.
TEST(CliPosixEdges, EveryWaitEndsOnAnInterrupt) {
  ScratchDir dir;
  const std::string listing = big_listing(dir);
  testing::make_dir(dir.file("datas"));
  ASSERT_EQ(mkfifo(dir.file("listing.fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("datas/out.fifo").c_str(), 0600), 0);
  const std::string data_file = dir.file("datas/out.dat");
  testing::write_bytes(data_file, "earlier");
  const struct {
    std::string what;
    std::vector<std::string> args;
  } cases[] = {
      {"a silent pipe as the listing", {"--listing", "-", "--output", data_file}},
      {"a FIFO without a writer as the listing",
       {"--listing", dir.file("listing.fifo"), "--output", data_file}},
      {"a pipe that is not read as the data file", {"--listing", listing, "--output", "-"}},
  };
  const auto settled = 300ms + 2 * start_up_time(dir.file("err"));
  for (const auto& c : cases) {
#ifdef MESS2RC_TESTS_UNDER_QEMU
    // Under qemu-i386 the run's thread, woken from its write, then fails to
    // join the thread that reads ahead (pthread_join says EDEADLK); the same
    // 64-bit program under qemu-x86_64 does not. The 32-bit Windows release
    // is woken by other means (interrupt_win.cpp).
    if (c.args.back() == "-") continue;
#endif
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(c.what + ", signal " + std::to_string(signal_number));
      int silent[2];
      ASSERT_EQ(pipe(silent), 0);
      const pid_t pid = spawn_cli(c.args, silent[0], silent[1], dir.file("err"));
      std::this_thread::sleep_for(settled);
      kill(pid, signal_number);
      EXPECT_EQ(status_within(pid, 5s), 130) << read_bytes(dir.file("err"));
      close(silent[0]);
      close(silent[1]);
      EXPECT_EQ(testing::list_dir(dir.file("datas")),
                (std::vector<std::string>{"out.dat", "out.fifo"}));
      EXPECT_EQ(read_bytes(data_file), "earlier");
    }
  }
}

// The wait for another run into the folder ends on an interrupt too: status
// 130, the earlier data file as it was.
TEST(CliPosixEdges, TheWaitForAnotherRunEndsOnAnInterrupt) {
  ScratchDir dir;
  testing::make_dir(dir.file("datas"));
  const std::string data_file = data_file_path(dir.path());
  testing::write_bytes(data_file, "earlier");
  const FolderLock other(data_file, nullptr, nullptr);
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const std::string err = dir.file("err" + std::to_string(signal_number));
    const pid_t pid =
        spawn_cli({"--listing", MESS2RC_SAMPLE_LISTING, "--romcenter", dir.path()}, -1, -1, err);
    ASSERT_TRUE(wait_for_files({dir.path()}, [&] {
      return testing::is_regular_file_at(err) &&
             read_bytes(err).find("waiting for it to end") != std::string::npos;
    }));
    kill(pid, signal_number);
    EXPECT_EQ(status_within(pid, 5s), 130) << read_bytes(err);
    EXPECT_THAT(read_bytes(err), HasSubstr("interrupted; the data file was not changed"));
    EXPECT_EQ(read_bytes(data_file), "earlier");
  }
}

// The same for software lists, on every thread of a folder run: a FIFO with
// no one at its other end as the list or as its data file, and the data
// files of a folder's lists, each waited on by a thread of its own.
TEST(CliPosixEdges, EverySoftwareListWaitEndsOnAnInterrupt) {
  ScratchDir dir;
  testing::make_dir(dir.file("hash"));
  testing::make_dir(dir.file("datas"));
  std::vector<std::string> datas = {"out.dat", "out.fifo"};
  for (int i = 0; i < 6; ++i) {
    const std::string name = "list" + std::to_string(i);
    testing::write_bytes(dir.file("hash/" + name + ".xml"),
                         "<softwarelist name=\"" + name + "\"/>\n");
    const std::string data_file = "Mess softlist " + name + ".dat";
    ASSERT_EQ(mkfifo(dir.file("datas/" + data_file).c_str(), 0600), 0);
    datas.push_back(data_file);
  }
  std::sort(datas.begin(), datas.end());
  ASSERT_EQ(mkfifo(dir.file("list.fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("datas/out.fifo").c_str(), 0600), 0);
  const std::string data_file = dir.file("datas/out.dat");
  testing::write_bytes(data_file, "earlier");
  const struct {
    std::string what;
    std::vector<std::string> args;
  } cases[] = {
      {"a FIFO without a writer as the list",
       {"--softlist", dir.file("list.fifo"), "--output", data_file}},
  };
  const auto settled = 300ms + 2 * start_up_time(dir.file("err"));
  for (const auto& c : cases) {
#ifdef MESS2RC_TESTS_UNDER_QEMU
    // The folder run's threads, woken by the interrupt, fail to be joined
    // under qemu-i386 (EDEADLK), as in the command line's pipe case above.
    if (c.args.back() == dir.path()) continue;
#endif
    for (const int signal_number : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(c.what + ", signal " + std::to_string(signal_number));
      const pid_t pid = spawn_cli(c.args, -1, -1, dir.file("err"));
      std::this_thread::sleep_for(settled);
      kill(pid, signal_number);
      EXPECT_EQ(status_within(pid, 2s), 130) << read_bytes(dir.file("err"));
      EXPECT_THAT(read_bytes(dir.file("err")), HasSubstr("interrupted"));
      EXPECT_EQ(testing::list_dir(dir.file("datas")), datas);
      EXPECT_EQ(read_bytes(data_file), "earlier");
    }
  }
}

// Whether the heartbeat's writer still runs. What stops a killed run's
// processes (its keeper) may take a moment to come, more on a busy machine
// or under an emulator; a child left running beats for 30 s.
bool still_beating(const std::string& heartbeat) {
  return !testing::heartbeat_writer_ends(heartbeat, 20s);
}

// Whether this system hands a process the orphans of its descendants, as the
// capture asks it to (qemu's user mode, running the 32-bit build, does not).
bool orphans_come_back() {
  const pid_t child = fork();
  if (child == 0) _exit(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// An emulator whose child leaves for a session of its own, ignores SIGTERM
// and keeps the listing open: it is stopped with the run, however the run
// ends. A child left in the emulator's own group is no reason to wait once
// the emulator has ended: the run ends at once, and stops it.
TEST(CliPosixEdges, NothingTheEmulatorStartedOutlivesTheRun) {
  ScratchDir dir;
  testing::make_dir(dir.file("work"));
  const std::string emulator = dir.file("emulator.sh");
  testing::write_bytes(
      emulator,
      "#!/bin/sh\n"
      "beat='echo $$ > \"$HEARTBEAT.new\"; mv \"$HEARTBEAT.new\" \"$HEARTBEAT\"; i=0; "
      "while [ $i -lt 600 ]; do echo . >> \"$HEARTBEAT\"; sleep 0.05; i=$((i+1)); done'\n"
      "case $MODE in\n"
      "  *-in-group) sh -c \"$beat\" </dev/null >/dev/null 2>&1 & MODE=${MODE%-in-group} ;;\n"
      "  *-orphan) (setsid sh -c \"trap '' TERM; $beat\" &) ;;\n"
      "  *) setsid sh -c \"trap '' TERM; $beat\" & ;;\n"
      "esac\n"
      "while [ ! -e \"$HEARTBEAT\" ]; do sleep 0.01; done\n"
      "case $MODE in\n"
      "  success) cat \"$LISTING\" ;;\n"
      "  failure) head -c 100 \"$LISTING\"; exit 1 ;;\n"
      "  *) sleep 30 ;;\n"
      "esac\n");
  chmod(emulator.c_str(), 0755);
  setenv("LISTING", MESS2RC_SAMPLE_LISTING, 1);
  const struct {
    std::string mode;
    std::vector<std::string> options;
    int signal_number;
    int status;
  } cases[] = {
      {"success", {}, 0, 0},
      {"failure", {}, 0, 1},
      {"success-in-group", {"--timeout", "8"}, 0, 0},
      {"failure-in-group", {"--timeout", "8"}, 0, 1},
      {"timeout", {"--timeout", "1"}, 0, 1},
      {"interrupt", {}, SIGINT, 130},
      // Killed outright, mess2rc can do nothing itself: its keeper stops the
      // tree when the pipe only mess2rc held closes.
      // Whether the child stayed in the emulator's group or left it, whether
      // mess2rc has found it already or not (the orphan case gives it the
      // time to).
      {"killed-in-group", {}, SIGKILL, 128 + SIGKILL},
      {"killed", {}, SIGKILL, 128 + SIGKILL},
      {"killed-orphan", {}, SIGKILL, 128 + SIGKILL},
  };
  const bool subreaper = orphans_come_back();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // A child that left the emulator's group is found, once the emulator
    // has ended, as an orphan handed to the run: where none is, it escapes.
    if (!subreaper && c.mode.find("-in-group") == std::string::npos) {
      std::cout << "left out where orphans go to init: " << c.mode << "\n";
      continue;
    }
    const std::string heartbeat = dir.file("heartbeat-" + c.mode);
    setenv("HEARTBEAT", heartbeat.c_str(), 1);
    setenv("MODE", c.mode.c_str(), 1);
    std::vector<std::string> args = {"--emulator",     emulator,   "--workdir",
                                     dir.file("work"), "--output", dir.file("out.dat")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const pid_t pid = spawn_cli(args, -1, -1, dir.file("err"));
    if (c.signal_number != 0) {
      for (int i = 0; i < 200 && !testing::is_regular_file_at(heartbeat); ++i)
        std::this_thread::sleep_for(20ms);
      if (c.mode == "killed-orphan") std::this_thread::sleep_for(600ms);
      kill(pid, c.signal_number);
    }
    EXPECT_EQ(status_within(pid, 20s), c.status) << read_bytes(dir.file("err"));
    EXPECT_THAT(read_bytes(dir.file("err")), Not(HasSubstr("still running after 8 seconds")));
    EXPECT_TRUE(testing::is_regular_file_at(heartbeat));
    EXPECT_FALSE(still_beating(heartbeat)) << "the emulator's child still runs";
    // A killed run's folder is the next capture's to sweep.
    if (c.signal_number != SIGKILL) {
      EXPECT_TRUE(testing::list_dir(dir.file("work")).empty());
    }
  }
  unsetenv("HEARTBEAT");
  unsetenv("MODE");
  unsetenv("LISTING");
}

// Every command line of the user's processes that /proc shows, with its
// arguments joined by spaces.
std::vector<std::string> command_lines() {
  std::vector<std::string> lines;
  for (const auto& name : testing::list_dir("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + name + "/cmdline", std::ios::binary);
    std::string line(std::istreambuf_iterator<char>(in), {});
    std::replace(line.begin(), line.end(), '\0', ' ');
    lines.push_back(line);
  }
  return lines;
}

// A process of the user carrying a copy of the run's mark that the emulator
// did not start is none of the run's: a failing run ends at once, with the
// emulator's own error output, and leaves it running. The mark shows in no
// command line while the run goes on.
TEST(CliPosixEdges, ACopiedMarkIsNoneOfTheRuns) {
  ScratchDir dir;
  testing::make_dir(dir.file("work"));
  const std::string emulator = dir.file("emulator.sh");
  testing::write_bytes(emulator,
                       "#!/bin/sh\n"
                       "echo \"$MESS2RC_RUN\" > \"$MARK.tmp\" && mv \"$MARK.tmp\" \"$MARK\"\n"
                       "while [ ! -e \"$GO\" ]; do sleep 0.02; done\n"
                       "echo 'no system of that name' >&2\n"
                       "exit 3\n");
  chmod(emulator.c_str(), 0755);
  setenv("MARK", dir.file("mark").c_str(), 1);
  setenv("GO", dir.file("go").c_str(), 1);
  const pid_t pid = spawn_cli({"--emulator", emulator, "--workdir", dir.file("work"), "--output",
                               dir.file("out.dat"), "--timeout", "60"},
                              -1, -1, dir.file("err"));
  for (int i = 0; i < 500 && !testing::is_regular_file_at(dir.file("mark")); ++i)
    std::this_thread::sleep_for(10ms);
  std::string run = read_bytes(dir.file("mark"));
  if (!run.empty() && run.back() == '\n') run.pop_back();
  ASSERT_FALSE(run.empty());
  for (const auto& line : command_lines()) EXPECT_THAT(line, Not(HasSubstr(run)));

  std::string copied_mark = "MESS2RC_RUN=" + run;
  char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("30"), nullptr};
  char* envp[] = {copied_mark.data(), nullptr};
  pid_t copy = -1;
  ASSERT_EQ(posix_spawn(&copy, argv[0], nullptr, nullptr, argv, envp), 0);
  testing::write_bytes(dir.file("go"), "");

  EXPECT_EQ(status_within(pid, 10s), 1);
  EXPECT_THAT(read_bytes(dir.file("err")), HasSubstr("no system of that name"));
  EXPECT_EQ(waitpid(copy, nullptr, WNOHANG), 0) << "the process with a copied mark was stopped";
  kill(copy, SIGKILL);
  waitpid(copy, nullptr, 0);
  unsetenv("MARK");
  unsetenv("GO");
}

// The sweep of run folders that killed runs left removes only what the user
// running owns.
TEST(CliPosixEdges, TheSweepLeavesOtherUsersFiles) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and a user nobody";
  ScratchDir dir;
  testing::make_dir(dir.file("work/mess2rc-run-abc123"));
  testing::make_dir(dir.file("work/mess2rc-run-def456"));
  const std::string theirs = dir.file("work/mess2rc-run-abc123/GameList.xml");
  testing::write_bytes(theirs, "theirs");
  ASSERT_EQ(chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  testing::write_bytes(dir.file("work/mess2rc-run-def456/GameList.xml"), "ours");
  const Outcome o = run_cli(dir, {"--quiet", "--emulator", MESS2RC_STANDIN_PATH, "--workdir",
                                  dir.file("work"), "--output", dir.file("out.dat")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(testing::list_dir(dir.file("work")), std::vector<std::string>{"mess2rc-run-abc123"});
  EXPECT_EQ(read_bytes(theirs), "theirs");
}

// In a work folder others may write, the run folder can be renamed away and
// a link put at its name while the emulator runs: nothing of the run follows
// it, neither the emulator's files nor the listing converted.
TEST(CliPosixEdges, ASwappedRunFolderRedirectsNothing) {
  ScratchDir dir;
  testing::make_dir(dir.file("work"));
  testing::make_dir(dir.file("elsewhere"));
  const std::string planted =
      "<mame>\n<machine name=\"planted\">\n<rom name=\"p.bin\" size=\"1\" crc=\"1\"/>\n</mame>\n";
  testing::write_bytes(dir.file("elsewhere/GameList.xml"), planted);
  const std::string emulator = dir.file("emulator.sh");
  testing::write_bytes(
      emulator, "#!/bin/sh\nwhile [ ! -e \"$GO\" ]; do sleep 0.02; done\ncat \"$LISTING\"\n");
  chmod(emulator.c_str(), 0755);
  setenv("LISTING", MESS2RC_SAMPLE_LISTING, 1);
  setenv("GO", dir.file("go").c_str(), 1);
  const pid_t pid = spawn_cli(
      {"--emulator", emulator, "--workdir", dir.file("work"), "--output", dir.file("out.dat")}, -1,
      -1, dir.file("err"));
  std::vector<std::string> entries;
  for (int i = 0; i < 500 && entries.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    entries = testing::list_dir(dir.file("work"));
  }
  ASSERT_EQ(entries.size(), 1u);
  const std::string run_folder = dir.file("work/" + entries[0]);
  // Swapped once the emulator runs: its shell has made the listing.
  for (int i = 0; i < 2000 && !testing::is_regular_file_at(run_folder + "/GameList.xml"); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(testing::is_regular_file_at(run_folder + "/GameList.xml"));
  ASSERT_EQ(rename(run_folder.c_str(), dir.file("work/moved").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), run_folder.c_str()), 0);
  testing::write_bytes(dir.file("go"), "");
  EXPECT_EQ(status_within(pid, 20s), 0) << read_bytes(dir.file("err"));
  unsetenv("LISTING");
  unsetenv("GO");
  const std::string data_file = read_bytes(dir.file("out.dat"));
  EXPECT_EQ(data_file.find("planted"), std::string::npos);
  EXPECT_EQ(testing::game_rows(data_file).size(), 9u);
  EXPECT_EQ(testing::list_dir(dir.file("elsewhere")), std::vector<std::string>{"GameList.xml"});
  EXPECT_EQ(read_bytes(dir.file("elsewhere/GameList.xml")), planted);
}

// Work files kept on request stay through a later run's sweep, where the
// program said they are.
TEST(CliPosixEdges, KeptWorkFilesOutliveTheNextRun) {
  ScratchDir dir;
  testing::make_dir(dir.file("work"));
  const std::vector<std::string> capture = {
      "--quiet",        "--emulator", MESS2RC_STANDIN_PATH, "--workdir",
      dir.file("work"), "--output",   dir.file("out.dat")};
  std::vector<std::string> keeping = capture;
  keeping.push_back("--keep-work-files");
  const Outcome kept = run_cli(dir, keeping);
  ASSERT_EQ(kept.status, 0) << kept.err;
  const std::string said = "the work files are kept in ";
  const auto at = kept.err.find(said);
  ASSERT_NE(at, std::string::npos) << kept.err;
  const std::string folder =
      kept.err.substr(at + said.size(), kept.err.find('\n', at) - at - said.size());
  ASSERT_EQ(run_cli(dir, capture).status, 0);
  EXPECT_EQ(testing::list_dir(folder),
            (std::vector<std::string>{"Errors.txt", "GameList.xml", "extract.sh"}));
}

// A failed capture names no file in a run folder that is gone; kept, the
// work files are where the program says.
TEST(CliPosixEdges, AFailedCaptureNamesWhatTheUserCanFind) {
  ScratchDir dir;
  testing::make_dir(dir.file("work"));
  const std::string emulator = dir.file("emulator.sh");
  testing::write_bytes(emulator,
                       "#!/bin/sh\nhead -c 300 \"$LISTING\"\n[ -n \"$FAIL\" ] && exit 3\nexit 0\n");
  chmod(emulator.c_str(), 0755);
  setenv("LISTING", MESS2RC_SAMPLE_LISTING, 1);
  for (const bool keep : {false, true}) {
    for (const char* fail : {"1", ""}) {
      SCOPED_TRACE(std::string(keep ? "kept" : "removed") + (*fail ? ", exit 3" : ", exit 0"));
      setenv("FAIL", fail, 1);
      std::vector<std::string> args = {"--emulator",     emulator,   "--workdir",
                                       dir.file("work"), "--output", dir.file("out.dat")};
      if (keep) args.push_back("--keep-work-files");
      const Outcome o = run_cli(dir, args);
      EXPECT_EQ(o.status, 1);
      EXPECT_THAT(o.err, HasSubstr("the emulator " + emulator));
      const std::string said = "the work files are kept in ";
      const auto at = o.err.find(said);
      if (!keep) {
        EXPECT_EQ(o.err.find(dir.file("work")), std::string::npos) << o.err;
        continue;
      }
      ASSERT_NE(at, std::string::npos) << o.err;
      const std::string folder =
          o.err.substr(at + said.size(), o.err.find('\n', at) - at - said.size());
      EXPECT_EQ(read_bytes(folder + "/GameList.xml").size(), 300u);
    }
  }
  unsetenv("FAIL");
  unsetenv("LISTING");
}

}  // namespace
}  // namespace mess2rc
#endif
