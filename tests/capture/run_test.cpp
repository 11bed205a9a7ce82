// The whole run as the front ends drive it, with the stand-in emulator: the
// private run folder, what is left behind (nothing), interrupts, and what the
// user is told when the emulator fails.
#include "capture/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/file_io.h"
#include "capture/capture.h"
#include "capture/run_folder.h"
#include "conversion/data_file.h"
#include "standin.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::read_bytes;
using testing::ScratchDir;
using testing::write_bytes;

#ifdef _WIN32
// Picks an expected name, message or length inside an expression, where an #ifdef could not stand
// without splitting it. The preprocessor drops the other argument, so that one is never compiled.
#define WIN_OR_POSIX(win, posix) win
#else
#define WIN_OR_POSIX(win, posix) posix
#endif

// A view that shows nothing and keeps what the tests check afterwards. The vectors have no lock:
// the tests read them after execute() has returned and, where it ran on a thread of its own, after
// that thread is joined.
class QuietRunView : public RunView {
 public:
  void show_extract_mark() override {}
  void enable_rom_list() override {}
  void set_progress_min(std::int64_t) override {}
  void set_progress_max(std::int64_t) override {}
  void set_progress_value(std::int64_t) override {}
  void repaint_window() override {}
  // One entry for each ROM row, not for each machine, so a machine with two ROMs stands here
  // twice, as in "abc", "abc", "def". The name is kept as a string of its own.
  void add_rom_row(std::int64_t, const RomListRow& row) override {
    names.emplace_back(row.machine_name);
  }
  void show_save_mark() override {}
  // Keeps the elapsed time of each call, so a test can tell both how often the run reported and
  // that its clock never went back.
  void emulator_running(std::chrono::milliseconds elapsed, std::uint64_t) override {
    ticks.push_back(elapsed);
  }
  std::vector<std::string> names;
  std::vector<std::chrono::milliseconds> ticks;
};

// Gives each test a scratch folder with an empty work parent in it. The data file and the fixtures
// lie beside the parent, not in it, so what parent_entries() lists was put there by a run or by
// the test on purpose.
class RunTest : public ::testing::Test {
 protected:
  // The parent has to be there before a run starts: a missing one is an error, which the failures
  // test checks.
  RunTest() { testing::make_dir(parent()); }
  std::string parent() const { return scratch_.file("parent"); }
  std::string output() const { return scratch_.file("out.dat"); }
  // Settings that succeed as they stand; a test changes the one it is about. The timeout of 60 s
  // is longer than the waits of up to 20 s in these tests, so it should not be what ends a run.
  RunSettings settings(const std::string& emulator = standin_path()) const {
    RunSettings s;
    s.emulator = emulator;
    s.output = output();
    s.work_parent = parent();
    s.timeout = 60s;
    return s;
  }
  std::vector<std::string> parent_entries() const { return testing::list_dir(parent()); }
  ScratchDir scratch_;
};

TEST_F(RunTest, CapturesInAPrivateFolderShowsLifeAndLeavesNothing) {
  // The delay keeps the emulator busy long enough for the three ticks asked for below and for the
  // watcher to see the folder.
  StandinOptions options(StandinOptions::List{{"START_DELAY_MS", "700"}});
  mess2rc::Run run(settings());
  QuietRunView view;
  std::string folder_during_run;
  // execute() blocks until the run is over, so the folder's name has to be read from a second
  // thread. It looks up to 200 times, 5 ms apart, for about a second. The string belongs to the
  // watcher until join(), after which this thread may read it.
  std::thread watcher([&] {
    for (int i = 0; i < 200 && folder_during_run.empty(); ++i) {
      folder_during_run = run.work_folder();
      std::this_thread::sleep_for(5ms);
    }
  });
  const ConversionResult result = run.execute(view);
  watcher.join();
  EXPECT_EQ(result.rows_written, 3);
  EXPECT_EQ(view.names, (std::vector<std::string>{"abc", "abc", "def"}));
  // A few times a second while the emulator works.
  EXPECT_GE(view.ticks.size(), 3u);
  EXPECT_TRUE(std::is_sorted(view.ticks.begin(), view.ticks.end()));
  ASSERT_FALSE(folder_during_run.empty());
  // The separator is part of the comparison, so a neighbour whose name merely begins like the
  // parent's, such as "parent2", would not pass for a folder inside it.
  EXPECT_EQ(folder_during_run.substr(0, parent().size() + 1),
            parent() + std::string(path_separator));
  EXPECT_THAT(folder_during_run, HasSubstr(std::string(run_folder_prefix)));
  EXPECT_TRUE(parent_entries().empty());
}

