#include "conversion/run_report.h"

#include "conversion/data_file_changes.h"

namespace mess2rc {

std::vector<ReportLine> conversion_report(const ConversionResult& result,
                                          const std::string& listing, const CountText& count) {
  const auto number = [&](std::int64_t n) { return count ? count(n) : std::to_string(n); };
  std::vector<ReportLine> lines;
  using Kind = ReportLine::Kind;
  if (const std::string disks = disks_left_out(result.disks); !disks.empty())
    lines.push_back({Kind::summary, disks});
  if (result.lossy_values > 0)
    lines.push_back({Kind::warning, number(result.lossy_values) +
                                        (result.lossy_values == 1 ? " value" : " values") +
                                        " of the listing " + listing +
                                        " lost characters that Windows-1252 lacks or that would "
                                        "cut a row, written as ? (the first on line " +
                                        number(result.first_lossy_line) + ")"});
  if (result.split_rows == 1)
    lines.push_back({Kind::warning, "line " + number(result.first_split_line) + " of the listing " +
                                        listing +
                                        " has a value holding the separator byte 0xAC or a line "
                                        "end; RomCenter will split that row wrongly"});
  else if (result.split_rows > 1)
    lines.push_back({Kind::warning, number(result.split_rows) + " rows of the listing " + listing +
                                        " have a value holding the separator byte 0xAC or a line "
                                        "end; RomCenter will split those rows wrongly (the first "
                                        "on line " +
                                        number(result.first_split_line) + ")"});
  // One line of changes_summary's each.
  const std::string changes = changes_summary(result.changes);
  const Kind changes_kind = result.changes.outcome == DataFileChanges::Outcome::not_compared
                                ? Kind::warning
                                : Kind::summary;
  for (std::size_t at = 0; at < changes.size();) {
    const std::size_t end = changes.find('\n', at);
    lines.push_back({changes_kind, changes.substr(at, end - at), at > 0});
    at = end == std::string::npos ? changes.size() : end + 1;
  }
  if (!result.kept_file.empty())
    lines.push_back({Kind::note, kept_file_message(result.data_file, result.kept_file)});
  return lines;
}

}  // namespace mess2rc
