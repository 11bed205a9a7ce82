#include "app/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "app/changes_window.h"
#include "app/message_text.h"
#include "app/notes_window.h"
#include "app/settings.h"
#include "app/widgets.h"
#include "app_version.h"
#include "base/file_io.h"
#include "base/folder_lock.h"
#include "base/text.h"
#include "capture/capture.h"
#include "conversion/conversion_pass.h"
#include "support/test_support.h"
#include "wizard_test_support.h"

namespace mess2rc {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;

// The one byte that parts the fields of a data file row. It is compared as a byte, not as a
// character, so a UTF-8 character that contains 0xAC also splits a row; the end step's warning
// about the separator is tested with such a value.
constexpr char kSeparator = '\xAC';

// Swaps the last folder of the program's own path for "standin": from "C:\out\app" it makes
// "C:\out\standin\" and the file name the build defines. This needs program_directory() to come
// without a closing backslash, or just that backslash would be cut and the path would point one
// folder too deep.
std::string standin_emulator() {
  std::string dir = program_directory();
  return dir.substr(0, dir.find_last_of('\\')) + "\\standin\\" + MESS2RC_STANDIN_FILE;
}

// Returns the text between separators, keeping empty fields. With | for the separator, "|a||b|"
// gives "a", "" and "b": start goes 1, 3, 4, and the search from 6 finds nothing. Text after the
// last separator is dropped, so a row has to end with one for its last field to count.
std::vector<std::string> split_row(const std::string& row) {
  std::vector<std::string> fields;
  std::size_t start = 1;  // a row starts with the separator
  // The condition sets at before anything reads it, and the step moves start one past the
  // separator just found. After a closing separator start equals the row's length, which find
  // accepts and answers with npos, ending the loop.
  for (std::size_t at; (at = row.find(kSeparator, start)) != std::string::npos; start = at + 1) {
    fields.push_back(row.substr(start, at - start));
  }
  return fields;
}

// The end step's label names the data file, whole or with its first
// folders shortened to "..." to fit.
bool names_the_data_file(const std::string& label, const std::string& path) {
  // The words around the path are part of the check. Once both are known to be there, what lies
  // between them is cut out by their lengths.
  const std::string head = "( Data file : \"", tail = "\" )";
  if (!label.starts_with(head) || !label.ends_with(tail)) return false;
  const std::string shown = label.substr(head.size(), label.size() - head.size() - tail.size());
  const std::size_t dots = shown.find("...");
  // Without dots the label must hold the path exactly. With them, what stands before the dots must
  // begin the path and what follows must end it, and the label must still show the datas folder
  // and the file name. That last condition keeps a label shortened to nearly nothing from passing.
  if (dots == std::string::npos) return shown == path;
  return path.starts_with(shown.substr(0, dots)) && path.ends_with(shown.substr(dots + 3)) &&
         shown.ends_with("\\datas\\Mess bios v0.88.dat");
}

// EnumWindows hands count through unchanged, so it carries the address of the caller's int.
// Returning TRUE goes on to the next top-level window; FALSE would end the count at the first one.
BOOL CALLBACK count_notes_windows(HWND window, LPARAM count) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  if (std::wstring(name) == Form2::kClassName) ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// A window with its own work folder and RomCenter folder, torn down with the
// test whatever state it was left in.
class WizardTest : public ::testing::Test {
 protected:
  // The datas folder has to exist before a run, since a run into a RomCenter folder without one
  // fails (see FailedRunSaysSoAndGoesBackToStepOne). The settings go before the test as well as
  // after it, because a test program that was killed never reached TearDown.
  void SetUp() override {
    testing::init_windows();
    testing::make_dir(romcenter_.file("datas"));
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);  // what an earlier run kept
  }
  void TearDown() override {
    form_.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
    if (Form2* notes = Form2::instance()) DestroyWindow(notes->hwnd());
    for (const std::string& name : environment_)
      SetEnvironmentVariableW(to_wide(name).c_str(), nullptr);
  }

  // Puts the fixture's work folder, dialog and error callback over whatever the caller set for
  // those three; listing, run and ask pass through as given. When a form is still held, the new
  // one is constructed before the old one is destroyed, so loops that need one window at a time
  // reset form_ first.
  Form1& open(Form1Options options = {}) {
    options.work_parent = work_.path();
    options.file_dialog = &dialog_;
    // Errors are collected instead of shown, so no box waits for a click. The probe runs before
    // the message is stored, at the moment the user would see the box, which lets a test record
    // what else was on the screen then.
    options.show_error = [this](HWND, const std::string& message) {
      if (error_probe_) error_probe_();
      errors_.push_back(message);
    };
    form_ = std::make_unique<Form1>(std::move(options));
    EXPECT_TRUE(form_->create(SW_SHOWNORMAL));
    return *form_;
  }
  HWND control(Form1::Control id) const { return form_->control(id); }
  std::string text(Form1::Control id) const { return win::window_text(control(id)); }
  void set_text(Form1::Control id, const std::string& value) {
    win::set_window_text(control(id), value);
  }
  win::TabStrip tabs() const { return win::TabStrip(control(Form1::TabStrip1)); }
  win::ListView list() const { return win::ListView(control(Form1::ListView1)); }
  // In step order, so {false, true, false} means step two. The tests compare the whole vector,
  // which also catches two panels shown at once.
  std::vector<bool> panels_shown() const {
    return {win::has_visible_style(control(Form1::pannel0)),
            win::has_visible_style(control(Form1::pannel1)),
            win::has_visible_style(control(Form1::pannel2))};
  }
  // Sets the variable in this process, from which a child process inherits its environment by
  // default, so it must be set before the run starts the emulator. The name is remembered for
  // TearDown to remove.
  void set_environment(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(to_wide(name).c_str(), to_wide(value).c_str());
    environment_.push_back(name);
  }
  // The click is sent, not posted, so the run has been started or refused by the time the wait
  // begins. The ASSERT leaves this helper but not the calling test, which goes on with its own
  // checks even when the run never ended.
  void run_and_wait() {
    SendMessageW(control(Form1::Command1), BM_CLICK, 0, 0);
    ASSERT_TRUE(testing::pump_until([&] { return !form_->running(); })) << "the run did not end";
  }
  std::string data_file() const { return romcenter_.file("datas") + "\\Mess bios v0.88.dat"; }
  // A run of the listing into the RomCenter folder with "Software lists too"
  // chosen, the emulator in emulator_dir (whose hash folder holds the lists).
  void run_with_software_lists(const std::string& listing, const std::string& emulator_dir) {
    // A run with a listing does not start the emulator, so emulator_dir need not contain
    // messgui.exe: the path just tells where to look for the hash folder.
    Form1Options options;
    options.listing = listing;
    open(options);
    // The menu item switches the option over, and the option is kept in the registry from one
    // window to the next. Choosing it blindly would turn it off again on a second call within the
    // same test.
    if (!load_wizard_settings().software_lists)
      testing::choose_menu(form_->hwnd(), Form1::Mnu_softlists);
    set_text(Form1::Text1, romcenter_.path());
    set_text(Form1::Text2, emulator_dir + "\\messgui.exe");
    run_and_wait();
  }
  // A listing of one system with one ROM, in the work folder.
  std::string one_rom_listing() const {
    // Rewritten at the same path at each call. The one machine has no closing tag and no
    // description, and still gives exactly one row, a count several tests rely on.
    const std::string listing = work_.file("listing.xml");
    testing::write_bytes(listing,
                         "<?xml version=\"1.0\"?>\n<mame>\n\t<machine name=\"a\">\n"
                         "\t\t<rom name=\"a.bin\" size=\"1\" crc=\"00000001\"/>\n</mame>\n");
    return listing;
  }

  ScratchDir work_;
  ScratchDir romcenter_;
  testing::FakeFileDialog dialog_;
  std::vector<std::string> errors_;
  // Empty unless a test sets it. What it captures must stay alive until it is cleared or the
  // window is gone.
  std::function<void()> error_probe_;  // called as each error is shown
  std::vector<std::string> environment_;
  // Declared last and so destroyed first, before the dialog, the error list and the folders that
  // its options refer to.
  std::unique_ptr<Form1> form_;
};

TEST_F(WizardTest, StartsAtStepOne) {
  Form1& form = open();
  EXPECT_EQ(win::window_text(form.hwnd()),
            "Converter : Mess bios ref. to Romcenter v2 data files. - By Quorbel -");
  const auto style = GetWindowLongPtrW(form.hwnd(), GWL_STYLE);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
  RECT box;
  GetWindowRect(form.hwnd(), &box);
  const int dpi = win::window_dpi(form.hwnd());
  // Sizes are given in 1/1440 inch and turned into pixels by the window's own dpi: at 96 dpi, 9075
  // by 4500 becomes 605 by 300.
  EXPECT_EQ(box.right - box.left, MulDiv(9075, dpi, 1440));
  EXPECT_EQ(box.bottom - box.top, MulDiv(4500, dpi, 1440));

  HMENU menu = GetMenu(form.hwnd());
  ASSERT_EQ(GetMenuItemCount(menu), 2);  // and "Options", beside it
  wchar_t item[32] = {};
  GetMenuStringW(menu, 0, item, static_cast<int>(std::size(item)), MF_BYPOSITION);
  EXPECT_STREQ(item, L"&Notes.");  // "Notes.", Alt+N its access key
  // Notes opens its window straight from the menu bar: the item has no drop-down menu of its own.
  EXPECT_EQ(GetSubMenu(menu, 0), nullptr);

  ASSERT_EQ(tabs().count(), 3);
  EXPECT_EQ(tabs().caption(0), "Step One.");
  EXPECT_EQ(tabs().caption(1), "Step Two.");
  EXPECT_EQ(tabs().caption(2), "End.");
  EXPECT_EQ(tabs().selected(), 0);
  EXPECT_EQ(panels_shown(), (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(win::has_visible_style(control(Form1::Picture3)));
  EXPECT_FALSE(win::has_visible_style(control(Form1::Picture4)));
  EXPECT_TRUE(win::has_visible_style(control(Form1::Picture6)));

  const char* const columns[] = {"Name :", "Clone of:", "Info:", "File name:", "Size:", "CRC:"};
  ASSERT_EQ(list().column_count(), 6);
  RECT list_box;
  GetClientRect(list().hwnd(), &list_box);
  // Equal columns that fill the list but for a vertical scroll bar's room.
  const int room = list_box.right - MulDiv(GetSystemMetrics(SM_CXVSCROLL), dpi, 96);
  // The division drops the remainder, so the six columns together never exceed the room. With 563
  // pixels of room each is 93 wide, 558 in all, and 5 stay free; rounding up would bring a
  // horizontal scroll bar.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(list().column_text(i), columns[i]);
    EXPECT_EQ(list().column_width(i), room / 6) << columns[i];
  }
  EXPECT_EQ(list().item_count(), 0);

  // The texts are compared letter for letter, odd spellings and the trailing space of Label5
  // included, so a corrected spelling in the window has to be changed here too.
  const struct {
    Form1::Control id;
    const char* text;
  } texts[] = {
      {Form1::Text1, "C:\\RomCenter"},
      {Form1::Text2, "C:\\mess\\messgui.exe"},
      {Form1::Label1, "Current RomCenter Directory :"},
      {Form1::Label2, "Current Mess Directory :"},
      {Form1::Command1, "Clik to extract MESS info file."},
      {Form1::Label3, "Extract \"-listxml\" arguments ..."},
      {Form1::Label4, "Save \"Mess's bios data\" in RomCenter directory ..."},
      {Form1::Label6, "RomCenter setup complet."},
      {Form1::Label5, "The Mess data file was added to default RomCenter's scans. "},
      {Form1::Label7, "( Data file : \"\\Romcenter\\datas\\Mess bios v0.88.dat\" )"},
      {Form1::Command2, "Exit."},
  };
  // As they show: an "&" marks the access key and is no character of it.
  const auto shown = [](std::string text) {
    // Takes out the first "&" alone, which is enough for captions with one access key: "&Exit."
    // compares as "Exit.".
    if (const auto key = text.find('&'); key != std::string::npos) text.erase(key, 1);
    return text;
  };
  for (const auto& t : texts) EXPECT_EQ(shown(text(t.id)), t.text) << "control " << t.id;
  // Whatever the font's widths, no label loses the end of its text.
  for (Form1::Control label : {Form1::Label1, Form1::Label2, Form1::Label3, Form1::Label4,
                               Form1::Label5, Form1::Label6, Form1::Label7}) {
    HWND window = control(label);
    const std::string label_text = text(label);
    const int width = win::text_width(
        window, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), label_text);
    RECT label_box;
    GetClientRect(window, &label_box);
    // A client area starts at 0, so its right edge is its width. The text was measured with the
    // font the label really uses, which makes the comparison hold at whatever dpi the test runs.
    EXPECT_LE(width, label_box.right) << label_text;
  }
  testing::save_screenshot(form.hwnd(), "wizard-1-step-one");
}

