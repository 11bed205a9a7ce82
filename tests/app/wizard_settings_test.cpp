// What the wizard keeps between starts (HKEY_CURRENT_USER\Software\mess2rc)
// and its Options menu, whose choices must give the very bytes that
// mess2rc-cli.exe writes with the matching options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/settings.h"
#include "base/file_io.h"
#include "base/text.h"
#include "support/test_support.h"
#include "wizard_test_support.h"

namespace mess2rc {
namespace {

using testing::ScratchDir;

std::string standin_emulator() {
  std::string dir = program_directory();
  return dir.substr(0, dir.find_last_of('\\')) + "\\standin\\" + MESS2RC_STANDIN_FILE;
}

void forget_everything() {
  RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\RomCenter2");
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\RomCenter");
}

class WizardSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::init_windows();
    forget_everything();
    testing::make_dir(romcenter_.file("datas"));
    // The stand-in emulator prints the sample listing: a clone and an
    // XML reference, so that either option changes the data file.
    SetEnvironmentVariableW(L"MESS2RC_STANDIN_FIXTURE", to_wide(MESS2RC_SAMPLE_LISTING).c_str());
  }
  void TearDown() override {
    form_.reset();
    SetEnvironmentVariableW(L"MESS2RC_STANDIN_FIXTURE", nullptr);
    forget_everything();
  }

  Form1& open() {
    form_.reset();
    Form1Options options;
    options.work_parent = work_.path();
    options.show_error = [this](HWND, const std::string& message) { errors_.push_back(message); };
    form_ = std::make_unique<Form1>(std::move(options));
    EXPECT_TRUE(form_->create(SW_SHOWNORMAL));
    return *form_;
  }
  std::string text(Form1::Control id) const { return win::window_text(form_->control(id)); }
  void set_text(Form1::Control id, const std::string& value) {
    win::set_window_text(form_->control(id), value);
  }
  bool checked(Form1::Control item) const {
    return GetMenuState(GetMenu(form_->hwnd()), item, MF_BYCOMMAND) & MF_CHECKED;
  }
  void set_options(bool links, bool windows_text, const std::string& skip = "") {
    const struct {
      Form1::Control item;
      bool on;
    } items[] = {
        {Form1::Mnu_links, links},
        {Form1::Mnu_windows_text, windows_text},
        {Form1::Mnu_skip_devices, skip.find("devices") != std::string::npos},
        {Form1::Mnu_skip_mechanical, skip.find("mechanical") != std::string::npos},
        {Form1::Mnu_skip_nodump, skip.find("nodump") != std::string::npos},
    };
    for (const auto& i : items)
      if (checked(i.item) != i.on) testing::choose_menu(form_->hwnd(), i.item);
  }
  // A run from the fields as they stand; true when it reached the end step.
  bool run() {
    errors_.clear();
    SendMessageW(form_->control(Form1::Command1), BM_CLICK, 0, 0);
    EXPECT_TRUE(testing::pump_until([&] { return !form_->running(); })) << "the run did not end";
    return errors_.empty() && win::TabStrip(form_->control(Form1::TabStrip1)).selected() == 2;
  }
  std::string data_file() const { return romcenter_.file("datas") + "\\Mess bios v0.88.dat"; }

  ScratchDir work_, romcenter_;
  std::vector<std::string> errors_;
  std::unique_ptr<Form1> form_;
};

// The window behind the open menu, for take_menu_shot.
HWND menu_shot_window;

// A timer procedure (a stdcall function on 32-bit Windows, which no lambda
// converts to): run inside the menu's own loop, it checks that the menu is
// open, takes the picture and closes the menu.
void CALLBACK take_menu_shot(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  HWND popup = FindWindowW(L"#32768", nullptr);
  EXPECT_TRUE(popup && IsWindowVisible(popup)) << "the Options menu is not open";
  testing::save_screenshot(menu_shot_window, "options-menu");
  EndMenu();
}