TEST_F(RunTest, TheDefaultWorkParentIsTheSystemsTemporaryFolder) {
  const std::string temp = scratch_.file("temp");
  testing::make_dir(temp);
  StandinOptions options(StandinOptions::List{});
#ifdef _WIN32
  const std::string variable = "TMP=" + temp;
  _putenv(variable.c_str());
#else
  setenv("TMPDIR", temp.c_str(), 1);
#endif
  EXPECT_EQ(system_temporary_folder(), temp);
  RunSettings s = settings();
  // An empty work parent is what makes the run fall back on the system's temporary folder.
  s.work_parent.clear();
  // Without this the run would clear its folder away, and there would be nothing left to look at
  // below.
  s.keep_work_files = true;
  mess2rc::Run run(s);
  QuietRunView view;
  run.execute(view);
#ifdef _WIN32
  // An empty value makes _putenv remove the variable. This comes before the ASSERTs, which leave
  // the test early and would otherwise pass the scratch folder on to later tests.
  _putenv("TMP=");
#else
  unsetenv("TMPDIR");
#endif
  const auto kept = testing::list_dir(temp);
  // An ASSERT, since kept[0] on the next line needs an entry to be there.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(join(temp, kept[0]), run.work_folder());
  // ElementsAre compares in order, so this counts on list_dir giving sorted names, capitals before
  // small letters.
  EXPECT_THAT(testing::list_dir(run.work_folder()),
              ::testing::ElementsAre("Errors.txt", "GameList.xml",
                                     WIN_OR_POSIX("extract.bat", "extract.sh")));
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(stat(run.work_folder().c_str(), &st), 0);
  // The mask leaves the permission bits alone: the owner may do everything, the group and others
  // nothing.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
  run.remove_work_files();  // kept: it was asked for
  EXPECT_EQ(testing::list_dir(temp).size(), 1u);
}

// Today's bug was one run converting the other's listing.
TEST_F(RunTest, TwoCapturesAtOnceInOneParentEachConvertTheirOwnListing) {
  const std::string listing_a =
      "<mame>\n<machine name=\"aaa\">\n<rom name=\"a.bin\" size=\"1\" "
      "crc=\"01\"/>\n</machine>\n</mame>\n";
  const std::string listing_b =
      "<mame>\n<machine name=\"bbb\">\n<rom name=\"b.bin\" size=\"2\" "
      "crc=\"02\"/>\n</machine>\n</mame>\n";
  write_bytes(scratch_.file("a.xml"), listing_a);
  write_bytes(scratch_.file("b.xml"), listing_b);
  RunSettings settings_b = settings();
  // The two runs share the work parent on purpose; their data files must differ, or one would
  // replace the other's.
  settings_b.output = scratch_.file("b.dat");
  mess2rc::Run run_a(settings());
  mess2rc::Run run_b(settings_b);
  QuietRunView view_a;
  QuietRunView view_b;
  std::string error_a;
  // Declared outside the block because the thread outlives the options that its emulator starts
  // with.
  std::thread thread_a;
  {
    // Each stand-in takes its fixture from the environment when it starts.
    StandinOptions options(
        StandinOptions::List{{"FIXTURE", scratch_.file("a.xml")}, {"START_DELAY_MS", "1500"}});
    // error_of turns an exception into text inside the thread. One that left the thread's function
    // would end the whole test program through std::terminate.
    thread_a = std::thread([&] { error_a = error_of([&] { run_a.execute(view_a); }); });
    const auto start = std::chrono::steady_clock::now();
    // Waits up to 20 s for the first run's listing to appear. The folder's name is tested first,
    // as no listing path can be made before there is a folder.
    while ((run_a.work_folder().empty() || !path_exists(listing_path(run_a.work_folder()))) &&
           std::chrono::steady_clock::now() - start < 20s)
      std::this_thread::sleep_for(5ms);
    // The listing is made just before the emulator starts and reads its
    // environment.
    std::this_thread::sleep_for(300ms);
  }
  // Set only after the first run's options have gone out of scope. With 200 ms against the other's
  // 1500 ms, this emulator can start and finish while the first is still waiting, so the two runs
  // overlap.
  StandinOptions options(
      StandinOptions::List{{"FIXTURE", scratch_.file("b.xml")}, {"START_DELAY_MS", "200"}});
  // EXPECT and not ASSERT: leaving the test here would destroy thread_a unjoined, which ends the
  // program.
  EXPECT_EQ(error_of([&] { run_b.execute(view_b); }), "(no error)");
  // error_a and view_a belong to the other thread until this join.
  thread_a.join();
  EXPECT_EQ(error_a, "(no error)");
  EXPECT_EQ(view_a.names, std::vector<std::string>{"aaa"});
  EXPECT_EQ(view_b.names, std::vector<std::string>{"bbb"});
  EXPECT_TRUE(parent_entries().empty());
}

