// The wizard's whole run with the real emulator, reached as "messgui.exe"
// the way a Windows user gives it, against what mess2rc-cli.exe writes for
// the same emulator: both front ends drive one run and must write the same
// bytes. About half a minute (two emulator runs and a 270 MB listing shown
// in the list), hence a program and a label of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/main_window.h"
#include "app/widgets.h"
#include "base/file_io.h"
#include "base/text.h"
#include "support/test_support.h"
#include "wizard_test_support.h"

namespace mess2rc {
namespace {

using testing::ScratchDir;

TEST(RealEmulatorWizard, WritesTheCommandLinesDataFile) {
  const std::string emulator = MESS2RC_REAL_EMULATOR;
  if (!path_exists(emulator)) GTEST_SKIP() << "the real emulator is not installed";
  testing::init_windows();
  ScratchDir work, romcenter, cli;
  testing::make_dir(romcenter.file("datas"));

  std::vector<std::string> errors;
  Form1Options options;
  options.work_parent = work.path();
  options.show_error = [&errors](HWND, const std::string& message) { errors.push_back(message); };
  Form1 form(options);
  ASSERT_TRUE(form.create(SW_SHOWNORMAL));
  win::set_window_text(form.control(Form1::Text1), romcenter.path());
  win::set_window_text(form.control(Form1::Text2), emulator);
  SendMessageW(form.control(Form1::Command1), BM_CLICK, 0, 0);
  ASSERT_TRUE(testing::pump_until([&] { return !form.running(); }, std::chrono::minutes(9)))
      << "the run did not end";
  ASSERT_THAT(errors, ::testing::IsEmpty());
  EXPECT_EQ(win::TabStrip(form.control(Form1::TabStrip1)).selected(), 2) << "the end step";
  const std::string wizard_file =
      testing::read_bytes(romcenter.file("datas") + "\\Mess bios v0.88.dat");
  const auto rows = testing::game_rows(wizard_file);
  EXPECT_GT(rows.size(), 1000u);
  EXPECT_EQ(win::ListView(form.control(Form1::ListView1)).item_count(),
            static_cast<int>(rows.size()));
  EXPECT_THAT(testing::list_dir(work.path()), ::testing::IsEmpty()) << "work files left";

  // cmd.exe keeps the inner quotes only when the whole line is quoted again.
  const std::string cli_file = cli.file("cli.dat");
  const std::string command = "\"\"" MESS2RC_CLI_PATH "\" --quiet --emulator \"" + emulator +
                              "\" --workdir \"" + work.path() + "\" --output \"" + cli_file +
                              "\" > \"" + cli.file("err") + "\" 2>&1\"";
  ASSERT_EQ(_wsystem(to_wide(command).c_str()), 0) << testing::read_bytes(cli.file("err"));
  // Compared as a whole, not by EXPECT_EQ: a 100 MB diff helps nobody.
  const std::string cli_bytes = testing::read_bytes(cli_file);
  EXPECT_EQ(cli_bytes.size(), wizard_file.size());
  EXPECT_TRUE(cli_bytes == wizard_file) << "the wizard's data file differs from mess2rc-cli's";
}

}  // namespace
}  // namespace mess2rc
