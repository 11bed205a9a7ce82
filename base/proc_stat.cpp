/*
 * Parses one stat line in a single pass, storing each wanted field as it is reached, so a false
 * result can leave stat partly filled.
 */
#include "base/proc_stat.h"

#include <charconv>

namespace mess2rc {
namespace {

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
  // from_chars stops at the first character that is no digit, so the end is checked too: "12a" is
  // refused, as is a number too large for its type.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool parse_proc_stat(std::string_view text, ProcStat& stat) {
  const std::size_t name_start = text.find(" (");
  const std::size_t name_end = text.rfind(')');
  if (name_start == std::string_view::npos || name_end == std::string_view::npos ||
      name_end < name_start || !parse_number(text.substr(0, name_start), stat.pid))
    return false;
  // The fields after the name, counted from 1: state, parent, group,
  // session, ..., starttime (20).
  std::size_t at = name_end + 1;
  for (int field = 1; field <= 20; ++field) {
    if (at >= text.size() || text[at] != ' ') return false;
    std::size_t end = text.find_first_of(" \n", at + 1);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view value = text.substr(at + 1, end - at - 1);
    // Left on the separator, which the next turn requires to be a space: a line feed before field
    // 20 ends in false.
    at = end;
    // The comma stores the state and yields true; fields not wanted need only be non-empty.
    const bool read = field == 1    ? value.size() == 1 && (stat.state = value[0], true)
                      : field == 2  ? parse_number(value, stat.parent)
                      : field == 3  ? parse_number(value, stat.group)
                      : field == 4  ? parse_number(value, stat.session)
                      : field == 20 ? parse_number(value, stat.started)
                                    : !value.empty();
    if (!read) return false;
  }
  return true;
}

}  // namespace mess2rc