// Each case but the last writes HomePath under one key, opens a window and checks both the field
// and the lookup's result. The first shows that a closing backslash is dropped. Without a key the
// field keeps its default path while the lookup's text holds a message, so that text is a path
// only when found is true.
TEST_F(WizardTest, LooksForRomCenterInTheRegistry) {
  const struct {
    const char* key;
    const char* home;
    bool found;
    const char* text1;
    const char* kept;
  } cases[] = {
      {"Software\\RomCenter2", "D:\\Games\\RomCenter\\", true, "D:\\Games\\RomCenter",
       "D:\\Games\\RomCenter"},
      {"Software\\RomCenter2", "D:\\Игры\\ロム\\🎮", true, "D:\\Игры\\ロム\\🎮", "D:\\Игры\\ロム\\🎮"},
      {"Software\\RomCenter", "E:\\RC", true, "E:\\RC", "E:\\RC"},
      {nullptr, nullptr, false, "C:\\RomCenter", "Can't find RomCenter V1 setup !"},
  };
  for (const auto& c : cases) {
    if (c.key) {
      const std::wstring home = to_wide(c.home);
      // The size is in bytes and includes the closing null, as REG_SZ data should: "E:\RC" has 5
      // characters and is stored as 12 bytes. The call also creates the key when it is not there.
      RegSetKeyValueW(HKEY_CURRENT_USER, to_wide(c.key).c_str(), L"HomePath", REG_SZ, home.c_str(),
                      static_cast<DWORD>((home.size() + 1) * sizeof(wchar_t)));
    }
    Form1& form = open();
    EXPECT_EQ(text(Form1::Text1), c.text1) << (c.key ? c.key : "no key");
    EXPECT_EQ(form.romcenter_lookup().found, c.found);
    EXPECT_EQ(form.romcenter_lookup().text, c.kept);
    form_.reset();
    // The key goes before the next case. Otherwise the case for the other key, or the one without
    // a key, would still find this path.
    if (c.key) RegDeleteTreeW(HKEY_CURRENT_USER, to_wide(c.key).c_str());
  }
}

// The keyboard reaches every control of step one: Tab stops at both browse
// buttons, Space presses one, and the labels' access keys go to their fields.
TEST_F(WizardTest, TheKeyboardReachesEveryControlOfStepOne) {
  Form1& form = open();
  std::vector<int> order;
  HWND first = control(Form1::Text1);
  // Follows the Tab order from the first field until it comes back to it; order.empty() lets the
  // first step through, when at is still first. A ring that never returns to Text1 would loop for
  // ever, so the walk breaks off past 20 controls and the comparison then fails.
  for (HWND at = first; at && (order.empty() || at != first);
       at = GetNextDlgTabItem(form.hwnd(), at, FALSE)) {
    order.push_back(GetDlgCtrlID(at));
    if (order.size() > 20) break;
  }
  EXPECT_EQ(order, (std::vector<int>{Form1::Text1, Form1::Picture1, Form1::Text2, Form1::Picture2,
                                     Form1::Command1, Form1::TabStrip1, Form1::ListView1}));
  // Treats a key as a dialog's message loop does: IsDialogMessageW gets it first, for Tab, Enter
  // and access keys, and just what it leaves is translated and dispatched. Sending the key
  // straight to the control would skip that first step, the one that may turn Enter into another
  // button's click.
  const auto press = [&](HWND target, UINT message, WPARAM key) {
    MSG msg{target, message, key, 0, 0, {}};
    if (!IsDialogMessageW(form.hwnd(), &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  };
  for (const WPARAM key : {WPARAM{VK_SPACE}, WPARAM{VK_RETURN}}) {
    SCOPED_TRACE(key == VK_SPACE ? "Space" : "Enter");
    dialog_.requests.clear();
    // An empty answer means that the dialog is cancelled, so the field keeps its path; it is the
    // request that counts here.
    dialog_.answers = {std::nullopt};
    SetFocus(control(Form1::Picture2));
    // Just the key's press is sent, without its release, so the button has to open the dialog on
    // WM_KEYDOWN.
    press(control(Form1::Picture2), WM_KEYDOWN, key);
    EXPECT_EQ(dialog_.requests.size(), 1u) << "the emulator's browse dialog";
    EXPECT_FALSE(form.running()) << "Enter on a browse button browses; it does not run";
  }
  // Alt with a letter arrives as WM_SYSCHAR. A label cannot take the focus, so the dialog code
  // passes it on to the next control that can, which makes the order in which labels and fields
  // are created matter.
  SetFocus(control(Form1::Command1));
  press(control(Form1::Command1), WM_SYSCHAR, 'r');
  EXPECT_EQ(GetFocus(), control(Form1::Text1)) << "Alt+R";
  press(GetFocus(), WM_SYSCHAR, 'm');
  EXPECT_EQ(GetFocus(), control(Form1::Text2)) << "Alt+M";
}

// Paths pasted from Explorer's "Copy as path" come in double quotes, which
// are no part of them; Enter in a field runs.
TEST_F(WizardTest, PathsInDoubleQuotesAreTakenWithoutThemAndEnterRuns) {
  open();
  set_text(Form1::Text1, "\"" + romcenter_.path() + "\"");
  set_text(Form1::Text2, "\"" + standin_emulator() + "\"");
  // Enter in a field runs, as the message loop passes it (IsDialogMessage).
  MSG enter{control(Form1::Text2), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  SetFocus(enter.hwnd);
  ASSERT_TRUE(IsDialogMessageW(form_->hwnd(), &enter));
  // Waits by itself because run_and_wait would click the button, and here Enter has to have
  // started the run.
  ASSERT_TRUE(testing::pump_until([&] { return !form_->running(); })) << "the run did not end";
  ASSERT_THAT(errors_, ::testing::IsEmpty());
  EXPECT_EQ(testing::game_rows(testing::read_bytes(data_file())).size(), 3u);
}

TEST_F(WizardTest, WholeRunFillsTheListInDataFileOrder) {
  // A built-in listing of a few ROMs (with and without merge, without CRC),
  // and one past the 16-bit line and row counts.
  std::string big = "<?xml version=\"1.0\"?>\n<mame build=\"big\">\n";
  char line[160];
  // Each machine takes 6 lines and gives 3 rows, so with the 3 lines around them the listing has
  // 72,003 lines and 36,000 rows. That passes 65,535 lines and 32,767 rows, where 16-bit counters,
  // unsigned and signed, would wrap. The third ROM of each machine has a merge name, so both ways
  // of filling the "Clone of:" column occur.
  for (int m = 0; m < 12000; ++m) {
    std::snprintf(line, sizeof line,
                  "\t<machine name=\"m%d\">\n\t\t<description>Machine %d</description>\n", m, m);
    big += line;
    for (int r = 0; r < 3; ++r) {
      std::snprintf(line, sizeof line, "\t\t<rom name=\"r%d.bin\"%s size=\"%d\" crc=\"%08x\"/>\n",
                    r, r == 2 ? " merge=\"p.bin\"" : "", 1024 * (r + 1), 0x10000000 + m);
      big += line;
    }
    big += "\t</machine>\n";
  }
  big += "</mame>\n";
  const std::string big_listing = work_.file("big-fixture.xml");
  testing::write_bytes(big_listing, big);

  // The built-in listing has to come first: once the variable is set it stays set until TearDown,
  // and every later run of the test would read the big listing.
  for (const std::string& fixture : {std::string(), big_listing}) {
    SCOPED_TRACE(fixture.empty() ? "built-in listing" : "big listing");
    if (!fixture.empty()) set_environment("MESS2RC_STANDIN_FIXTURE", fixture);
    Form1& form = open();
    set_text(Form1::Text1, romcenter_.path());
    set_text(Form1::Text2, standin_emulator());
    run_and_wait();
    ASSERT_THAT(errors_, ::testing::IsEmpty());

    EXPECT_EQ(tabs().caption(0), "Ok. ->");
    EXPECT_EQ(tabs().caption(1), "Ok. ->");
    EXPECT_EQ(tabs().caption(2), "End.");
    EXPECT_EQ(tabs().selected(), 2);
    EXPECT_EQ(panels_shown(), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(win::has_visible_style(control(Form1::Picture3)));
    EXPECT_TRUE(win::has_visible_style(control(Form1::Picture4)));
    EXPECT_TRUE(IsWindowEnabled(list().hwnd()));

    // The stand-in's built-in listing has 12 lines, 418 bytes. The bar runs
    // over the listing's bytes, read once.
    std::int64_t lines = 12;
    if (!fixture.empty()) {
      const std::string text = testing::read_bytes(fixture);
      lines = std::count(text.begin(), text.end(), '\n');
    }
    win::ProgressBar bar(control(Form1::ProgressBar1));
    // The bar's maximum is the listing's size in bytes, not its line count: 418 for the built-in
    // listing and the file's size for the big one.
    EXPECT_EQ(bar.high(), fixture.empty() ? 418 : static_cast<int>(file_size(fixture)));
    EXPECT_EQ(bar.pos(), bar.high()) << "the bar ends at its maximum";

    // The data file just written is the yardstick. The list is compared with it row by row, so a
    // missing, doubled or misplaced row in the list shows up.
    const auto rows = testing::game_rows(testing::read_bytes(data_file()));
    ASSERT_EQ(list().item_count(), static_cast<int>(rows.size()));
    ASSERT_FALSE(rows.empty());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const auto fields = split_row(rows[k]);
      ASSERT_EQ(fields.size(), 9u) << rows[k];
      const int row = static_cast<int>(k);
      // The columns take the fields in an order of their own: name 0, merge name 8, description 1,
      // file name 4, then size 6 before CRC 5. An empty merge name is shown as "NA", while an
      // empty CRC stays empty.
      const std::string expected[6] = {fields[0], fields[8].empty() ? "NA" : fields[8],
                                       fields[1], fields[4],
                                       fields[6], fields[5]};
      // ASSERT rather than EXPECT: the big listing has 216,000 cells, and one shifted row would
      // otherwise print a failure for nearly all of them.
      for (int column = 0; column < 6; ++column) {
        ASSERT_EQ(list().item_text(row, column), expected[column])
            << "row " << k << " column " << column;
      }
    }
    // Checked on the big listing alone, since three rows need no scroll bar.
    if (!fixture.empty()) {
      const LONG_PTR style = GetWindowLongPtrW(list().hwnd(), GWL_STYLE);
      EXPECT_TRUE(style & WS_VSCROLL) << "a full list scrolls down";
      EXPECT_FALSE(style & WS_HSCROLL) << "the columns leave room for the vertical scroll bar";
    }
    // The end step names the file written and its rows; the line under the
    // bar gave the conversion's progress, not the emulator's megabytes.
    EXPECT_TRUE(names_the_data_file(text(Form1::Label7), data_file())) << text(Form1::Label7);
    // Just the beginning is compared. The second pass replaces the data file of the first, so the
    // end step may go on to tell what changed.
    EXPECT_THAT(text(Form1::Text3),
                ::testing::StartsWith(win::format_count(static_cast<std::int64_t>(rows.size())) +
                                      " rows written, one for each ROM image."));
    EXPECT_EQ(text(Form1::Label8),
              "Converting the listing: line " + win::format_count(lines) + " (100%).");
    if (fixture.empty()) {
      // Fixed facts of the built-in listing, checked apart from the data file. They would catch a
      // mistake that the file and the list share, which the comparison above cannot see.
      EXPECT_EQ(list().item_text(1, 1), "xyz.bin");
      EXPECT_EQ(list().item_text(2, 5), "") << "a ROM without CRC";
      testing::save_screenshot(form.hwnd(), "wizard-3-end");
    }
    form_.reset();
  }
}

// The data file keeps the listing's bytes; the list shows them as text:
// UTF-8 where they are UTF-8, the ANSI code page where they are not, and a
// NUL inside a value cuts none of the row's other columns.
TEST_F(WizardTest, ListShowsTheListingsTextDecoded) {
  using namespace std::string_literals;
  // The s suffix makes this a std::string with its full length; as a plain literal it would end at
  // the first NUL inside. The characters after the \x escapes matter too: a space, a "." or a "<"
  // ends the escape, whereas a hexadecimal digit there would be taken into it.
  const std::string listing =
      "<?xml version=\"1.0\"?>\n<mame>\n"
      "\t<machine name=\"fr\">\n\t\t<description>Attaché (Bürö) – Жора 日本語 🎮</description>\n"
      "\t\t<rom name=\"é.bin\" size=\"1\" crc=\"00000001\"/>\n"
      "\t<machine name=\"latin1\">\n\t\t<description>Attach\xe9 \xb5</description>\n"
      "\t\t<rom name=\"a.bin\" merge=\"\xe9.bin\" size=\"2\" crc=\"00000002\"/>\n"
      "\t<machine name=\"nul\">\n\t\t<description>N\0L</description>\n"
      "\t\t<rom name=\"x\0y.bin\" size=\"3\" crc=\"00000003\"/>\n"
      "</mame>\n"s;
  const std::string fixture = work_.file("utf8-fixture.xml");
  testing::write_bytes(fixture, listing);
  set_environment("MESS2RC_STANDIN_FIXTURE", fixture);
  Form1& form = open();
  set_text(Form1::Text1, romcenter_.path());
  set_text(Form1::Text2, standin_emulator());
  run_and_wait();
  ASSERT_THAT(errors_, ::testing::IsEmpty());

  // Gives the text that this system's ANSI code page makes of the bytes, so the expected values
  // follow the machine and not a fixed table. The buffer starts zeroed and the inputs are single
  // bytes, so the result is always closed by a null.
  const auto ansi = [](std::string_view bytes) {
    wchar_t wide[8] = {};
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide, 8);
    return to_utf8(wide);
  };
  // Which decoding applies is settled value by value: in the second row "a.bin" is plain UTF-8
  // while the merge name and the description fall back to the ANSI code page. A NUL is shown as
  // the sign U+2400, because a real one would end the cell's text there.
  const std::string expected[3][6] = {
      {"fr", "NA", "Attaché (Bürö) – Жора 日本語 🎮", "é.bin", "1", "00000001"},
      {"latin1", ansi("\xe9") + ".bin", "Attach" + ansi("\xe9") + " " + ansi("\xb5"), "a.bin", "2",
       "00000002"},
      {"nul", "NA", "N\u2400L", "x\u2400y.bin", "3", "00000003"},
  };
  ASSERT_EQ(list().item_count(), 3);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 6; ++column) {
      EXPECT_EQ(list().item_text(row, column), expected[row][column])
          << "row " << row << " column " << column;
    }
  }
  // The window keeps its size, and its columns cut long texts: resting on
  // a row shows them whole, one column a line.
  EXPECT_TRUE(ListView_GetExtendedListViewStyle(list().hwnd()) & LVS_EX_INFOTIP);
  // Builds by hand the notification a list view sends its parent when the mouse rests on a row.
  // The window writes its text into the buffer given, within cchTextMax characters. SendMessageW
  // returns after the window has answered, so the local buffer lives long enough.
  wchar_t tip_text[512] = {};
  NMLVGETINFOTIPW tip{};
  tip.hdr.hwndFrom = list().hwnd();
  tip.hdr.idFrom = Form1::ListView1;
  tip.hdr.code = LVN_GETINFOTIPW;
  tip.pszText = tip_text;
  tip.cchTextMax = static_cast<int>(std::size(tip_text));
  tip.iItem = 0;
  SendMessageW(form.hwnd(), WM_NOTIFY, Form1::ListView1, reinterpret_cast<LPARAM>(&tip));
  EXPECT_EQ(to_utf8(tip_text),
            "Name : fr\r\nClone of: NA\r\nInfo: Attaché (Bürö) – Жора 日本語 🎮\r\n"
            "File name: é.bin\r\nSize: 1\r\nCRC: 00000001");
  EXPECT_EQ(ansi("\xe9"), "é") << "the ANSI code page under Wine is " << GetACP();
  // The data file is the listing's bytes, whatever the list shows.
  const auto rows = testing::game_rows(testing::read_bytes(data_file()));
  // The data file still has the single byte 0xE9 and the real NUL, in the merge name (field 8) and
  // the file name (field 4). The expected NUL needs the s suffix again, or the comparison would
  // stop at "x".
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(split_row(rows[1])[8], "\xe9.bin");
  EXPECT_EQ(split_row(rows[2])[4], "x\0y.bin"s);
  testing::save_screenshot(form.hwnd(), "wizard-utf8-list");
}

