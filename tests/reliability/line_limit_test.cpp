// Lines longer than the line limit are kept only up to it, wherever the read
// blocks end, and the rest is passed over without being held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/block_reader.h"
#include "conversion/line_source.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

struct Split {
  std::vector<std::string> lines;
  std::vector<bool> cut;
  bool operator==(const Split&) const = default;
};

Split split(const std::string& path, std::size_t block, std::size_t limit) {
  InputFile in(path);
  LineSource source(in, block, limit);
  Split result;
  std::string_view line;
  while (source.next(line)) {
    result.lines.emplace_back(line);
    result.cut.push_back(source.cut_short());
  }
  return result;
}

TEST(LineLimit, LongLinesAreCutAtTheLimitWhereverTheBlocksEnd) {
  const struct {
    const char* what;
    std::string bytes;
    Split expected;
  } cases[] = {
      {"at the limit, over it, far over it",
       "abcd\r\nabcde\nabcdefghijklmnop\rx",
       {{"abcd", "abcd", "abcd", "x"}, {false, true, true, false}}},
      {"a long last line without an end", "ab\n0123456789", {{"ab", "0123"}, {false, true}}},
      {"CR LF straddling the end of a long line",
       "0123456789\r\n\r\nz",
       {{"0123", "", "z"}, {true, false, false}}},
  };
  testing::ScratchDir dir;
  const std::string path = dir.file("listing");
  for (const auto& c : cases) {
    testing::write_bytes(path, c.bytes);
    for (std::size_t block : {1, 2, 3, 5, 7, 4096})
      EXPECT_EQ(split(path, block, 4), c.expected) << c.what << ", block " << block;
  }
}

// A line that never ends: its start is given once the limit is read, and a
// stop thrown between blocks ends the reading of its rest.
TEST(LineLimit, AnEndlessLineIsGivenAtTheLimitAndItsRestCanBeStopped) {
  class Endless : public BlockSource {
   public:
    std::span<const char> next() override {
      if (blocks++ == 0) return {first_, sizeof first_ - 1};
      if (blocks > 10000) return {};  // not for ever: a broken reader still ends
      return {zeros_, sizeof zeros_};
    }
    int blocks = 0;

   private:
    const char first_[8] = "<mame>\n";
    const char zeros_[64] = {};
  } endless;
  LineSource source(endless, 256);
  std::string_view line;
  ASSERT_TRUE(source.next(line));
  EXPECT_EQ(line, "<mame>");
  ASSERT_TRUE(source.next(line));
  EXPECT_TRUE(source.cut_short());
  EXPECT_EQ(line.size(), 256u);
  EXPECT_LE(endless.blocks, 6);
  struct Stopped {};
  source.on_block([&] {
    if (endless.blocks >= 100) throw Stopped();
  });
  EXPECT_THROW(source.next(line), Stopped);
  EXPECT_EQ(endless.blocks, 100);
}

}  // namespace
}  // namespace mess2rc