TEST_F(WizardSettingsTest, OptionsMenuStandsBesideNotesWithItsChoicesOff) {
  Form1& form = open();
  HMENU menu = GetMenu(form.hwnd());
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  wchar_t caption[64] = {};
  GetMenuStringW(menu, 1, caption, static_cast<int>(std::size(caption)), MF_BYPOSITION);
  EXPECT_STREQ(caption, L"&Options");
  HMENU options = GetSubMenu(menu, 1);
  ASSERT_NE(options, nullptr);
  const wchar_t* const items[] = {L"Parent and BIOS &links",
                                  L"&Text as Windows shows it",
                                  L"&Software lists too",
                                  L"Software lists &beside the emulator",
                                  L"Software list &folder...",
                                  L"",
                                  L"Data file for &RomCenter 2",
                                  L"&XML data file (Mess bios v0.88.xml)",
                                  L"Both data files",
                                  L"",
                                  L"Leave out &devices",
                                  L"Leave out &mechanical systems",
                                  L"Leave out ROMs &never dumped"};
  ASSERT_EQ(GetMenuItemCount(options), 13);
  for (int i = 0; i < 13; ++i) {
    GetMenuStringW(options, i, caption, static_cast<int>(std::size(caption)), MF_BYPOSITION);
    EXPECT_STREQ(caption, items[i]);
  }
  EXPECT_FALSE(checked(Form1::Mnu_links));
  EXPECT_FALSE(checked(Form1::Mnu_windows_text));
  EXPECT_FALSE(checked(Form1::Mnu_softlists));
  EXPECT_TRUE(checked(Form1::Mnu_format_romcenter)) << "RomCenter 2's data file, as ever";
  EXPECT_FALSE(checked(Form1::Mnu_format_xml));
  testing::choose_menu(form.hwnd(), Form1::Mnu_links);
  EXPECT_TRUE(checked(Form1::Mnu_links));
  EXPECT_FALSE(checked(Form1::Mnu_windows_text));
  testing::choose_menu(form.hwnd(), Form1::Mnu_links);
  EXPECT_FALSE(checked(Form1::Mnu_links));

  // Opened with the mouse, one item checked, as a user sees it: the menu
  // shows over the window while the menu's own loop runs, so the picture is
  // taken from a timer inside that loop.
  testing::choose_menu(form.hwnd(), Form1::Mnu_windows_text);
  RECT item{};
  ASSERT_TRUE(GetMenuItemRect(form.hwnd(), menu, 1, &item));
  menu_shot_window = form.hwnd();
  const UINT_PTR timer = SetTimer(nullptr, 0, 700, take_menu_shot);
  PostMessageW(form.hwnd(), WM_NCLBUTTONDOWN, HTMENU,
               MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2));
  testing::pump_for(std::chrono::milliseconds(1500));
  KillTimer(nullptr, timer);
}

// Each field starts from what the last successful run kept, else from
// RomCenter's registered folder, else from the default; a kept path that has
// gone is shown all the same.
TEST_F(WizardSettingsTest, FieldsStartFromWhatWasKeptThenRomCenterThenTheDefaults) {
  const struct {
    const char* kept_romcenter;
    const char* kept_emulator;
    const char* romcenter_home;
    const char* text1;
    const char* text2;
  } cases[] = {
      {nullptr, nullptr, nullptr, "C:\\RomCenter", "C:\\mess\\messgui.exe"},
      {nullptr, nullptr, "D:\\RC2", "D:\\RC2", "C:\\mess\\messgui.exe"},
      {"Q:\\gone\\RomCenter", "Q:\\gone\\mess.exe", "D:\\RC2", "Q:\\gone\\RomCenter",
       "Q:\\gone\\mess.exe"},
      {"E:\\Игры\\RomCenter", nullptr, nullptr, "E:\\Игры\\RomCenter", "C:\\mess\\messgui.exe"},
  };
  for (const auto& c : cases) {
    forget_everything();
    WizardSettings kept;
    if (c.kept_romcenter) kept.romcenter_dir = c.kept_romcenter;
    if (c.kept_emulator) kept.emulator = c.kept_emulator;
    ASSERT_TRUE(save_wizard_settings(kept));
    if (c.romcenter_home) {
      const std::wstring home = to_wide(c.romcenter_home);
      RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\RomCenter2", L"HomePath", REG_SZ, home.c_str(),
                      static_cast<DWORD>((home.size() + 1) * sizeof(wchar_t)));
    }
    open();
    EXPECT_EQ(text(Form1::Text1), c.text1);
    EXPECT_EQ(text(Form1::Text2), c.text2);
  }
}

TEST_F(WizardSettingsTest, ASuccessfulRunKeepsItsPathsAndOptionsAFailedOneNothing) {
  open();
  set_text(Form1::Text1, romcenter_.path());
  set_text(Form1::Text2, standin_emulator());
  set_options(true, true, "devices,nodump");
  ASSERT_TRUE(run()) << ::testing::PrintToString(errors_);
  // The end step says what was left out.
  EXPECT_THAT(text(Form1::Text3), ::testing::HasSubstr("1 ROM image never dumped left out"));

  // Another start shows them.
  open();
  EXPECT_EQ(text(Form1::Text1), romcenter_.path());
  EXPECT_EQ(text(Form1::Text2), standin_emulator());
  EXPECT_TRUE(checked(Form1::Mnu_links));
  EXPECT_TRUE(checked(Form1::Mnu_windows_text));
  EXPECT_TRUE(checked(Form1::Mnu_skip_devices));
  EXPECT_FALSE(checked(Form1::Mnu_skip_mechanical));
  EXPECT_TRUE(checked(Form1::Mnu_skip_nodump));

  // A run that fails (no datas folder there) keeps nothing of its own.
  ScratchDir elsewhere;
  set_text(Form1::Text1, elsewhere.path());
  set_options(false, true);
  EXPECT_FALSE(run());
  open();
  EXPECT_EQ(text(Form1::Text1), romcenter_.path());
  EXPECT_TRUE(checked(Form1::Mnu_links));
}

