/*
 * Puts the counts and outcomes of a finished conversion into sentences, without printing them.
 * conversion_report gathers the whole list in a fixed order: what the rules left out, disks, lossy
 * values, split rows, changes, and the file kept aside. It takes its first lines from
 * left_out_lines and the changes from changes_lines, which can also be called alone. The functions
 * that write numbers pass them through the caller's CountText when there is one.
 */
#include "conversion/run_report.h"

#include <algorithm>
#include <utility>

#include "conversion/data_file_changes.h"

namespace mess2rc {

namespace {

// How a value comes to hold the separator byte: a character written as
// UTF-8 may hold it as its last byte.
constexpr std::string_view separator_byte_ways =
    " (alone, or in a character such as \u20ac or \u00ac, whose UTF-8 bytes hold it)";

}  // namespace

std::vector<std::string> left_out_lines(const LeftOutCounts& left_out, const CountText& count) {
  // An empty std::function tests false, and calling it would throw, hence the plain digits as the
  // fallback.
  const auto number = [&](std::int64_t n) { return count ? count(n) : std::to_string(n); };
  const auto roms = [&](std::int64_t n) {
    return number(n) + (n == 1 ? " ROM image" : " ROM images");
  };
  // The table sets the order of the lines and their wording. nodump is not in it because it leaves
  // out single ROM images, not systems; it gets its own line below.
  const struct {
    SelectionRule rule;
    const char* one;
    const char* many;
  } rules[] = {
      {SelectionRule::devices, "device", "devices"},
      {SelectionRule::bios, "BIOS system", "BIOS systems"},
      {SelectionRule::mechanical, "mechanical system", "mechanical systems"},
      {SelectionRule::clones, "clone", "clones"},
      {SelectionRule::systems, "system that matches no --systems pattern",
       "systems that match no --systems pattern"},
  };
  std::vector<std::string> lines;
  for (const auto& r : rules) {
    // The counts are indexed by the rule's enum value, so this holds whatever the order of the
    // table.
    const LeftOut& out = left_out[static_cast<std::size_t>(r.rule)];
    if (out.systems == 0) continue;
    // The two numbers take their plurals separately: 2 clones with 1 image give "2 clones left
    // out, with their 1 ROM image".
    lines.push_back(number(out.systems) + " " + (out.systems == 1 ? r.one : r.many) +
                    " left out, with " + (out.systems == 1 ? "its " : "their ") + roms(out.roms));
  }
  // Only the roms count is read for this rule.
  if (const std::int64_t never = left_out[static_cast<std::size_t>(SelectionRule::nodump)].roms;
      never > 0)
    lines.push_back(roms(never) + " never dumped left out (status nodump, or no CRC)");
  return lines;
}

std::string xml_data_file_contents(const ConversionResult& result, const CountText& count) {
  // Adds a bare "s" for any number but 1, zero included ("0 disks"), so it suits only nouns with a
  // regular plural.
  const auto counted = [&](std::int64_t n, const char* noun) {
    return (count ? count(n) : std::to_string(n)) + " " + noun + (n == 1 ? "" : "s");
  };
  return counted(result.systems_written, "system") + ", " +
         counted(result.rows_written, "ROM image") + " and " +
         counted(result.disks_written, "disk");
}

std::vector<std::string> changes_lines(const DataFileChanges& changes) {
  const std::string text = changes_summary(changes);
  std::vector<std::string> lines;
  // A line end at the end of the text adds no empty line: "a\nb\n" gives "a" and "b", and an empty
  // text gives no lines. An empty line in the middle is kept.
  for (std::size_t at = 0; at < text.size();) {
    // On a last line without a line end, find returns npos, which min brings down to the text's
    // size; at then moves past the size and the loop stops.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::vector<ReportLine> conversion_report(const ConversionResult& result,
                                          const std::string& listing, const CountText& count) {
  const auto number = [&](std::int64_t n) { return count ? count(n) : std::to_string(n); };
  std::vector<ReportLine> lines;
  using Kind = ReportLine::Kind;
  // The strings belong to the temporary vector, which lives until the loop ends, so they can be
  // moved out.
  for (std::string& line : left_out_lines(result.left_out, count))
    lines.push_back({Kind::summary, std::move(line)});
  // An empty string means there is nothing to say of disks.
  if (const std::string disks = disks_left_out(result.disks); !disks.empty())
    lines.push_back({Kind::summary, disks});
  if (result.lossy_values > 0)
    lines.push_back({Kind::warning, number(result.lossy_values) +
                                        (result.lossy_values == 1 ? " value" : " values") +
                                        " of the listing " + listing +
                                        " lost characters that Windows-1252 lacks or that would "
                                        "cut a row, written as ? (the first on line " +
                                        number(result.first_lossy_line) + ")"});
  // A single row is named by its line; for several, the message gives their number and the line of
  // the first. With none there is no warning.
  if (result.split_rows == 1)
    lines.push_back({Kind::warning, "line " + number(result.first_split_line) + " of the listing " +
                                        listing + " has a value holding the separator byte 0xAC" +
                                        std::string(separator_byte_ways) +
                                        " or a line end; RomCenter, which reads bytes, will split "
                                        "that row wrongly"});
  else if (result.split_rows > 1)
    lines.push_back({Kind::warning, number(result.split_rows) + " rows of the listing " + listing +
                                        " have a value holding the separator byte 0xAC" +
                                        std::string(separator_byte_ways) +
                                        " or a line end; RomCenter, which reads bytes, will split "
                                        "those rows wrongly (the first on line " +
                                        number(result.first_split_line) + ")"});
  // A comparison that could not be made is raised to a warning; its outcome is otherwise part of
  // the summary.
  const Kind changes_kind = result.changes.outcome == DataFileChanges::Outcome::not_compared
                                ? Kind::warning
                                : Kind::summary;
  bool first = true;
  for (std::string& line : changes_lines(result.changes)) {
    // Only the first line starts a paragraph: three lines get continues false, true, true.
    lines.push_back({changes_kind, std::move(line), !first});
    first = false;
  }
  if (!result.kept_file.empty())
    lines.push_back({Kind::note, kept_file_message(result.data_file, result.kept_file)});
  return lines;
}

}  // namespace mess2rc
