#include "conversion/line_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "conversion/mapped_blocks.h"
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
      InputFile in(path);
      const LineCount count = count_input_lines(in, block);
      EXPECT_EQ(count.lines, static_cast<std::int64_t>(c.lines.size()))
          << c.what << ", block " << block;
      EXPECT_EQ(count.bytes, c.bytes.size());
      // Counted as two halves at once, whatever byte the middle falls on.
      InputFile again(path);
      const LineCount halves = count_file_lines(again, block, /*split_from=*/0);
      EXPECT_EQ(halves.lines, count.lines) << c.what << ", block " << block << ", in halves";
      EXPECT_EQ(halves.bytes, count.bytes);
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

// Views of the file, a window at a time, split and count as reads do: lines
// and CR LF pairs cut by a window's end, a last window ending just short of,
// at, or past a window's size, sweeps that view and a sweep that reads.
TEST(MappedBlocks, ViewsSplitAndCountAsReadsDo) {
  const std::size_t window = FileWindow::granularity();
  ScratchDir dir;
  const std::string path = dir.file("listing");
  for (std::size_t shift : {window - 1, window, window + 1}) {
    const std::string bytes = std::string(shift - 1, 'a') + "\r\n" + std::string(window - 2, 'b') +
                              "\r" + std::string(window - 1, 'c') + "\nd\n\re" +
                              std::string(shift, 'f');
    write_bytes(path, bytes);
    InputFile in(path);
    MappedBlocks blocks(in, window, 4096);
    blocks.rewind(/*view=*/true);
    const LineCount count = count_block_lines(blocks);
    blocks.rewind(/*view=*/true);
    LineSource source(blocks);
    const std::vector<std::string> lines = lines_of(source);
    EXPECT_EQ(lines, split(path, 4096)) << shift;
    EXPECT_EQ(count.lines, static_cast<std::int64_t>(lines.size())) << shift;
    EXPECT_EQ(count.bytes, bytes.size());
    EXPECT_EQ(source.bytes_read(), bytes.size());
    EXPECT_TRUE(blocks.viewed());
    blocks.rewind(/*view=*/false);
    EXPECT_EQ(count_block_lines(blocks).lines, count.lines) << shift;
    EXPECT_FALSE(blocks.changed());
  }
}

#ifndef _WIN32
// A file cut short under a view: its lost pages read as zeros instead of
// ending the program, and the blocks end, marked as changed.
TEST(MappedBlocks, AFileCutShortUnderAViewReadsAsChanged) {
#ifdef MESS2RC_TESTS_UNDER_QEMU
  // qemu-i386 raises the bus error again and again once the handler has put
  // zeros in place of the lost pages (qemu-x86_64 does not).
  GTEST_SKIP() << "qemu-i386 does not resume after a handled bus error";
#endif
  const std::size_t window = FileWindow::granularity() * 4;
  ScratchDir dir;
  const std::string path = dir.file("listing");
  write_bytes(path, std::string(window * 3, 'x'));
  InputFile in(path);
  MappedBlocks blocks(in, window);
  blocks.rewind(/*view=*/true);
  const std::span<const char> first = blocks.next();
  ASSERT_EQ(first.size(), window);
  ASSERT_TRUE(blocks.viewed());
  std::filesystem::resize_file(path, 100);
  std::size_t zeros = 0;
  for (char c : first) zeros += c == 0;
  EXPECT_EQ(zeros, window - 100);
  EXPECT_TRUE(blocks.next().empty());
  EXPECT_TRUE(blocks.changed());
}
#endif

}  // namespace
}  // namespace mess2rc
