#include "app/rom_row_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace mess2rc {
namespace {

TEST(RomRowStore, KeepsEachRowsSixTexts) {
  RomRowStore store;
  store.insert(1, {"abc", "NA", "Abc Console", "abc.bin", "1024", "0f1e2d3c"});
  store.insert(2, {"abc", "xyz.bin", "Abc Console", "abc2.bin", "2048", ""});
  // Longer than a quarter block: stored on its own.
  const std::string long_description(400000, 'd');
  store.insert(3, {"def", "NA", long_description, "def.bin", "512", ""});
  // A NUL inside a value ends neither that text nor the row's later ones.
  using namespace std::string_view_literals;
  store.insert(4, {"n\0l"sv, "NA", "\0"sv, "a\0b.bin"sv, "16", "cafe\0"sv});
  ASSERT_EQ(store.size(), 4u);
  const std::string_view expected[4][6] = {
      {"abc", "NA", "Abc Console", "abc.bin", "1024", "0f1e2d3c"},
      {"abc", "xyz.bin", "Abc Console", "abc2.bin", "2048", ""},
      {"def", "NA", long_description, "def.bin", "512", ""},
      {"n\0l"sv, "NA", "\0"sv, "a\0b.bin"sv, "16", "cafe\0"sv}};
  for (std::size_t row = 0; row < 4; ++row) {
    for (int column = 0; column < 6; ++column) {
      EXPECT_EQ(store.text(row, column), expected[row][column]) << row << "," << column;
    }
  }
  EXPECT_EQ(store.text(4, 0), "") << "past the end";
  store.clear();
  EXPECT_EQ(store.size(), 0u);
}

// The window reads while the pass writes; texts already read stay valid.
TEST(RomRowStore, ReadsWhileAnotherThreadAdds) {
  RomRowStore store;
  constexpr int kRows = 200000;
  std::thread writer([&] {
    char name[16];
    for (int i = 1; i <= kRows; ++i) {
      std::snprintf(name, sizeof name, "m%d", i);
      store.insert(i,
                   {name, "NA", "A machine with a long enough description", "rom.bin", "1", "2"});
    }
  });
  const char* first = nullptr;
  while (store.size() < static_cast<std::size_t>(kRows)) {
    if (store.size() > 0 && !first) first = store.text(0, 0).data();
    if (const std::size_t n = store.size()) {
      char expected[24];
      std::snprintf(expected, sizeof expected, "m%zu", n);
      ASSERT_EQ(store.text(n - 1, 0), expected);
    }
  }
  writer.join();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string_view(first, 2), "m1");
  EXPECT_EQ(store.text(kRows - 1, 2), "A machine with a long enough description");
}

// Type-ahead's search: only a system's first row answers, in any case, from
// a row on and around to the top when asked.
TEST(RomRowStore, FindsASystemByItsNamesStart) {
  RomRowStore store;
  const std::pair<std::string, int> systems[] = {{"alpha", 3},    {"pacland", 2}, {"pacman", 4},
                                                 {"Pacmania", 1}, {"zed", 2},     {"Éclair", 1}};
  std::int64_t position = 1;
  for (const auto& [name, roms] : systems) {
    for (int rom = 0; rom < roms; ++rom) {
      const std::string file = name + std::to_string(rom) + ".bin";
      store.insert(position++, {name, "NA", "", file, "1", ""});
    }
  }
  const struct {
    const wchar_t* typed;
    std::size_t start;
    std::size_t shown;
    bool wrap;
    std::optional<std::size_t> found;
  } cases[] = {
      {L"p", 0, 13, true, 3},       // pacland's first row
      {L"pacm", 0, 13, true, 5},    // pacman's, past pacland's
      {L"PACMAN", 6, 13, true, 9},  // the next system, not pacman's second row
      {L"p", 10, 13, true, 3},      // around to the top
      {L"p", 10, 13, false, std::nullopt},
      {L"éCL", 0, 13, true, 12},            // beyond ASCII, any case
      {L"éCL", 0, 12, true, std::nullopt},  // a row the list does not show yet
      {L"pacmanx", 0, 13, true, std::nullopt},
      {L"alpha1", 0, 13, true, std::nullopt},  // a ROM's name is not a system's
      {L"", 0, 13, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store.find_system(c.typed, c.start, c.shown, c.wrap), c.found)
        << "typed #" << static_cast<int>(c.typed[0]) << " from " << c.start;
  }
}

}  // namespace
}  // namespace mess2rc
