#include "conversion/line_source.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace mess2rc {
namespace {

using testing::ScratchDir;
using testing::write_bytes;

std::vector<std::string> split(const std::string& path, std::size_t block) {
  InputFile in(path);
  LineSource source(in, block);
  std::vector<std::string> lines;
  std::string_view line;
  while (source.next(line)) lines.emplace_back(line);
  return lines;
}

TEST(LineSource, EveryLineEndAndBlockBoundary) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF", "a\r\nbb\r\n", {"a", "bb"}},
      {"lone CR", "a\rbb\r", {"a", "bb"}},
      {"lone LF", "a\nbb\n", {"a", "bb"}},
      {"mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"last line without an end", "a\nlast", {"a", "last"}},
      {"empty lines", "\n\r\n\r", {"", "", ""}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"empty input", "", {}},
      {"a long line", std::string(100, 'x') + "\r\ny", {std::string(100, 'x'), "y"}},
  };
  ScratchDir dir;
  const std::string path = dir.file("listing");
  for (const auto& c : cases) {
    write_bytes(path, c.bytes);
    // Tiny blocks put a boundary at every place, CR LF pairs split among them.
    for (std::size_t block : {1, 2, 3, 7, 4096}) {
      EXPECT_EQ(split(path, block), c.lines) << c.what << ", block " << block;
      InputFile in(path);
      const LineCount count = count_input_lines(in, block);
      EXPECT_EQ(count.lines, static_cast<std::int64_t>(c.lines.size()))
          << c.what << ", block " << block;
      EXPECT_EQ(count.bytes, c.bytes.size());
    }
  }
}

// The line-end search reads up to 63 bytes past a block's data. A buffer is
// used again two blocks later, so those bytes once held an earlier block:
// a line end left there must not end the short last block's last line.
TEST(LineSource, AShortLastBlockSeesNothingOfAnEarlierOne) {
  constexpr std::size_t block = 256;
  std::string first(block, 'y');
  first[6] = '\n';
  const std::string second = std::string(block - 1, 'z') + "\n";
  ScratchDir dir;
  const std::string path = dir.file("listing");
  write_bytes(path, first + second + "ab\ncd");
  const std::vector<std::string> lines = split(path, block);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "ab");
  EXPECT_EQ(lines[3], "cd");
}

}  // namespace
}  // namespace mess2rc
