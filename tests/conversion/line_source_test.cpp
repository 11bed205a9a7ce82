#include "conversion/line_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/test_support.h"

namespace mess2rc {
namespace {

using testing::ScratchDir;
using testing::write_bytes;

std::vector<std::string> lines_of(LineSource& source) {
  std::vector<std::string> lines;
  std::string_view line;
  while (source.next(line)) lines.emplace_back(line);
  return lines;
}

std::vector<std::string> split(const std::string& path, std::size_t block) {
  InputFile in(path);
  LineSource source(in, block);
  return lines_of(source);
}

TEST(LineSource, EveryLineEndAndBlockBoundary) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
    std::vector<std::uint64_t> ends;  // the offset after each line and its end
  } cases[] = {
      {"CR LF", "a\r\nbb\r\n", {"a", "bb"}, {3, 7}},
      {"lone CR", "a\rbb\r", {"a", "bb"}, {2, 5}},
      {"lone LF", "a\nbb\n", {"a", "bb"}, {2, 5}},
      {"mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}, {3, 5, 7, 8}},
      {"last line without an end", "a\nlast", {"a", "last"}, {2, 6}},
      {"empty lines", "\n\r\n\r", {"", "", ""}, {1, 3, 4}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}, {2, 3, 4}},
      {"empty input", "", {}, {}},
      {"a long line", std::string(100, 'x') + "\r\ny", {std::string(100, 'x'), "y"}, {102, 103}},
  };
  ScratchDir dir;
  const std::string path = dir.file("listing");
  for (const auto& c : cases) {
    write_bytes(path, c.bytes);
    // Tiny blocks put a boundary at every place, CR LF pairs split among them.
    for (std::size_t block : {1, 2, 3, 7, 4096}) {
      EXPECT_EQ(split(path, block), c.lines) << c.what << ", block " << block;
      // Where each line ends in the file: exact, but for a CR at a block's
      // end, taken as CR LF until the next block says; never past the end.
      {
        InputFile in(path);
        LineSource source(in, block);
        std::string_view line;
        std::uint64_t at = 0;
        for (const std::uint64_t end : c.ends) {
          ASSERT_TRUE(source.next(line)) << c.what << ", block " << block;
          at = std::min<std::uint64_t>(source.position(), c.bytes.size());
          EXPECT_GE(at, end) << c.what << ", block " << block;
          EXPECT_LE(at, block == 4096 ? end : end + 1) << c.what << ", block " << block;
        }
        EXPECT_FALSE(source.next(line));
        EXPECT_EQ(at, c.bytes.size()) << c.what << ", block " << block << ": the last line";
      }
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