// Paths beyond the ANSI code page and past 260 characters, typed into the
// fields, reach the run as the user typed them.
TEST_F(WizardTest, TypedPathsReachTheRunUnchanged) {
  // 3 + 150 + 1 + 150 makes 304 characters for the folder and 316 with the emulator's name, both
  // past the 260 of MAX_PATH. Each folder name stays below the 255 that file systems commonly
  // allow.
  const std::string long_dir = "C:\\" + std::string(150, 'r') + "\\" + std::string(150, 'c');
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Жора\\日本語\\🎮 RomCenter", "D:\\Эму\\模拟器\\🕹\\messgui.exe"},
      {long_dir, long_dir + "\\messgui.exe"},
  };
  for (const auto& [romcenter, emulator] : cases) {
    // The replaced run just notes the paths it is given, so neither of them has to exist. It
    // writes to these locals, and they are read once run_and_wait has seen the run end. An unset
    // RomCenter folder becomes "", which matches no case and so fails the test.
    std::string seen_romcenter, seen_emulator;
    Form1Options options;
    options.run = [&](mess2rc::Run&, RunView&, const RunSettings& settings) {
      seen_romcenter = settings.romcenter_dir.value_or("");
      seen_emulator = settings.emulator;
    };
    open(options);
    set_text(Form1::Text1, romcenter);
    set_text(Form1::Text2, emulator);
    EXPECT_EQ(text(Form1::Text1), romcenter);
    run_and_wait();
    EXPECT_EQ(seen_romcenter, romcenter);
    EXPECT_EQ(seen_emulator, emulator);
    form_.reset();
  }
}

// The close box leaves as Exit does: the work files go either way.
TEST_F(WizardTest, ExitAndTheCloseBoxRemoveTheWorkFiles) {
  for (const bool by_exit : {true, false}) {
    SCOPED_TRACE(by_exit ? "Exit." : "frame close");
    Form1& form = open();
    set_text(Form1::Text1, romcenter_.path());
    set_text(Form1::Text2, standin_emulator());
    run_and_wait();
    // Read before the window closes. It must not be empty, or the later check that the folder is
    // gone would prove nothing.
    const std::string folder = form.work_folder();
    ASSERT_FALSE(folder.empty());

    // The counter is compared with its value just before the close, since windows closed earlier
    // in the same process may already have raised it.
    const int closed = testing::last_window_closed_count();
    if (by_exit) {
      SendMessageW(control(Form1::Command2), BM_CLICK, 0, 0);
    } else {
      SendMessageW(form.hwnd(), WM_CLOSE, 0, 0);
    }
    // The Form1 object lives on in form_ after its window is gone and then reports a null handle.
    // That is how the tests tell a closed window without touching a dead object.
    EXPECT_EQ(form.hwnd(), nullptr) << "the window is closed";
    EXPECT_EQ(testing::last_window_closed_count(), closed + 1) << "the program ends";
    EXPECT_FALSE(path_exists(folder));
    EXPECT_THAT(testing::list_dir(work_.path()), ::testing::IsEmpty());
    EXPECT_TRUE(path_exists(data_file()));
  }
}

TEST_F(WizardTest, ProgramEndsOnlyWhenTheNotesWindowIsClosedToo) {
  Form1& form = open();
  testing::choose_menu(form.hwnd(), Form1::Mnu_notes);
  ASSERT_NE(Form2::instance(), nullptr);
  // One count serves both checks: it must be unchanged after the main window has closed, and one
  // higher after the notes window has closed as well. Ending the program at the first close would
  // take the open notes away from the user.
  const int closed = testing::last_window_closed_count();
  SendMessageW(control(Form1::Command2), BM_CLICK, 0, 0);
  EXPECT_EQ(form.hwnd(), nullptr);
  EXPECT_EQ(testing::last_window_closed_count(), closed);
  SendMessageW(Form2::instance()->control(Form2::Command1), BM_CLICK, 0, 0);
  EXPECT_EQ(Form2::instance(), nullptr);
  EXPECT_EQ(testing::last_window_closed_count(), closed + 1);
}

