#include "app/path_selection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "support/test_support.h"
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
  void set_text(Form1::Control id, const std::string& value) {
    win::set_window_text(form_->control(id), value);
  }

  FakeFileDialog dialog_;
  std::unique_ptr<Form1> form_;
};

// Past the 260 characters of the old limit.
const std::string long_path =
    "C:\\" + std::string(120, 'a') + "\\" + std::string(120, 'b') + "\\Жора";

// The RomCenter button picks a folder, which need not hold romcenter.exe: the
// chosen folder goes whole into the field.
TEST_F(BrowseTest, RomCenterButtonPicksAFolder) {
  const struct {
    std::optional<std::string> chosen;
    std::string text1;
  } cases[] = {
      {"C:\\RomCenter", "C:\\RomCenter"},
      {"C:\\", "C:\\"},
      {"E:\\Tools\\RC 2", "E:\\Tools\\RC 2"},
      // Beyond any ANSI code page: Cyrillic, CJK, an emoji (a surrogate pair).
      {"C:\\Жора\\日本語\\🎮 RC", "C:\\Жора\\日本語\\🎮 RC"},
      {long_path, long_path},
      {std::nullopt, long_path},  // cancelled: the field keeps its path
  };
  for (const auto& c : cases) {
    dialog_.answers = {c.chosen};
    testing::click(form_->control(Form1::Picture1));
    EXPECT_EQ(text(Form1::Text1), c.text1) << c.chosen.value_or("(cancel)");
  }
  ASSERT_EQ(dialog_.folder_requests.size(), 6u);
  EXPECT_TRUE(dialog_.requests.empty()) << "no file dialog";
  EXPECT_THAT(dialog_.folder_requests[0].title, ::testing::HasSubstr("RomCenter"));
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
  EXPECT_EQ(dialog_.requests[1].file_name, "Messgui.exe");
  EXPECT_EQ(dialog_.requests[1].filter, "Mess v0.88 runtime (*.exe)|*.exe");
  EXPECT_EQ(text(Form1::Text1), "C:\\RomCenter");
}

// Each dialog opens at the folder its field names: the folder itself, or
// the emulator's folder; a folder that is gone gives way to its nearest
// parent still there, and a field that names nothing there to c:\.
TEST_F(BrowseTest, DialogsOpenAtTheFieldsFolder) {
  testing::ScratchDir scratch;
  const std::string folder = scratch.file("RC 2");
  testing::make_dir(folder);
  const struct {
    const char* name;
    std::string field;
    std::string start;
  } cases[] = {
      {"the folder", folder, folder},
      {"a folder that is gone", folder + "\\gone\\deeper", folder},
      {"a name with no folder", "messgui.exe", "c:\\"},
      {"a missing drive's path", "Q:\\nowhere", "c:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialog_.requests.clear();
    dialog_.folder_requests.clear();
    set_text(Form1::Text1, c.field);
    set_text(Form1::Text2, c.field + "\\messgui.exe");
    dialog_.answers = {std::nullopt, std::nullopt};
    testing::click(form_->control(Form1::Picture1));
    testing::click(form_->control(Form1::Picture2));
    ASSERT_EQ(dialog_.folder_requests.size(), 1u);
    ASSERT_EQ(dialog_.requests.size(), 1u);
    EXPECT_EQ(dialog_.folder_requests[0].init_dir, c.start);
    EXPECT_EQ(dialog_.requests[0].init_dir, c.start);
  }
}

}  // namespace
}  // namespace mess2rc
