#include "app/path_selection.h"

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "wizard_test_support.h"

namespace mess2rc {
namespace {

using testing::FakeFileDialog;

TEST(StripFileName, CutsAtTheLastBackslashAfterTheFirstCharacter) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"C:\\RomCenter\\romcenter.exe", "C:\\RomCenter"},
      {"C:\\romcenter.exe", "C:"},
      {"D:\\Emu\\Mess\\", "D:\\Emu\\Mess"},
      {"\\\\server\\share\\rc.exe", "\\\\server\\share"},
      {"", ""},
      // No backslash to cut at: nothing is taken away.
      {"romcenter.exe", "romcenter.exe"},
      {"\\romcenter.exe", "\\romcenter.exe"},
      {"\\", "\\"},
      {"a\\", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_file_name(c.path), c.expected) << "path: " << c.path;
}

TEST(DialogFilter, SeparatesThePairsWithNuls) {
  static constexpr char expected[] =
      "RomCenter runtime (*.exe)\0*.exe\0";  // and the literal's own NUL
  EXPECT_EQ(dialog_filter("RomCenter runtime (*.exe)|*.exe"),
            std::string(expected, sizeof expected));
}

class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::init_windows();
    Form1Options options;

    options.file_dialog = &dialog_;
    form_ = std::make_unique<Form1>(options);
    ASSERT_TRUE(form_->create(SW_SHOWNOACTIVATE));
  }
  std::string text(Form1::Control id) const { return win::window_text(form_->control(id)); }

  FakeFileDialog dialog_;
  std::unique_ptr<Form1> form_;
};

// Past the 260 characters of the old limit.
const std::string long_path =
    "C:\\" + std::string(120, 'a') + "\\" + std::string(120, 'b') + "\\Жора";

TEST_F(BrowseTest, RomCenterButtonKeepsTheFolderOfTheChosenFile) {
  const struct {
    std::optional<std::string> chosen;
    std::string text1;
  } cases[] = {
      {"C:\\RomCenter\\romcenter.exe", "C:\\RomCenter"},
      {"C:\\romcenter.exe", "C:"},
      {"E:\\Tools\\RC 2\\romcenter.exe", "E:\\Tools\\RC 2"},
      // Beyond any ANSI code page: Cyrillic, CJK, an emoji (a surrogate pair).
      {"C:\\Жора\\日本語\\🎮 RC\\romcenter.exe", "C:\\Жора\\日本語\\🎮 RC"},
      {long_path + "\\romcenter.exe", long_path},
      {std::nullopt, long_path},  // cancelled: the field keeps its path
  };
  for (const auto& c : cases) {
    dialog_.answers = {c.chosen};
    testing::click(form_->control(Form1::Picture1));
    EXPECT_EQ(text(Form1::Text1), c.text1) << c.chosen.value_or("(cancel)");
  }
  ASSERT_EQ(dialog_.requests.size(), 6u);
  for (const OpenFileSettings& request : dialog_.requests) {
    EXPECT_EQ(request.init_dir, "c:\\");
    EXPECT_EQ(request.file_name, "romcenter.exe");
    EXPECT_EQ(request.filter, "RomCenter runtime (*.exe)|*.exe");
  }
  EXPECT_EQ(text(Form1::Text2), "C:\\mess\\messgui.exe");
}

TEST_F(BrowseTest, EmulatorButtonTakesTheWholePath) {
  const std::string paths[] = {"D:\\Emu\\Mess\\messgui.exe",
                               "D:\\Эму\\模拟器\\🕹\\messgui.exe",
                               long_path + "\\messgui.exe"};
  for (const std::string& path : paths) {
    dialog_.answers = {path};
    testing::click(form_->control(Form1::Picture2));
    EXPECT_EQ(text(Form1::Text2), path);
  }
  dialog_.answers = {std::nullopt};
  testing::click(form_->control(Form1::Picture2));
  EXPECT_EQ(text(Form1::Text2), paths[2]) << "a cancelled dialog changes nothing";

  ASSERT_EQ(dialog_.requests.size(), 4u);
  EXPECT_EQ(dialog_.requests[1].init_dir, "c:\\");
  EXPECT_EQ(dialog_.requests[1].file_name, "Messgui.exe");
  EXPECT_EQ(dialog_.requests[1].filter, "Mess v0.88 runtime (*.exe)|*.exe");
  EXPECT_EQ(text(Form1::Text1), "C:\\RomCenter");
}

}  // namespace
}  // namespace mess2rc