#ifndef _WIN32
// Whoever can write the parent plants what they like there: links to files
// of ours, FIFOs, hard links, even names like a run folder's.
TEST_F(RunTest, NothingPlantedInTheParentIsFollowedOrWritten) {
  const std::string victim = scratch_.file("victim");
  write_bytes(victim, "precious");
  testing::make_dir(scratch_.file("victim-dir"));
  write_bytes(scratch_.file("victim-dir/GameList.xml"), "precious too");
  // The names are those of the run's own work files, so a run that wrote straight into the parent
  // would write through these links into the victim.
  ASSERT_EQ(symlink(victim.c_str(), join(parent(), "GameList.xml").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), join(parent(), "extract.sh").c_str()), 0);
  // An ordinary open of a FIFO waits for the other end, so a run that opened this one would hang
  // rather than pass unnoticed.
  ASSERT_EQ(mkfifo(join(parent(), "Errors.txt").c_str(), 0666), 0);
  // Six characters follow the prefix, as in a real run folder's name on POSIX, so the search for
  // leftovers has to tell by more than the name that this file and the link below are not run
  // folders.
  ASSERT_EQ(link(victim.c_str(), join(parent(), "mess2rc-run-hard01").c_str()), 0);
  ASSERT_EQ(
      symlink(scratch_.file("victim-dir").c_str(), join(parent(), "mess2rc-run-link01").c_str()),
      0);
  // Taken before the run, so that the comparison at the end shows both a planted entry removed and
  // one of the run's left behind.
  const auto planted = parent_entries();

  StandinOptions options(StandinOptions::List{});
  mess2rc::Run run(settings());
  QuietRunView view;
  EXPECT_EQ(error_of([&] { run.execute(view); }), "(no error)");
  EXPECT_EQ(read_bytes(victim), "precious");
  EXPECT_EQ(read_bytes(scratch_.file("victim-dir/GameList.xml")), "precious too");
  EXPECT_EQ(parent_entries(), planted);
}
#endif

TEST_F(RunTest, LeftoversOfKilledRunsGoButLiveRunsAndOthersFilesStay) {
  // The random part of a run folder's name has twelve characters on Windows and six on POSIX. The
  // helper below swaps the last one: "aB3xY9" with "1" gives "aB3xY1", which has the right form
  // but belongs to no run.
  const std::string random = WIN_OR_POSIX("0123456789ab", "aB3xY9");
  const auto run_folder = [&](const std::string& last) {
    return join(parent(),
                std::string(run_folder_prefix) + random.substr(0, random.size() - 1) + last);
  };
  // Left by a killed run: our work files only.
  testing::make_dir(run_folder("1"));
  write_bytes(join(run_folder("1"), "GameList.xml"), "<mame>");
  write_bytes(join(run_folder("1"), WIN_OR_POSIX("extract.bat", "extract.sh")), "x");
  // Holding a file that is not ours: kept, with the file.
  testing::make_dir(run_folder("2"));
  write_bytes(join(run_folder("2"), "notes.txt"), "mine");
  // Not our naming.
  testing::make_dir(join(parent(), "mess2rc-run-x"));
  write_bytes(join(join(parent(), "mess2rc-run-x"), "GameList.xml"), "<mame>");
  // A live run, holding its folder.
  const RunFolder live(parent());
  write_bytes(join(live.path(), "GameList.xml"), "<mame>");

  StandinOptions options(StandinOptions::List{});
  mess2rc::Run run(settings());
  QuietRunView view;
  EXPECT_EQ(error_of([&] { run.execute(view); }), "(no error)");
  EXPECT_FALSE(path_exists(run_folder("1")));
  EXPECT_EQ(read_bytes(join(run_folder("2"), "notes.txt")), "mine");
  EXPECT_TRUE(path_exists(join(join(parent(), "mess2rc-run-x"), "GameList.xml")));
  EXPECT_TRUE(path_exists(join(live.path(), "GameList.xml")));
}

