/*
 * Checks parse_proc_stat on made-up lines and, on Linux, on the line of the running test process.
 * stat_line puts a given name and state into otherwise fixed values, so the accepted cases share
 * one set of expected numbers. Texts to be refused are checked by the return value alone.
 */
#include "base/proc_stat.h"

#include <gtest/gtest.h>

#include <string>

#ifdef __linux__
#include <unistd.h>

#include "support/test_support.h"
#endif

namespace mess2rc {
namespace {

// The 52 fields of a real line, the name given, starttime 9876543.
std::string stat_line(const std::string& name, char state = 'S') {
  std::string line = "4242 (" + name + ") " + state + " 17 4242 4000";
  // Fifteen values follow the first six, which puts the start time 22nd. The -20 makes the parser
  // get past a negative value on its way there.
  for (int field = 5; field < 20; ++field) line += field == 18 ? " -20" : " 0";
  line += " 9876543";
  for (int field = 21; field <= 52; ++field) line += " 1";
  return line + "\n";
}

// Cut at its first parenthesis, "4242 (a) b (c) R 1 2 3) S 17" would give state b, and at its
// second, state R and parent 1; only the last gives S and 17.
TEST(ProcStat, FieldsAreCountedFromTheNamesLastParenthesis) {
  const struct {
    const char* what;
    std::string text;
    // The line cut to 40 characters ends seven values after the session, 13 fields in, so it never
    // reaches a start time.
    bool parsed;
    char state;
  } cases[] = {
      {"a plain name", stat_line("mame"), true, 'S'},
      {"a name of spaces and parentheses", stat_line("a) b (c) R 1 2 3"), true, 'S'},
      {"a zombie", stat_line("sh", 'Z'), true, 'Z'},
      {"no name", "4242 S 17 4242 4000\n", false, 0},
      {"cut before its start time", stat_line("mame").substr(0, 40), false, 0},
      {"not a number as the parent", "4242 (x) S p 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 7\n", false,
       0},
      {"empty", "", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProcStat stat;
    ASSERT_EQ(parse_proc_stat(c.text, stat), c.parsed);
    if (!c.parsed) continue;
    EXPECT_EQ(stat.pid, 4242u);
    EXPECT_EQ(stat.state, c.state);
    EXPECT_EQ(stat.parent, 17u);
    EXPECT_EQ(stat.group, 4242u);
    EXPECT_EQ(stat.session, 4000u);
    EXPECT_EQ(stat.started, 9876543u);
    EXPECT_EQ(stat.ended(), c.state == 'Z');
  }
#ifdef __linux__
  // This very process, as Linux tells it.
  ProcStat self;
  ASSERT_TRUE(parse_proc_stat(testing::read_bytes("/proc/self/stat"), self));
  EXPECT_EQ(self.pid, static_cast<unsigned long>(getpid()));
  EXPECT_EQ(self.parent, static_cast<unsigned long>(getppid()));
  // The start time of a live process cannot be known beforehand, so only zero is ruled out.
  EXPECT_GT(self.started, 0u);
#endif
}

}  // namespace
}  // namespace mess2rc