TEST_F(WizardTest, FailedRunSaysSoAndGoesBackToStepOne) {
  const std::string earlier = "[CREDITS]\r\nearlier data file\r\n";
  // The three failures come at different points: before anything is written, in the middle of the
  // listing, and at the start of the emulator. All three must leave the same step one behind, with
  // the fields as the user typed them.
  const struct {
    const char* name;
    bool datas_folder;
    bool emulator_fails;
    const char* message_part;
  } cases[] = {
      {"no datas folder", false, false, "datas"},
      {"emulator fails half way", true, true, "mess2rc-standin-emulator"},
      {"emulator missing", true, false, "no-such-emulator.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of its own for each case, as the fixture's already contains "datas" and the first
    // case needs one without.
    ScratchDir romcenter;
    if (c.datas_folder) {
      testing::make_dir(romcenter.file("datas"));
      testing::write_bytes(romcenter.file("datas") + "\\Mess bios v0.88.dat", earlier);
    }
    if (c.emulator_fails) set_environment("MESS2RC_STANDIN_FAIL_HALF", "1");
    const std::string emulator = std::string(c.message_part) == "no-such-emulator.exe"
                                     ? work_.file("no-such-emulator.exe")
                                     : standin_emulator();
    errors_.clear();
    open();
    set_text(Form1::Text1, romcenter.path());
    set_text(Form1::Text2, emulator);
    run_and_wait();

    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_THAT(errors_[0], HasSubstr(c.message_part));
    EXPECT_EQ(tabs().selected(), 0);
    EXPECT_EQ(tabs().caption(0), "Step One.");
    EXPECT_EQ(tabs().caption(1), "Step Two.");
    EXPECT_EQ(panels_shown(), (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(win::has_visible_style(control(Form1::Picture3)));
    EXPECT_FALSE(win::has_visible_style(control(Form1::Picture4)));
    EXPECT_TRUE(IsWindowEnabled(control(Form1::Command1)));
    EXPECT_EQ(text(Form1::Text1), romcenter.path());
    EXPECT_EQ(text(Form1::Text2), emulator);
    // The emulator that fails half way may already have put rows into the list. They must go, or
    // the list would show a conversion that left no data file.
    EXPECT_EQ(list().item_count(), 0);
    if (c.datas_folder) {
      EXPECT_EQ(testing::read_bytes(romcenter.file("datas") + "\\Mess bios v0.88.dat"), earlier);
    }
    form_.reset();
    // Removed here and not just in TearDown, so the emulator told to fail half way does not affect
    // the case after it.
    for (const std::string& name : environment_)
      SetEnvironmentVariableW(to_wide(name).c_str(), nullptr);
  }
}

// A run that reports part of a pass, then holds until released.
Form1Options held_run(HANDLE release, std::atomic<int>& runs) {
  // The caller owns the event and the counter, and both must outlive the run: the callback keeps
  // the handle and a reference to runs. The wait ends after 60 seconds by itself, so a test that
  // stops early does not hang for good.
  Form1Options options;
  options.run = [release, &runs](mess2rc::Run&, RunView& view, const RunSettings&) {
    ++runs;
    view.show_extract_mark();
    view.enable_rom_list();
    view.set_progress_min(0);
    view.set_progress_max(200);
    // 120 of 200 steps, so the bar stands at 120 and not at its end while the run is held. Every
    // third line has a parent name, the others "NA".
    for (int line = 1; line <= 120; ++line) {
      view.set_progress_value(line);
      const std::string name = "sys" + std::to_string(line / 4),
                        rom = "rom" + std::to_string(line) + ".bin";
      view.add_rom_row(
          line, {name, line % 3 ? "NA" : "parent.bin", "System " + name, rom, "4096", "0badf00d"});
    }
    view.repaint_window();
    WaitForSingleObject(release, 60000);
  };
  return options;
}

// While the pass runs, the window answers, shows its progress, and the run
// button cannot start a second run.
TEST_F(WizardTest, StepTwoKeepsAnsweringWhileThePassRuns) {
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> runs{0};
  Form1& form = open(held_run(release, runs));
  SendMessageW(control(Form1::Command1), BM_CLICK, 0, 0);
  // The 120th row is the last thing the run reports before it waits, so once the list holds them
  // all the window can be examined while the run stands still.
  ASSERT_TRUE(
      testing::pump_until([&] { return list().item_count() == 120; }, std::chrono::seconds(10)));

  DWORD_PTR answer = 0;
  EXPECT_NE(SendMessageTimeoutW(form.hwnd(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer), 0);
  EXPECT_EQ(tabs().selected(), 1);
  EXPECT_EQ(tabs().caption(0), "Ok. ->");
  EXPECT_EQ(panels_shown(), (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(win::has_visible_style(control(Form1::Picture3)));
  EXPECT_FALSE(win::has_visible_style(control(Form1::Picture4)));
  EXPECT_EQ(win::ProgressBar(control(Form1::ProgressBar1)).pos(), 120);
  EXPECT_GE(list().top_index() + list().count_per_page(), 120) << "the last row is in view";
  // The second click has to be ignored. The short pump afterwards gives a second run, wrongly
  // started, the time to raise the counter.
  SendMessageW(control(Form1::Command1), BM_CLICK, 0, 0);
  testing::pump_for(std::chrono::milliseconds(100));
  EXPECT_EQ(runs, 1);
  testing::save_screenshot(form.hwnd(), "wizard-2-step-two");

  SetEvent(release);
  // The run is waiting on the event, so its handle may be closed only after the run has ended.
  ASSERT_TRUE(testing::pump_until([&] { return !form.running(); }));
  EXPECT_EQ(tabs().selected(), 2);
  CloseHandle(release);
}

// A run that reports the emulator at work until it is told to stop, as a
// run stops on an interrupt.
Form1Options emulator_at_work(std::atomic<bool>& stopped) {
  Form1Options options;
  // Polls as a real run would, pretending that 100 ms of emulator time pass in every 20 ms. The
  // flag is set before the throw, so the test can tell a run that noticed the request from one
  // that ended otherwise; the error is the usual way out of a stopped run.
  options.run = [&stopped](mess2rc::Run&, RunView& view, const RunSettings&) {
    view.show_extract_mark();
    for (int tick = 0; !view.stop_requested(); ++tick) {
      view.emulator_running(std::chrono::milliseconds(1000 + tick * 100), 0);
      Sleep(20);
    }
    stopped = true;
    throw Error("the run was interrupted");
  };
  return options;
}

// Closing the window during a run asks first: No goes on, Yes stops the
// run, and the window goes (ending the program) once the run has stopped,
// without a message.
TEST_F(WizardTest, ClosingDuringARunAsksWhetherToStopIt) {
  std::atomic<bool> stopped{false};
  Form1Options options = emulator_at_work(stopped);
  std::vector<std::string> questions;
  bool answer = false;
  // The callback refers to the local answer, so the test changes the user's reply between the two
  // closes without opening another window.
  options.ask = [&](HWND, const std::string& question) {
    questions.push_back(question);
    return answer;
  };
  Form1& form = open(options);
  SendMessageW(control(Form1::Command1), BM_CLICK, 0, 0);
  testing::pump_for(std::chrono::milliseconds(200));
  const int closed = testing::last_window_closed_count();

  SendMessageW(form.hwnd(), WM_CLOSE, 0, 0);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_THAT(questions[0], HasSubstr("Stop it and close"));
  // A stop request sent by mistake would need a moment to reach the run, which looks for it about
  // every 20 ms. Checking at once would pass even if "No" stopped the run.
  testing::pump_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(form.running()) << "No: the run goes on";
  EXPECT_FALSE(stopped);
  EXPECT_TRUE(IsWindowVisible(form.hwnd()));
  EXPECT_EQ(testing::last_window_closed_count(), closed);

  answer = true;
  SendMessageW(form.hwnd(), WM_CLOSE, 0, 0);
  ASSERT_EQ(questions.size(), 2u);
  ASSERT_TRUE(
      testing::pump_until([&] { return form.hwnd() == nullptr; }, std::chrono::seconds(10)));
  EXPECT_TRUE(stopped);
  EXPECT_EQ(testing::last_window_closed_count(), closed + 1);
  // The stopped run ended by throwing, yet no error may appear: the user asked for the stop and
  // has nothing to be told.
  EXPECT_THAT(errors_, ::testing::IsEmpty());
}

// While the emulator works the bar runs to and fro, the listing's size and
// the seconds show, and the rows converted so far fill the list; once the
// emulator has ended, the extraction mark shows and the bar is a bar again.
TEST_F(WizardTest, ShowsTheEmulatorAtWork) {
  HANDLE counted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Form1Options options;
  // The run stops at two points. The first wait holds it while the emulator is still reported at
  // work, the second after the extraction mark and the bar's new range, so the test sees both
  // states without racing the run. Both events are closed after the run has ended.
  options.run = [counted, finish](mess2rc::Run&, RunView& view, const RunSettings&) {
    view.enable_rom_list();
    view.emulator_running(std::chrono::milliseconds(7400), 0);
    view.add_rom_row(1, {"a5200", "NA", "Atari 5200", "5200.rom", "2048", "4248d3e3"});
    view.add_rom_row(2, {"a7800", "NA", "Atari 7800", "7800.rom", "4096", "5d13730c"});
    view.emulator_running(std::chrono::milliseconds(8100), 12'345'678);
    WaitForSingleObject(counted, 60000);
    view.show_extract_mark();
    view.set_progress_min(0);
    view.set_progress_max(10);
    view.set_progress_value(4);
    view.repaint_window();
    WaitForSingleObject(finish, 60000);
  };
  Form1& form = open(options);
  win::ProgressBar bar(control(Form1::ProgressBar1));
  SendMessageW(control(Form1::Command1), BM_CLICK, 0, 0);
  ASSERT_TRUE(testing::pump_until([&] { return bar.marquee(); }, std::chrono::seconds(10)));
  // 12,345,678 bytes read as "12.3 MB" because a megabyte is a million bytes here; dividing by
  // 1,048,576 would give 11.8. The 8100 ms of the same report are shown as whole seconds, "8 s".
  ASSERT_TRUE(
      testing::pump_until([&] { return text(Form1::Label8).find("12.3 MB") != std::string::npos; },
                          std::chrono::seconds(10)));
  EXPECT_THAT(text(Form1::Label8), HasSubstr("8 s"));
  ASSERT_TRUE(testing::pump_until([&] { return list().item_count() == 2; }));
  EXPECT_TRUE(bar.marquee());
  EXPECT_FALSE(win::has_visible_style(control(Form1::Picture3))) << "the extraction mark";
  testing::save_screenshot(form.hwnd(), "wizard-2-emulator-at-work");
  SetEvent(counted);
  ASSERT_TRUE(testing::pump_until([&] { return bar.pos() == 4; }, std::chrono::seconds(10)));
  EXPECT_FALSE(bar.marquee());
  EXPECT_TRUE(win::has_visible_style(control(Form1::Picture3)));
  EXPECT_EQ(bar.high(), 10);
  SetEvent(finish);
  ASSERT_TRUE(testing::pump_until([&] { return !form.running(); }));
  CloseHandle(counted);
  CloseHandle(finish);
}

TEST_F(WizardTest, EmptyFieldsAreAskedFor) {
  // A field of blanks counts as empty. With both fields empty the RomCenter folder is asked for
  // and nothing else, so the user gets one message at a time.
  const struct {
    const char* romcenter;
    const char* emulator;
    const char* message;
  } cases[] = {
      {"", "C:\\mess\\messgui.exe", "give the RomCenter folder"},
      {"  ", "C:\\mess\\messgui.exe", "give the RomCenter folder"},
      {"C:\\RomCenter", "", "give the emulator's path"},
      {"", "", "give the RomCenter folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.romcenter + "] [" + c.emulator + "]");
    int runs = 0;
    Form1Options options;
    options.run = [&runs](mess2rc::Run&, RunView&, const RunSettings&) { ++runs; };
    errors_.clear();
    open(options);
    set_text(Form1::Text1, c.romcenter);
    set_text(Form1::Text2, c.emulator);
    // Clicks directly, because no run should start at all. The pump that follows leaves time for
    // one started by mistake to raise runs.
    SendMessageW(control(Form1::Command1), BM_CLICK, 0, 0);
    testing::pump_for(std::chrono::milliseconds(50));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_THAT(errors_[0], HasSubstr(c.message));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(tabs().selected(), 0);
    EXPECT_EQ(panels_shown(), (std::vector<bool>{true, false, false}));
    form_.reset();
  }
}

TEST_F(WizardTest, EscClosesTheNotesWindow) {
  Form1& form = open();
  testing::choose_menu(form.hwnd(), Form1::Mnu_notes);
  ASSERT_NE(Form2::instance(), nullptr);
  HWND text = Form2::instance()->control(Form2::Text1);
  SetFocus(text);
  // Posted to the control that has the focus, so that the key passes through the message loop as a
  // typed one does. Sent directly, it would reach the text box alone.
  PostMessageW(text, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_TRUE(
      testing::pump_until([] { return Form2::instance() == nullptr; }, std::chrono::seconds(5)));
  EXPECT_NE(form.hwnd(), nullptr) << "the main window stays";
}

// The real run: an emulator that writes nothing and never ends. The bar runs
// to and fro; closing with Yes, or Stop, stops the emulator, keeps the
// earlier data file byte for byte and leaves no work file. After Stop the
// window stays, at step one, with nothing to tell.
TEST_F(WizardTest, ClosingOrStopStopsARealRunAndLeavesNothing) {
  for (const bool by_stop : {false, true}) {
    SCOPED_TRACE(by_stop ? "Stop" : "close, Yes");
    const std::string earlier = "[CREDITS]\r\nearlier data file\r\n";
    testing::write_bytes(data_file(), earlier);
    // Each pass has its own heartbeat file. With one name for both, the file left by the first
    // pass would make the second believe that its emulator was already running.
    const std::string heartbeat = work_.file(by_stop ? "heartbeat-stop" : "heartbeat");
    set_environment("MESS2RC_STANDIN_SLEEP_FOREVER", "1");
    set_environment("MESS2RC_STANDIN_HEARTBEAT", heartbeat);
    Form1Options options;
    options.ask = [](HWND, const std::string&) { return true; };
    Form1& form = open(options);
    set_text(Form1::Text1, romcenter_.path());
    set_text(Form1::Text2, standin_emulator());
    SendMessageW(control(Form1::Command1), BM_CLICK, 0, 0);
    win::ProgressBar bar(control(Form1::ProgressBar1));
    // Both conditions are needed: the marquee shows that the window is following the emulator, and
    // the heartbeat file that the process is truly running. Without the second, the stop might
    // come before there is anything to stop.
    ASSERT_TRUE(testing::pump_until([&] { return bar.marquee() && path_exists(heartbeat); },
                                    std::chrono::seconds(30)));
    EXPECT_THAT(text(Form1::Label8), HasSubstr("0.0 MB"));
    const std::string folder = form.work_folder();
    ASSERT_FALSE(folder.empty());

    // Stop and closing part ways here. Stop leaves the window open at step one with the run button
    // enabled and an exit status of its own, while closing takes the window away; the checks after
    // the branch hold for both.
    if (by_stop) {
      EXPECT_TRUE(IsWindowVisible(control(Form1::Command4)));
      SendMessageW(control(Form1::Command4), BM_CLICK, 0, 0);
      ASSERT_TRUE(testing::pump_until([&] { return !form.running(); }, std::chrono::seconds(20)));
      testing::pump_for(std::chrono::milliseconds(100));
      EXPECT_TRUE(IsWindowVisible(form.hwnd()));
      EXPECT_TRUE(IsWindowVisible(control(Form1::pannel0)));
      EXPECT_TRUE(IsWindowEnabled(control(Form1::Command1)));
      EXPECT_EQ(form.exit_status(), Form1::exit_stopped);
    } else {
      SendMessageW(form.hwnd(), WM_CLOSE, 0, 0);
      ASSERT_TRUE(
          testing::pump_until([&] { return form.hwnd() == nullptr; }, std::chrono::seconds(20)));
    }
    // The run's end alone does not prove that the emulator is gone; a process left behind would go
    // on writing its heartbeat.
    EXPECT_TRUE(testing::heartbeat_writer_ends(heartbeat, std::chrono::seconds(5)))
        << "the emulator still runs";
    EXPECT_FALSE(path_exists(folder));
    EXPECT_EQ(testing::read_bytes(data_file()), earlier);
    EXPECT_THAT(errors_, ::testing::IsEmpty());
    // After Stop the window is still open. With no run going on it closes here.
    if (by_stop) SendMessageW(form.hwnd(), WM_CLOSE, 0, 0);
  }
}

// When the emulator fails, what it wrote on its error output is worth more
// than its exit status: the message shows it.
TEST_F(WizardTest, AFailedEmulatorsErrorOutputIsShown) {
  // The emulator writes a line on its error output, prints no listing and exits with 3, so the
  // message has its choice between the line and the status.
  set_environment("MESS2RC_STANDIN_ERROR_OUTPUT", "cannot open roms/abc.zip: no such file\n");
  set_environment("MESS2RC_STANDIN_PRINT_NOTHING", "1");
  set_environment("MESS2RC_STANDIN_EXIT_STATUS", "3");
  Form1& form = open();
  set_text(Form1::Text1, romcenter_.path());
  set_text(Form1::Text2, standin_emulator());
  run_and_wait();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], HasSubstr("cannot open roms/abc.zip: no such file"));
  // The wizard's user has no command line, so the message must not contain anything that looks
  // like one of its options.
  EXPECT_THAT(errors_[0], ::testing::Not(HasSubstr("--")));
  // Closed after the failure, at step one: its work files go too.
  const std::string folder = form.work_folder();
  SendMessageW(form.hwnd(), WM_CLOSE, 0, 0);
  // One check for two facts: a work folder had been made, and it is gone now. An empty name fails
  // it just as a folder left behind does.
  EXPECT_FALSE(folder.empty() || path_exists(folder));
  EXPECT_THAT(testing::list_dir(work_.path()), ::testing::IsEmpty());
}

TEST_F(WizardTest, LaysOutForTheMonitorsDpi) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved to a 150 % monitor" : "opened at 150 %");
    // The override holds for the whole program, so it is taken back as soon as the window is open;
    // left in place it would change the size of every window opened later. In the moved case the
    // window opens at the real dpi and learns of 144 from the message.
    if (!moved) win::set_dpi_override(144);
    Form1& form = open();
    win::set_dpi_override(0);
    const int width_at_open = list().column_width(0);
    // WM_DPICHANGED carries the new dpi for both axes and a suggested rectangle. The rectangle
    // given here is the window's present one, not enlarged, so the check that follows passes only
    // if the window works out its size from the dpi.
    if (moved) {
      RECT suggested;
      GetWindowRect(form.hwnd(), &suggested);
      SendMessageW(form.hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                   reinterpret_cast<LPARAM>(&suggested));
      EXPECT_EQ(list().column_width(0), MulDiv(width_at_open, 144, win::window_dpi(form.hwnd())));
    }
    RECT box;
    GetWindowRect(form.hwnd(), &box);
    // The exact values are 907.5 by 450 for the window and 883.5 by 36 for the button. MulDiv
    // rounds halves up, to 908 and 884; plain integer division would be one pixel short in both
    // widths.
    EXPECT_EQ(box.right - box.left, MulDiv(9075, 144, 1440));
    EXPECT_EQ(box.bottom - box.top, MulDiv(4500, 144, 1440));
    RECT button;
    GetWindowRect(control(Form1::Command1), &button);
    EXPECT_EQ(button.right - button.left, MulDiv(8835, 144, 1440));
    EXPECT_EQ(button.bottom - button.top, MulDiv(360, 144, 1440));
    if (!moved) testing::save_screenshot(form.hwnd(), "wizard-1-step-one-150pct");
    form_.reset();
  }
}

TEST_F(WizardTest, NotesMenuOpensOneReadOnlyNotesWindow) {
  Form1& form = open();
  testing::choose_menu(form.hwnd(), Form1::Mnu_notes);
  Form2* notes = Form2::instance();
  ASSERT_NE(notes, nullptr);
  // Chosen a second time, the menu item must bring back the same window. Comparing the pointers is
  // not enough, as a second window could exist beside the one instance() returns, so the windows
  // are counted by class too.
  testing::choose_menu(form.hwnd(), Form1::Mnu_notes);
  EXPECT_EQ(Form2::instance(), notes);
  int notes_windows = 0;
  EnumWindows(count_notes_windows, reinterpret_cast<LPARAM>(&notes_windows));
  EXPECT_EQ(notes_windows, 1);

  EXPECT_EQ(win::window_text(notes->hwnd()), "Form2");
  const auto style = GetWindowLongPtrW(notes->hwnd(), GWL_STYLE);
  EXPECT_FALSE(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
  // An owned window is destroyed together with its owner, and the notes may stay open after the
  // main window has closed.
  EXPECT_NE(GetWindow(notes->hwnd(), GW_OWNER), form.hwnd()) << "it may outlive the main window";
  RECT box;
  GetWindowRect(notes->hwnd(), &box);
  const int dpi = win::window_dpi(notes->hwnd());
  EXPECT_EQ(box.right - box.left, MulDiv(5760, dpi, 1440));
  // The width is fixed, but the height is a lower bound, so the window may be taller than its
  // nominal 240 pixels at 96 dpi.
  EXPECT_GE(box.bottom - box.top, MulDiv(3600, dpi, 1440));
  // The Exit button, the only way to close the window, shows whole.
  RECT client, exit_box;
  GetClientRect(notes->hwnd(), &client);
  GetWindowRect(notes->control(Form2::Command1), &exit_box);
  // Turns screen coordinates into the notes window's client coordinates, taking the rectangle as
  // two points. The comparison below would mean nothing with the two in different systems.
  MapWindowPoints(nullptr, notes->hwnd(), reinterpret_cast<POINT*>(&exit_box), 2);
  EXPECT_LE(exit_box.bottom, client.bottom);

  HWND text = notes->control(Form2::Text1);
  // The whole text is fixed here, so a change to the notes or to the options they describe must be
  // made in both places. The last line takes its version from the build's macro and needs no
  // change when that goes up.
  EXPECT_EQ(win::window_text(text),
            " Due to an omition (Gui rewriting) in Mess Gui (release 0.88)\r\n"
            "RomCenter and CLRpro (old release), are unable\r\n"
            "to scan Mess bios. Both called the '-listinfo'\r\n"
            " argument, how is missing in the new Mess gui.\r\n"
            "This tool able to directly convert '-listxml' \r\n"
            "argument to RomCenter data file named \r\n"
            "'Mess bios v0.88.dat' in 'Romcenter\\Datas' folder.\r\n"
            "But, you may download the latest release of \r\n"
            "RomCenter or ClrPro ... If this bug is fixed!\r\n"
            "Quorbel.\r\n"
            "(Amazing! Sources without XML mnemonics!)\r\n"
            "\r\n"
            "Options menu:\r\n"
            "Parent and BIOS links: each row names its system's parent and BIOS. RomCenter can "
            "then build split and merged sets, and no longer warns about every ROM a system "
            "shares with its parent.\r\n"
            "Text as Windows shows it: names and descriptions are decoded from the listing's XML "
            "and written in Windows-1252. RomCenter then shows accents and signs such as & as "
            "they are, not as codes.\r\n"
            "Software lists too: after the Mess data file, each software list of the emulator's "
            "hash folder (cartridges, disks, tapes) gets its own data file, 'Mess softlist "
            "<list>.dat', in the same datas folder. The hash folder beside the emulator is found "
            "by itself; otherwise you are asked for it once. A folder chosen with Software list "
            "folder... is used for every emulator until Software lists beside the emulator is "
            "chosen again.\r\n"
            "XML data file, Both data files: 'Mess bios v0.88.xml', the data file that "
            "ClrMamePro, RomVault and today's RomCenter read, with hashes and disks, instead of "
            "the RomCenter 2 one or beside it.\r\n"
            "Leave out devices, mechanical systems, ROMs never dumped: the data file lists none "
            "of them, and the end step counts them. Devices are parts that other systems use; "
            "ROMs never dumped have no CRC, and would show as missing for ever.\r\n"
            "\r\n"
            "mess2rc " MESS2RC_VERSION_STRING ". README.txt, beside mess2rc.exe, tells the rest.");
  const auto text_style = GetWindowLongPtrW(text, GWL_STYLE);
  EXPECT_TRUE(text_style & ES_READONLY);
  EXPECT_TRUE(text_style & ES_CENTER);
  EXPECT_TRUE(text_style & ES_MULTILINE);
  // Typing and pasting go nowhere.
  const std::string before = win::window_text(text);
  // Both keys are sent straight to the control, so nothing but its read-only style can turn them
  // away.
  SendMessageW(text, WM_CHAR, 'x', 0);
  SendMessageW(text, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(win::window_text(text), before);
  EXPECT_EQ(win::window_text(notes->control(Form2::Label1)), "Notes :");
  EXPECT_EQ(win::window_text(notes->control(Form2::Command1)), "Exit...");
  testing::save_screenshot(notes->hwnd(), "notes-window");

  SendMessageW(notes->control(Form2::Command1), BM_CLICK, 0, 0);
  EXPECT_EQ(Form2::instance(), nullptr);
  EXPECT_NE(form.hwnd(), nullptr) << "the main window stays";
}

// The end step tells what the user should know of the rows: values written
// as ?, and rows that RomCenter will read wrongly.
TEST_F(WizardTest, EndStepSaysWhatBecameOfTheRows) {
  using namespace std::string_literals;
  const std::string head = "<?xml version=\"1.0\"?>\n<mame>\n";
  const struct {
    const char* name;
    std::string listing;
    bool windows_text;
    std::vector<std::string> said;
  } cases[] = {
      {"clean",
       head + "\t<machine name=\"a\">\n\t\t<description>A</description>\n"
              "\t\t<rom name=\"a.bin\" size=\"1\" crc=\"00000001\"/>\n</mame>\n",
       false,
       {"1 row written, one for each ROM image."}},
      {"the separator in a description",
       head + "\t<machine name=\"a\">\n\t\t<description>A \xac B</description>\n"
              "\t\t<rom name=\"a.bin\" size=\"1\" crc=\"00000001\"/>\n"
              "\t\t<rom name=\"b.bin\" size=\"1\" crc=\"00000002\"/>\n</mame>\n",
       false,
       {"2 rows written, one for each ROM image.",
        "2 rows of the listing LISTING have a value holding the separator byte 0xAC (alone, "
        "or in a character such as \u20ac or \u00ac, whose UTF-8 bytes hold it) or a line end; "
        "RomCenter, which reads bytes, will split those rows wrongly (the first on line 5)."}},
      {"characters Windows-1252 lacks",
       head + "\t<machine name=\"a\">\n\t\t<description>Жора</description>\n"
              "\t\t<rom name=\"a.bin\" size=\"1\" crc=\"00000001\"/>\n</mame>\n",
       true,
       {"1 row written, one for each ROM image.",
        "1 value of the listing LISTING lost characters that Windows-1252 lacks or that "
        "would cut a row, written as ? (the first on line 4)."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No earlier data file: nothing is said of changes.
    DeleteFileW(to_wide(data_file()).c_str());
    const std::string listing = work_.file("listing.xml");
    testing::write_bytes(listing, c.listing);
    Form1Options options;
    options.listing = listing;
    // Saved before the window opens, because the window takes its options from the registry as it
    // starts.
    if (c.windows_text) {
      WizardSettings kept;
      kept.windows_text = true;
      save_wizard_settings(kept);
    }
    Form1& form = open(options);
    set_text(Form1::Text1, romcenter_.path());
    run_and_wait();
    ASSERT_THAT(errors_, ::testing::IsEmpty());
    // The parts are joined by line ends without one at the close, as the box shows them. The
    // comparison is for equality, so the clean case also proves that no warning appears without
    // cause.
    std::string expected;
    for (const std::string& part : c.said) expected += (expected.empty() ? "" : "\r\n") + part;
    // The listing's path, shortened to a line of the box when it is longer,
    // reads LISTING here.
    std::string summary = text(Form1::Text3);
    // Finds the shown path by its file name, then goes back to the blank before it; 11 is the
    // length of "listing.xml". This needs a path without blanks. The path is checked against the
    // real one, whole or shortened by "...", and then replaced, so the rest can be compared
    // whatever the scratch folder is called.
    if (const std::size_t end = summary.find("listing.xml"); end != std::string::npos) {
      const std::size_t start = summary.rfind(' ', end) + 1;
      const std::string shown = summary.substr(start, end + 11 - start);
      const std::size_t dots = shown.find("...");
      EXPECT_TRUE(dots == std::string::npos ? shown == listing
                                            : listing.starts_with(shown.substr(0, dots)) &&
                                                  listing.ends_with(shown.substr(dots + 3)))
          << shown;
      summary.replace(start, shown.size(), "LISTING");
    }
    EXPECT_EQ(summary, expected);
    EXPECT_TRUE(names_the_data_file(text(Form1::Label7), data_file())) << text(Form1::Label7);
    if (c.windows_text) testing::save_screenshot(form.hwnd(), "wizard-3-end-warnings");
    form_.reset();
    // The Windows text option was saved for one case and must not reach a case added after it.
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
  }
}

// A long path keeps its label in its box: its first folders give way, the
// RomCenter folder and the file name stay; the tool tip holds it whole.
TEST_F(WizardTest, EndStepShortensALongDataFilePath) {
  ScratchDir deep;
  std::string folder = deep.path();
  // Four folders of 40 letters each add 164 characters, backslashes included, which is more than
  // the label can show in its width.
  for (int i = 0; i < 4; ++i) {
    folder += "\\" + std::string(40, static_cast<char>('a' + i));
    testing::make_dir(folder);
  }
  folder += "\\RomCenter 2";
  testing::make_dir(folder);
  testing::make_dir(folder + "\\datas");
  const std::string listing = one_rom_listing();
  Form1Options options;
  options.listing = listing;
  Form1& form = open(options);
  set_text(Form1::Text1, folder);
  run_and_wait();
  ASSERT_THAT(errors_, ::testing::IsEmpty());
  const std::string shown = text(Form1::Label7);
  EXPECT_THAT(shown, ::testing::StartsWith("( Data file : \""));
  EXPECT_THAT(shown, HasSubstr("...\\RomCenter 2\\datas\\Mess bios v0.88.dat\" )"));
  // The row of 40 d's is the folder right above "RomCenter 2", so its absence shows that the
  // shortening goes all the way up to the part that must stay.
  EXPECT_THAT(shown, ::testing::Not(HasSubstr(std::string(40, 'd'))));
  HWND label_control = control(Form1::Label7);
  RECT label_area;
  GetClientRect(label_control, &label_area);
  EXPECT_LE(win::text_width(label_control,
                            reinterpret_cast<HFONT>(SendMessageW(label_control, WM_GETFONT, 0, 0)),
                            shown),
            label_area.right);
  RECT label, summary;
  GetWindowRect(control(Form1::Label7), &label);
  GetWindowRect(control(Form1::Text3), &summary);
  // Both rectangles come from GetWindowRect and so are in screen coordinates, which makes their
  // edges comparable although they belong to different controls.
  EXPECT_LE(label.right, summary.left) << "the label stays clear of the summary";
  testing::save_screenshot(form.hwnd(), "wizard-3-end-long-path");
}

// Typing in the list finds a system by its name's start, as in any Windows
// list: the first row of the system is selected and scrolled into view.
TEST_F(WizardTest, TypingInTheListFindsASystem) {
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The rows begin at 0 for alpha, 3 for pacland, 5 for pacman, 9 for Pacmania and 10 for zed, 410
  // in all. The 400 rows of zed make the list long enough that finding a system has to scroll it.
  const std::vector<std::pair<std::string, int>> systems = {
      {"alpha", 3}, {"pacland", 2}, {"pacman", 4}, {"Pacmania", 1}, {"zed", 400}};
  Form1Options options;
  options.run = [&](mess2rc::Run&, RunView& view, const RunSettings&) {
    view.enable_rom_list();
    std::int64_t position = 1;
    for (const auto& [name, roms] : systems) {
      for (int rom = 0; rom < roms; ++rom) {
        const std::string file = name + std::to_string(rom) + ".bin";
        view.add_rom_row(position++, {name, "NA", "System " + name, file, "16", "00000000"});
      }
    }
    view.repaint_window();
    WaitForSingleObject(release, 60000);
  };
  Form1& form = open(options);
  SendMessageW(control(Form1::Command1), BM_CLICK, 0, 0);
  ASSERT_TRUE(testing::pump_until([&] { return list().item_count() == 410; }));
  // Typed as a user types: each key within a moment of the last.
  ListView_EnsureVisible(list().hwnd(), 0, FALSE);
  SetFocus(list().hwnd());
  // After "zed" the selection stands at row 10, so "pacm" has to be found above it: the search
  // must not end at the bottom of the list. It also has to pass over pacland, which shares its
  // first three letters, and stop at row 5 before Pacmania.
  const struct {
    const wchar_t* typed;
    int selected;
  } typing[] = {
      {L"zed", 10}, {L"pacm", 5},  // pacman's first row, past pacland's
  };
  for (const auto& t : typing) {
    // The list takes keys typed within a moment of each other as one name.
    Sleep(1100);
    // Each letter is sent at once after the last, well within the time in which the list joins
    // them into one name.
    for (const wchar_t* key = t.typed; *key; ++key) SendMessageW(list().hwnd(), WM_CHAR, *key, 1);
    testing::pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ListView_GetNextItem(list().hwnd(), -1, LVNI_SELECTED), t.selected);
    EXPECT_EQ(ListView_GetNextItem(list().hwnd(), -1, LVNI_FOCUSED), t.selected);
    EXPECT_LE(list().top_index(), t.selected);
    EXPECT_GT(list().top_index() + list().count_per_page(), t.selected) << "the row is in view";
  }
  testing::save_screenshot(form.hwnd(), "wizard-type-ahead");
  SetEvent(release);
  ASSERT_TRUE(testing::pump_until([&] { return !form.running(); }));
  CloseHandle(release);
}

// A run that waits for its release, then ends well or with an error.
Form1Options run_released_by(HANDLE release, const char* error = nullptr) {
  // error is kept as a bare pointer and read when the run is released, so it must point to text
  // that lasts that long, as a string literal does. A null pointer lets the run end well.
  Form1Options options;
  options.run = [release, error](mess2rc::Run&, RunView& view, const RunSettings&) {
    view.show_extract_mark();
    WaitForSingleObject(release, 60000);
    if (error) throw Error(error);
  };
  return options;
}

// The close question goes when the run ends behind it: its answer comes too
// late to stop anything. Yes still closes (and the program ends); otherwise
// the run's outcome shows once the question is gone, never beneath it.
TEST_F(WizardTest, TheCloseQuestionDoesNotOutliveTheRun) {
  const struct {
    const char* name;
    const char* error;
    bool yes;
  } cases[] = {
      {"run ends well, Yes", nullptr, true},
      {"run ends well, No", nullptr, false},
      {"run fails, Yes", "the emulator failed", true},
      {"run fails, No", "the emulator failed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Form1Options options = run_released_by(release, c.error);
    bool asking = false;
    std::vector<std::string> errors_while_asking;
    // Stands for a question that stays open while messages are still handled. It releases the run,
    // waits for its end and pumps a little longer, so that an outcome wrongly shown now would come
    // while asking is still true. Then it gives the user's late answer.
    options.ask = [&](HWND, const std::string&) {
      asking = true;
      // The user reads the question while the run ends behind it.
      SetEvent(release);
      EXPECT_TRUE(testing::pump_until([&] { return !form_->running(); }));
      testing::pump_for(std::chrono::milliseconds(50));
      asking = false;
      return c.yes;
    };
    Form1& form = open(options);
    // May be set after open, since the error callback looks at error_probe_ each time an error
    // comes. It records a failure only while the question is up; the same error afterwards is what
    // a "No" should bring.
    error_probe_ = [&] {
      if (asking) errors_while_asking.push_back("an error box over the question");
    };
    SendMessageW(control(Form1::Command1), BM_CLICK, 0, 0);
    testing::pump_for(std::chrono::milliseconds(50));
    const int closed = testing::last_window_closed_count();
    SendMessageW(form.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_THAT(errors_while_asking, ::testing::IsEmpty());
    // Yes closes even though the run had already ended, and a failed run's error is then not
    // shown. After No the outcome appears as it would have without the question: the error and
    // step one, or the end step.
    if (c.yes) {
      EXPECT_EQ(form.hwnd(), nullptr) << "Yes closes";
      EXPECT_EQ(testing::last_window_closed_count(), closed + 1) << "the program ends";
      EXPECT_THAT(errors_, ::testing::IsEmpty());
    } else if (c.error) {
      ASSERT_EQ(errors_.size(), 1u);
      EXPECT_EQ(errors_[0], wizard_message(c.error));
      EXPECT_EQ(tabs().selected(), 0);
    } else {
      EXPECT_EQ(tabs().selected(), 2);
      EXPECT_EQ(panels_shown(), (std::vector<bool>{false, false, true}));
      EXPECT_THAT(errors_, ::testing::IsEmpty());
    }
    // The probe refers to locals of this pass, so it is cleared before they go out of scope.
    error_probe_ = nullptr;
    errors_.clear();
    form_.reset();
    CloseHandle(release);
  }
}

// The same with the real message box: it goes by itself when the run ends.
TEST_F(WizardTest, TheRealCloseQuestionGoesWhenTheRunEnds) {
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Form1Options options = run_released_by(release);
  // Without a callback the window asks with its own message box, which the other tests avoid.
  options.ask = nullptr;
  Form1& form = open(options);
  SendMessageW(control(Form1::Command1), BM_CLICK, 0, 0);
  testing::pump_for(std::chrono::milliseconds(50));
  std::atomic<bool> answered{false}, answered_by_test{false};
  // The main thread is held inside the message box until it closes, so another thread has to
  // release the run. The 700 ms let the question appear before that happens.
  std::thread releaser([&] {
    Sleep(700);
    SetEvent(release);
    // Should the question stay, the test answers No itself after a while
    // rather than hang.
    for (int tenth = 0; tenth < 100 && !answered; ++tenth) Sleep(100);
    if (answered) return;
    // "#32770" is the window class of dialogs, message boxes among them, and the title narrows the
    // search to this program's. The flag is set before the answer is posted, so the test can tell
    // a box that went by itself from one the test had to close.
    HWND box = FindWindowW(L"#32770", L"mess2rc");
    if (box) {
      answered_by_test = true;
      PostMessageW(box, WM_COMMAND, IDNO, 0);
    }
  });
  const auto asked = std::chrono::steady_clock::now();
  SendMessageW(form.hwnd(), WM_CLOSE, 0, 0);  // returns once the question has gone
  // Tells the thread to leave its loop, so the join below takes about a tenth of a second and not
  // the full ten seconds.
  answered = true;
  releaser.join();
  EXPECT_FALSE(answered_by_test) << "the question stayed after the run had ended";
  // A question that never showed, or that closed at once, would return well before the release at
  // 700 ms. The limit is 600 because the clock starts a little after the thread does.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(600));
  EXPECT_FALSE(form.running());
  EXPECT_NE(form.hwnd(), nullptr);
  EXPECT_EQ(tabs().selected(), 2) << "the end step shows";
  CloseHandle(release);
}

// "Software lists too": the hash folder beside the emulator is found by
// itself; without one the user is asked once, and the choice is kept (as is
// the option); a cancelled picker still gives the main data file.
// A software list that fails, or holds only disks, is told on the end step's
// first line, where the eye lands; the program's exit status says it too.
TEST_F(WizardTest, TheEndStepOpensWithWhatWentWrong) {
  // One list breaks off inside its root element and the other holds a disk and no ROM. The main
  // listing is converted all the same, so the summary has a success to report below the warning.
  const std::string listing = one_rom_listing();
  ScratchDir emulator;
  testing::make_dir(emulator.file("hash"));
  testing::write_bytes(emulator.file("hash") + "\\broken.xml", "<softwarelist name=\"b\">\n");
  testing::write_bytes(emulator.file("hash") + "\\cd.xml",
                       "<softwarelist name=\"cd\">\n<software name=\"s\">\n"
                       "<part name=\"p\" interface=\"i\"><diskarea name=\"cdrom\">"
                       "<disk name=\"d\" sha1=\"1\"/></diskarea></part>\n</software>\n"
                       "</softwarelist>\n");
  run_with_software_lists(listing, emulator.path());
  ASSERT_THAT(errors_, ::testing::IsEmpty());
  EXPECT_THAT(text(Form1::Text3),
              ::testing::StartsWith("Warning: 1 software list failed and 1 list holds only "
                                    "disks; why is told below.\r\n1 row written"));
  // The main data file was written, but one failed list is enough for the program to end with the
  // failure status.
  EXPECT_EQ(form_->exit_status(), Form1::exit_failed);
  // The broken list's path, however the box wraps, is on one line.
  HWND box = control(Form1::Text3);
  const std::wstring summary = to_wide(text(Form1::Text3));
  // Positions are counted in UTF-16 units, as the edit control counts them, which is why the text
  // was made wide. EM_LINEFROMCHAR gives the line as shown, after wrapping; the first character
  // after the line end and the last letter of "broken.xml" (end + 9) must be on the same one.
  const std::size_t end = summary.find(L"broken.xml");
  ASSERT_NE(end, std::wstring::npos);
  const std::size_t start = summary.rfind(L"\n", end) + 1;
  EXPECT_EQ(SendMessageW(box, EM_LINEFROMCHAR, start, 0),
            SendMessageW(box, EM_LINEFROMCHAR, end + 9, 0))
      << text(Form1::Text3);
}

// The changes window lines its descriptions up whatever the names' lengths,
// copies the whole list, saves it as mess2rc-cli --changes writes it (never
// over a file of the run), and shows a long list at once, its first lines
// and how many more there are.
TEST_F(WizardTest, TheChangesWindowAlignsCopiesAndSaves) {
  Form1& form = open();
  // shown is what the window displays and copies, file what saving writes. outputs names the files
  // that saving must refuse to overwrite, and folder is where the save dialog starts.
  ChangesList list;
  list.shown = "+ a\tShort name\r\n- coco3h\tLonger name\r\n~ ti99_4a\tThe longest\r\n";
  list.file = "+ a\tShort name\r\n- coco3h\tLonger name\r\n~ ti99_4a\tThe longest\r\n";
  list.outputs = {data_file()};
  list.folder = romcenter_.file("datas");
  Form3* changes = Form3::show(form.hwnd(), list, dialog_);
  ASSERT_NE(changes, nullptr);
  HWND text = changes->control(Form3::Text1);
  const std::wstring shown = to_wide(win::window_text(text));
  std::vector<int> columns;
  for (std::size_t at = 0; (at = shown.find(L'\t', at)) != std::wstring::npos; ++at) {
    // The low word of the answer is the x position of the character after the tab, where the
    // description begins. The three names differ in length, so equal positions mean that the tab
    // stop lies past the longest one.
    columns.push_back(LOWORD(SendMessageW(text, EM_POSFROMCHAR, at + 1, 0)));
  }
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0], columns[1]);
  EXPECT_EQ(columns[1], columns[2]);
  testing::save_screenshot(changes->hwnd(), "changes-window");

  SendMessageW(changes->control(Form3::Command1), BM_CLICK, 0, 0);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE clip = GetClipboardData(CF_UNICODETEXT);
  // The locked memory belongs to the clipboard, so the text is copied out by to_utf8 before the
  // lock and the clipboard are given up. Other programs share the clipboard, so it is closed as
  // soon as that is done.
  const auto* copied = clip ? static_cast<const wchar_t*>(GlobalLock(clip)) : nullptr;
  EXPECT_EQ(copied ? to_utf8(copied) : "", list.shown);
  if (copied) GlobalUnlock(clip);
  CloseClipboard();

  const std::string saved = work_.file("saved changes.txt");
  dialog_.answers = {saved};
  // save_list returns an empty string when the list was saved and also when the dialog was
  // cancelled, and a message when it refuses. Only the file's content tells the first two apart.
  EXPECT_EQ(changes->save_list(), "");
  EXPECT_EQ(testing::read_bytes(saved), list.file);
  ASSERT_EQ(dialog_.save_requests.size(), 1u);
  EXPECT_EQ(dialog_.save_requests[0].init_dir, list.folder);
  // Stands in the place of a data file of the run. Choosing it must give a refusal, and the bytes
  // read back show that the file was not emptied before the refusal.
  testing::write_bytes(data_file(), "the data file");
  dialog_.answers = {data_file()};
  EXPECT_THAT(changes->save_list(), HasSubstr("are the same file"));
  EXPECT_EQ(testing::read_bytes(data_file()), "the data file");
  dialog_.answers = {std::nullopt};
  EXPECT_EQ(changes->save_list(), "") << "cancelled";

  // 200,000 lines: the window shows its first ones at once, and says how
  // many more Copy all and Save list... give.
  ChangesList many;
  // The first 5000 lines, system0 to system4999, are shown, and the remaining 195,000 are just
  // counted in the closing line.
  for (int i = 0; i < 200000; ++i) many.shown += "+ system" + std::to_string(i) + "\tA system\r\n";
  many.file = many.shown;
  changes = Form3::show(form.hwnd(), many, dialog_);
  const std::string long_shown = win::window_text(changes->control(Form3::Text1));
  EXPECT_THAT(long_shown, ::testing::StartsWith("+ system0\tA system\r\n"));
  EXPECT_THAT(long_shown, ::testing::EndsWith("+ system4999\tA system\r\n... and 195,000 more "
                                              "lines, which Copy all and Save list... give with "
                                              "the others."));
  DestroyWindow(changes->hwnd());
}

// Both data files, with the software lists: each list gets both too, and
// the ROM list shows each row once.
TEST_F(WizardTest, BothDataFilesAreWrittenForTheSoftwareListsToo) {
  const std::string listing = one_rom_listing();
  ScratchDir emulator;
  testing::make_dir(emulator.file("hash"));
  testing::write_bytes(emulator.file("hash") + "\\tiny.xml",
                       "<?xml version=\"1.0\"?>\n<softwarelist name=\"tiny\" description=\"T\">\n"
                       "\t<software name=\"game\">\n\t\t<description>A game</description>\n"
                       "\t\t<part name=\"cart\" interface=\"x\"><dataarea name=\"rom\" size=\"4\">"
                       "<rom name=\"game.bin\" size=\"4\" crc=\"0badf00d\"/></dataarea></part>\n"
                       "\t</software>\n</softwarelist>\n");
  Form1Options options;
  options.listing = listing;
  open(options);
  testing::choose_menu(form_->hwnd(), Form1::Mnu_softlists);
  // The format is one choice for the whole run: it governs the main data file and the software
  // lists' files alike, which makes four files from two lists of one ROM each.
  testing::choose_menu(form_->hwnd(), Form1::Mnu_format_both);
  set_text(Form1::Text1, romcenter_.path());
  set_text(Form1::Text2, emulator.path() + "\\messgui.exe");
  run_and_wait();
  ASSERT_THAT(errors_, ::testing::IsEmpty());
  const std::string datas = romcenter_.file("datas");
  for (const char* name : {"Mess bios v0.88.dat", "Mess bios v0.88.xml", "Mess softlist tiny.dat",
                           "Mess softlist tiny.xml"})
    EXPECT_TRUE(path_exists(datas + "\\" + name)) << name;
  EXPECT_THAT(testing::read_bytes(datas + "\\Mess softlist tiny.xml"),
              HasSubstr("<machine name=\"game\">"));
  // One row from the main listing and one from the software list. Adding rows for each format
  // written would give four.
  EXPECT_EQ(list().item_count(), 2) << "each row once";
  EXPECT_THAT(text(Form1::Text3),
              HasSubstr("The software lists' XML data files: 1 data file written."));
}

// While another run writes into the datas folder, the wizard says that it
// waits, and writes once that run is done.
TEST_F(WizardTest, ARunWaitsForAnotherIntoTheSameFolder) {
  const std::string listing = one_rom_listing();
  // Held in an optional so that the lock can be given up in the middle of the test by reset(),
  // without waiting for the end of the scope.
  std::optional<FolderLock> other(std::in_place, data_file(), nullptr, nullptr);
  Form1Options options;
  options.listing = listing;
  open(options);
  set_text(Form1::Text1, romcenter_.path());
  SendMessageW(control(Form1::Command1), BM_CLICK, 0, 0);
  // Waits for the message rather than for a fixed time, so the check that no data file exists is
  // made while the run is known to be waiting.
  ASSERT_TRUE(testing::pump_until([&] {
    return text(Form1::Label8).starts_with("Waiting for another mess2rc run into ");
  })) << text(Form1::Label8);
  EXPECT_FALSE(path_exists(data_file()));
  other.reset();
  ASSERT_TRUE(testing::pump_until([&] { return !form_->running(); })) << "the run did not end";
  EXPECT_THAT(errors_, ::testing::IsEmpty());
  EXPECT_TRUE(path_exists(data_file()));
}

TEST_F(WizardTest, SoftwareListFolderIsFoundOrAskedForOnce) {
  const std::string listing = one_rom_listing();
  const std::string tiny_list =
      "<?xml version=\"1.0\"?>\n<softwarelist name=\"tiny\" description=\"Tiny\">\n"
      "\t<software name=\"game\">\n\t\t<description>A game</description>\n"
      "\t\t<part name=\"cart\" interface=\"x\"><dataarea name=\"rom\" size=\"4\">"
      "<rom name=\"game.bin\" size=\"4\" crc=\"0badf00d\"/></dataarea></part>\n"
      "\t</software>\n</softwarelist>\n";
  ScratchDir with_hash, without_hash, chosen;
  testing::make_dir(with_hash.file("hash"));
  testing::write_bytes(with_hash.file("hash") + "\\tiny.xml", tiny_list);
  testing::write_bytes(chosen.file("tiny.xml"), tiny_list);
  const std::string softlist_data = romcenter_.file("datas") + "\\Mess softlist tiny.dat";

  // The order of the runs matters, as the settings carry over from one window to the next: the
  // first finds the hash folder, the second asks and keeps the answer, and the third must use the
  // kept folder. In the first and third the picker would be cancelled if it did appear, so an
  // unexpected question also shows as a missing file.
  const struct {
    const char* name;
    std::string emulator_dir;
    std::optional<std::string> answer;  // nothing: the picker is cancelled
    std::size_t asked;                  // how often the picker shows
    bool written;
  } runs[] = {
      {"hash beside the emulator", with_hash.path(), std::nullopt, 0, true},
      {"no hash folder: asked", without_hash.path(), chosen.path(), 1, true},
      {"the choice is kept", without_hash.path(), std::nullopt, 0, true},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    // The data file of the run before is removed, so finding one afterwards proves that this run
    // wrote it.
    remove_file(softlist_data);
    dialog_.folder_requests.clear();
    dialog_.answers = {r.answer};
    run_with_software_lists(listing, r.emulator_dir);
    ASSERT_THAT(errors_, ::testing::IsEmpty());
    EXPECT_EQ(dialog_.folder_requests.size(), r.asked);
    EXPECT_EQ(path_exists(softlist_data), r.written);
    EXPECT_THAT(text(Form1::Text3), HasSubstr("1 data file written to "));
    EXPECT_THAT(text(Form1::Text3), HasSubstr("datas, 1 row; 0 files skipped"));
    EXPECT_TRUE(load_wizard_settings().software_lists) << "the option is kept";
    // The list's rows follow the main one's, named by their list.
    ASSERT_EQ(list().item_count(), 2);
    EXPECT_EQ(list().item_text(1, 0), "tiny");
    EXPECT_EQ(list().item_text(1, 2), "A game (game)");
    EXPECT_EQ(list().item_text(1, 3), "game.bin");
    form_.reset();
  }
  EXPECT_EQ(load_software_list_folder(), chosen.path());

  // Cancelled: the main data file all the same, and the end step says why
  // no list was converted.
  RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
  remove_file(softlist_data);
  dialog_.answers = {std::nullopt};
  Form1Options options;
  options.listing = listing;
  open(options);
  testing::choose_menu(form_->hwnd(), Form1::Mnu_softlists);
  set_text(Form1::Text1, romcenter_.path());
  set_text(Form1::Text2, without_hash.path() + "\\messgui.exe");
  run_and_wait();
  EXPECT_THAT(errors_, ::testing::IsEmpty());
  EXPECT_EQ(tabs().selected(), 2);
  EXPECT_FALSE(path_exists(softlist_data));
  EXPECT_THAT(text(Form1::Text3),
              HasSubstr("No software list was converted: no folder was chosen"));

  // "Software list folder..." changes the folder kept; "Software lists
  // beside the emulator" forgets it. The menu shows which holds.
  const auto checked = [&](Form1::Control item) {
    // Looks the item up by its command, so it is found inside the Options menu without knowing its
    // place there.
    return (GetMenuState(GetMenu(form_->hwnd()), item, MF_BYCOMMAND) & MF_CHECKED) != 0;
  };
  EXPECT_TRUE(checked(Form1::Mnu_softlist_beside));
  dialog_.folder_requests.clear();
  dialog_.answers = {chosen.path()};
  testing::choose_menu(form_->hwnd(), Form1::Mnu_softlist_folder);
  EXPECT_EQ(dialog_.folder_requests.size(), 1u);
  EXPECT_EQ(load_software_list_folder(), chosen.path());
  EXPECT_TRUE(checked(Form1::Mnu_softlist_folder));
  EXPECT_FALSE(checked(Form1::Mnu_softlist_beside));
  form_.reset();

  // The folder kept is used even beside an emulator with a hash folder of
  // its own, and the end step says which folder it was.
  testing::write_bytes(chosen.file("tiny.xml"),
                       std::string(tiny_list).replace(tiny_list.find("A game"), 6, "Chosen"));
  run_with_software_lists(listing, with_hash.path());
  // The two folders have the same list with different descriptions, so the text in the row tells
  // which folder was read. The option is still on from before, so run_with_software_lists does not
  // touch the menu.
  ASSERT_EQ(list().item_count(), 2);
  EXPECT_EQ(list().item_text(1, 2), "Chosen (game)");
  EXPECT_THAT(text(Form1::Text3), HasSubstr("Software lists read from "));
  testing::choose_menu(form_->hwnd(), Form1::Mnu_softlist_beside);
  // Nothing is stored once the item beside the emulator is chosen, and the next window therefore
  // goes back to the emulator's own hash folder.
  EXPECT_EQ(load_software_list_folder(), std::nullopt);
  EXPECT_TRUE(checked(Form1::Mnu_softlist_beside));
  form_.reset();
  run_with_software_lists(listing, with_hash.path());
  ASSERT_EQ(list().item_count(), 2);
  EXPECT_EQ(list().item_text(1, 2), "A game (game)") << "beside the emulator again";
  form_.reset();

  // An emulator that is not there: the run says so, and no folder is asked
  // for before it.
  RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
  dialog_.folder_requests.clear();
  dialog_.answers = {chosen.path()};
  errors_.clear();
  // Opened without a listing this time, so the run really needs the emulator, which is not in its
  // folder.
  open();
  testing::choose_menu(form_->hwnd(), Form1::Mnu_softlists);
  set_text(Form1::Text1, romcenter_.path());
  set_text(Form1::Text2, without_hash.path() + "\\messgui.exe");
  run_and_wait();
  // A valid folder was ready as the answer, so a question asked too early would be counted here.
  // Asking for a folder would be pointless when the run cannot start anyway.
  EXPECT_EQ(dialog_.folder_requests.size(), 0u);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], HasSubstr("messgui.exe"));
}

}  // namespace
}  // namespace mess2rc