#ifndef _WIN32
// Renamed away and replaced by a link once it is made, the run folder still
// is what every look at, and every removal of, a work file reaches: nothing
// where the link points is looked at as ours or removed.
TEST_F(RunTest, AfterASwapOfItsNameTheRunFolderIsStillTheOneReached) {
  const std::string elsewhere = scratch_.file("elsewhere");
  testing::make_dir(elsewhere);
  // All the work files' names exist where the link points, so a lookup that went by the path alone
  // would find something.
  for (const char* name : {"GameList.xml", "Errors.txt", "extract.sh"})
    write_bytes(join(elsewhere, name), "theirs");
  RunFolder folder(parent());
  const std::string path = folder.path();
  ASSERT_EQ(rename(path.c_str(), join(parent(), "moved").c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
  const std::string listing = join(path, "GameList.xml");
  // The path now leads to the other folder by name, yet the answers must be those of the folder
  // that was made, which is empty: no file, size 0, nothing to remove.
  EXPECT_FALSE(path_exists(listing));
  EXPECT_FALSE(is_regular_file(listing));
  EXPECT_EQ(file_size(listing), 0u);
  EXPECT_FALSE(remove_file(listing));
  remove_work_files(path);
  folder.remove();
  EXPECT_EQ(testing::list_dir(elsewhere),
            (std::vector<std::string>{"Errors.txt", "GameList.xml", "extract.sh"}));
}
#endif

// An emulator that ignores the polite request is killed after the grace; the
// earlier data file stays and nothing is left behind.
TEST_F(RunTest, AnInterruptStopsEvenAnEmulatorThatIgnoresIt) {
  write_bytes(output(), "earlier data file");
  const std::string heartbeat = scratch_.file("heartbeat");
  StandinOptions options(
      StandinOptions::List{{"SLEEP_FOREVER", "1"}, {"IGNORE_TERM", "1"}, {"HEARTBEAT", heartbeat}});
  mess2rc::Run run(settings());
  QuietRunView view;
  // Interrupts from a second thread, as execute() blocks this one. The first heartbeat proves that
  // the emulator is running and not just about to start; until then the size reads 0. After 20 s
  // it interrupts anyway, so the test cannot hang here.
  std::thread stopper([&] {
    const auto start = std::chrono::steady_clock::now();
    while (file_size(heartbeat) == 0 && std::chrono::steady_clock::now() - start < 20s)
      std::this_thread::sleep_for(10ms);
    run.interrupt();
  });
  const auto start = std::chrono::steady_clock::now();
  bool interrupted = false;
  try {
    run.execute(view);
  } catch (const Interrupted&) {
    interrupted = true;
  }
  stopper.join();
  EXPECT_TRUE(interrupted);
  EXPECT_TRUE(run.interrupted());
  // Well under the 60 s timeout, so it was the interrupt that ended the run. The time includes the
  // stopper's wait for the first heartbeat.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
  // Without a heartbeat the next check would prove nothing, as an emulator that never ran has also
  // stopped writing.
  ASSERT_GT(file_size(heartbeat), 0u);
  EXPECT_TRUE(testing::heartbeat_writer_ends(heartbeat, 5s)) << "the emulator still runs";
  EXPECT_EQ(read_bytes(output()), "earlier data file");
  EXPECT_TRUE(parent_entries().empty());
}

TEST_F(RunTest, FailuresTellWhatTheUserCanActOn) {
  write_bytes(output(), "earlier data file");
  const std::string a_file = scratch_.file("a-file");
  write_bytes(a_file, "x");
  struct Case {
    const char* name;
    StandinOptions::List options;
    // Left empty where the fixture's settings stand as they are. Calling an empty std::function
    // throws, so the loop tests it first.
    std::function<void(RunSettings&)> change;
    std::string message;
  } cases[] = {
      {"error output",
       {{"PRINT_NOTHING", "1"},
        {"EXIT_STATUS", "2"},
        {"ERROR_OUTPUT", "loading...\nfatal: no ROM path\n"}},
       {},
       "exit status 2"},
      {"error output's last lines",
       {{"PRINT_NOTHING", "1"},
        {"EXIT_STATUS", "2"},
        {"ERROR_OUTPUT", "loading...\nfatal: no ROM path\n"}},
       {},
       "error output ends with:\n  loading...\n  fatal: no ROM path"},
      // Hundreds of lines would not fit a message box: its last eight.
      {"error output of many lines",
       {{"PRINT_NOTHING", "1"},
        {"EXIT_STATUS", "2"},
        {"ERROR_OUTPUT",
         [] {
           std::string text;
           for (int i = 0; i < 300; ++i) text += "error " + std::to_string(i) + "\n";
           return text;
         }()}},
       {},
       "error output ends with:\n  error 292\n  error 293\n  error 294\n  error 295\n  error "
       "296\n  error 297\n  error 298\n  error 299"},
      {"crash",
       {{"CRASH", "1"}},
       {},
       WIN_OR_POSIX("crashed (exception 0xC0000005)", "crashed (signal 11)")},
      // Its listing read as it came, and found cut short: told as the emulator's.
      {"stops half-way, exit 0",
       {{"FAIL_HALF", "1"}, {"EXIT_STATUS", "0"}},
       {},
       "the listing GameList.xml is incomplete (the emulator " + standin_path() +
           " ended, exit status 0, before the listing's end): the data file was not changed"},
      {"empty emulator",
       {},
       [](RunSettings& s) { s.emulator.clear(); },
       "give the emulator's path"},
      {"empty RomCenter folder",
       {},
       [](RunSettings& s) { s.romcenter_dir = ""; },
       "give the RomCenter folder"},
      {"line feed", {}, [](RunSettings& s) { s.emulator += "\nrm x"; }, "holds a line feed"},
      {"carriage return",
       {},
       [](RunSettings& s) { s.emulator += "\r"; },
       "holds a carriage return"},
      {"missing parent",
       {},
       [&](RunSettings& s) { s.work_parent = scratch_.file("missing"); },
       "does not exist"},
      {"parent is a file", {}, [&](RunSettings& s) { s.work_parent = a_file; }, "is not a folder"},
      {"parent too long",
       {},
       [&](RunSettings& s) {
         // Longer than any path the system takes: Linux stops at 4096 bytes, Windows at about
         // 32,767 characters even for extended paths.
         s.work_parent = join(parent(), std::string(WIN_OR_POSIX(33000, 5000), 'a'));
       },
       "too long"},
#ifdef _WIN32
      {"double quote",
       {},
       [](RunSettings& s) { s.emulator += "\" & echo x"; },
       "holds a double quote"},
#endif
  };
  for (const Case& c : cases) {
    // Made anew in each round, so one case's options are gone before the next case sets its own.
    StandinOptions options(c.options);
    RunSettings s = settings();
    if (c.change) c.change(s);
    mess2rc::Run run(s);
    QuietRunView view;
    const std::string message = error_of([&] { run.execute(view); });
    EXPECT_THAT(message, HasSubstr(c.message)) << c.name;
    EXPECT_THAT(message, ::testing::Not(HasSubstr("--"))) << c.name << ": advises an option";
    // Checked for each case, whether the run was refused over its settings or failed after the
    // emulator had started.
    EXPECT_EQ(read_bytes(output()), "earlier data file") << c.name;
    EXPECT_TRUE(parent_entries().empty()) << c.name;
  }
}

// Under load the real emulator has been seen to take many seconds before its
// first byte: the stand-in writes its own once the run has told seconds of
// waiting with nothing in the listing.
TEST_F(RunTest, AnEmulatorWhoseFirstByteComesLateSucceeds) {
  const std::string go = scratch_.file("go");
  StandinOptions options(StandinOptions::List{{"START_AFTER", go}});
  class ReleasingView : public QuietRunView {
   public:
    explicit ReleasingView(std::string go) : go_(std::move(go)) {}
    void emulator_running(std::chrono::milliseconds elapsed, std::uint64_t bytes) override {
      // Once released the emulator may write, so the check for 0 bytes below no longer holds.
      if (released_) return;
      EXPECT_EQ(bytes, 0u);
      if (elapsed < 5s) return;
      // The file is empty because its being there is the whole signal.
      write_bytes(go_, "");
      released_ = true;
    }
    bool released_ = false;

   private:
    std::string go_;
  } view(go);
  mess2rc::Run run(settings());
  EXPECT_EQ(error_of([&] { run.execute(view); }), "(no error)");
  // Shows that the run did report 5 s of waiting, so the success above was not that of an emulator
  // that started early.
  EXPECT_TRUE(view.released_);
  EXPECT_EQ(view.names.size(), 3u);
}

// The listing is converted as the emulator writes it: rows reach the view
// while the emulator still works, and the extraction mark and the bar's
// maximum (the listing's size) come only once it has ended.
TEST_F(RunTest, TheListingIsConvertedWhileTheEmulatorWritesIt) {
  const std::string listing = scratch_.file("listing.xml");
  write_bytes(listing,
              "<?xml version=\"1.0\"?>\n<mame build=\"x\">\n"
              "\t<machine name=\"abc\">\n\t\t<description>Abc</description>\n"
              "\t\t<rom name=\"a.bin\" size=\"1\" crc=\"00000001\"/>\n"
              "\t\t<rom name=\"b.bin\" size=\"2\" crc=\"00000002\"/>\n\t</machine>\n"
              "\t<machine name=\"def\">\n\t\t<description>Def</description>\n"
              "\t\t<rom name=\"d.bin\" size=\"3\" crc=\"00000003\"/>\n\t</machine>\n"
              "</mame>\n");
  // The listing has 319 bytes, which makes five chunks of 64. The first machine ends at byte 198,
  // in the fourth chunk, so its rows can reach the view before the last chunk is written.
  StandinOptions options(
      StandinOptions::List{{"FIXTURE", listing}, {"CHUNK_SIZE", "64"}, {"CHUNK_DELAY_MS", "60"}});
  class WatchingView : public QuietRunView {
   public:
    void show_extract_mark() override { marked = true; }
    void set_progress_max(std::int64_t value) override {
      max = value;
      // Once true it stays true, so a maximum set too early is noticed even if a later call sets
      // it again after the mark.
      max_before_mark |= !marked;
    }
    void add_rom_row(std::int64_t, const RomListRow& row) override {
      // The base class ignores the row's number, so 0 will do.
      QuietRunView::add_rom_row(0, row);
      // Adds 1 before the mark and 0 after it.
      rows_before_mark += !marked;
    }
    bool marked = false;
    bool max_before_mark = false;
    // No listing has this size, so a maximum that was never set fails the comparison.
    std::int64_t max = -1;
    int rows_before_mark = 0;
  } view;
  mess2rc::Run run(settings());
  const ConversionResult result = run.execute(view);
  EXPECT_EQ(result.rows_written, 3);
  EXPECT_EQ(view.names, (std::vector<std::string>{"abc", "abc", "def"}));
  // At least one and not all three: how many rows are out before the emulator ends depends on
  // timing.
  EXPECT_GE(view.rows_before_mark, 1) << "no row came before the emulator ended";
  EXPECT_TRUE(view.marked);
  EXPECT_FALSE(view.max_before_mark);
  EXPECT_EQ(view.max, static_cast<std::int64_t>(read_bytes(listing).size()));
  EXPECT_TRUE(parent_entries().empty());
}

// What the pass finds wrong in a listing still being written is told only
// once the emulator has ended: its own failure, when it fails, is the reason.
TEST_F(RunTest, AnEmulatorsFailureOutweighsWhatThePassFoundWhileItWrote) {
  write_bytes(output(), "earlier data file");
  const std::string software_list = scratch_.file("list.xml");
  // The spaces bring the file to 4063 bytes, eight chunks of 512. The root element is in the
  // first, so the pass can tell what the file is while most of it is still to be written.
  write_bytes(software_list, "<?xml version=\"1.0\"?>\n<softwarelist name=\"a\">\n" +
                                 std::string(4000, ' ') + "\n</softwarelist>\n");
  // The same listing both times; the exit status alone decides which reason is told. With 0 it is
  // what the pass found, with 2 the emulator's own failure.
  struct Case {
    const char* exit_status;
    const char* message;
  } cases[] = {{"0", "is a software list"}, {"2", "exit status 2"}};
  for (const Case& c : cases) {
    StandinOptions options(StandinOptions::List{{"FIXTURE", software_list},
                                                {"CHUNK_SIZE", "512"},
                                                {"CHUNK_DELAY_MS", "100"},
                                                {"EXIT_STATUS", c.exit_status}});
    mess2rc::Run run(settings());
    QuietRunView view;
    EXPECT_THAT(error_of([&] { run.execute(view); }), HasSubstr(c.message)) << c.exit_status;
    EXPECT_EQ(read_bytes(output()), "earlier data file");
    EXPECT_TRUE(parent_entries().empty());
  }
}

}  // namespace
}  // namespace mess2rc
