// Lines longer than the line limit are kept only up to it, wherever the read
// blocks end, and the rest is passed over without being held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace mess2rc