TEST_F(WizardSettingsTest, WritesTheCommandLinesBytesWithTheSameOptions) {
  const struct {
    bool links, windows_text;
    const char* skip;
    const char* cli_options;
  } cases[] = {
      {false, false, "", ""},
      {true, false, "", " --links"},
      {false, true, "", " --text windows-1252"},
      {true, true, "", " --links --text windows-1252"},
      {false, false, "devices", " --skip devices"},
      {false, false, "mechanical", " --skip mechanical"},
      {false, false, "nodump", " --skip nodump"},
      {true, false, "devices,mechanical,nodump", " --links --skip devices,mechanical,nodump"},
  };
  ScratchDir cli;
  // The sample, with a device and a mechanical system, so that each choice
  // of what to leave out changes it too.
  std::string listing = testing::read_bytes(MESS2RC_SAMPLE_LISTING);
  listing.insert(listing.rfind("</mess>"),
                 "\t<machine name=\"fdc\" isdevice=\"yes\" runnable=\"no\">\n"
                 "\t\t<description>FDC</description>\n"
                 "\t\t<rom name=\"fdc.bin\" size=\"1024\" crc=\"11111111\"/>\n\t</machine>\n"
                 "\t<machine name=\"pinbot\" ismechanical=\"yes\">\n"
                 "\t\t<description>Pin*Bot</description>\n"
                 "\t\t<rom name=\"pin.u26\" size=\"16\" crc=\"22222222\"/>\n\t</machine>\n");
  const std::string fixture = cli.file("listing.xml");
  testing::write_bytes(fixture, listing);
  SetEnvironmentVariableW(L"MESS2RC_STANDIN_FIXTURE", to_wide(fixture).c_str());
  std::vector<std::string> written;
  for (const auto& c : cases) {
    open();
    set_text(Form1::Text1, romcenter_.path());
    set_text(Form1::Text2, standin_emulator());
    set_options(c.links, c.windows_text, c.skip);
    ASSERT_TRUE(run()) << c.cli_options << ::testing::PrintToString(errors_);
    const std::string wizard_bytes = testing::read_bytes(data_file());

    const std::string cli_file = cli.file("cli.dat");
    // cmd.exe keeps the inner quotes only when the whole line is quoted again.
    const std::string command = "\"\"" MESS2RC_CLI_PATH "\" --quiet --emulator \"" +
                                standin_emulator() + "\" --workdir \"" + work_.path() +
                                "\" --output \"" + cli_file + "\"" + c.cli_options + " > \"" +
                                cli.file("err") + "\" 2>&1\"";
    ASSERT_EQ(_wsystem(to_wide(command).c_str()), 0) << testing::read_bytes(cli.file("err"));
    EXPECT_EQ(wizard_bytes, testing::read_bytes(cli_file)) << c.cli_options;
    written.push_back(wizard_bytes);
  }
  // Each option changes the sample's data file, so each was put to the test.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(std::unique(written.begin(), written.end()), written.end());
}

// The XML data file, alone or beside the RomCenter 2 one, holds the bytes
// mess2rc-cli --format logiqx writes; the choice is kept, and the end step
// tells both files.
TEST_F(WizardSettingsTest, WritesTheXmlDataFileAsTheCommandLineDoes) {
  ScratchDir cli;
  const std::string xml_file = romcenter_.file("datas") + "\\Mess bios v0.88.xml";
  const auto cli_file = [&](const char* options) {
    const std::string out = cli.file("cli.out");
    const std::string command = "\"\"" MESS2RC_CLI_PATH "\" --quiet --emulator \"" +
                                standin_emulator() + "\" --workdir \"" + work_.path() +
                                "\" --output \"" + out + "\"" + options + " > \"" +
                                cli.file("err") + "\" 2>&1\"";
    EXPECT_EQ(_wsystem(to_wide(command).c_str()), 0) << testing::read_bytes(cli.file("err"));
    return testing::read_bytes(out);
  };
  const std::string cli_xml = cli_file(" --format logiqx");
  const std::string cli_dat = cli_file("");
  ASSERT_THAT(cli_xml, ::testing::StartsWith("<?xml"));
  for (const Form1::Control item : {Form1::Mnu_format_xml, Form1::Mnu_format_both}) {
    const bool both = item == Form1::Mnu_format_both;
    SCOPED_TRACE(both ? "both" : "XML");
    DeleteFileW(to_wide(data_file()).c_str());
    DeleteFileW(to_wide(xml_file).c_str());
    open();
    set_text(Form1::Text1, romcenter_.path());
    set_text(Form1::Text2, standin_emulator());
    testing::choose_menu(form_->hwnd(), item);
    ASSERT_TRUE(run()) << ::testing::PrintToString(errors_);
    EXPECT_EQ(testing::read_bytes(xml_file), cli_xml);
    if (both) {
      EXPECT_EQ(testing::read_bytes(data_file()), cli_dat);
      EXPECT_THAT(text(Form1::Text3), ::testing::HasSubstr("\r\nThe XML data file: "));
    } else {
      EXPECT_FALSE(path_exists(data_file())) << "the RomCenter 2 file is not written";
    }
    open();
    EXPECT_TRUE(checked(item)) << "the choice is kept";
  }
}

}  // namespace
}  // namespace mess2rc
