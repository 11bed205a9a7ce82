// What a conversion did, in the words both front ends show: the terminal
// prints each line on a line of its own, the wizard's end step as a
// paragraph. A line is a sentence without its end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "conversion/conversion_pass.h"

namespace mess2rc {

struct ReportLine {
  enum class Kind {
    summary,  // what was done: the terminal's closing lines
    note,     // what the user should know of: standard error
    warning,  // what the user should look at: standard error, as a warning
  };
  Kind kind;
  std::string text;
  // The line goes on with the one before (the wizard keeps them in one
  // paragraph).
  bool continues = false;
};

// How a count or a line number is written (the wizard groups digits as
// Windows does); plain digits when empty.
using CountText = std::function<std::string(std::int64_t)>;

// What an XML data file holds, as both front ends say it: "45294 systems,
// 336504 ROM images and 1273 disks".
std::string xml_data_file_contents(const ConversionResult& result, const CountText& count = {});

// What each rule of a selection left out, a line each ("5848 devices left
// out, with their 2279 ROM images"); none for a rule that left out nothing.
std::vector<std::string> left_out_lines(const LeftOutCounts& left_out, const CountText& count = {});

// changes_summary's lines, each without its end: what the reports say of
// one data file's changes.
std::vector<std::string> changes_lines(const DataFileChanges& changes);

// Everything but the rows written and where they went, which each front end
// says in its own place: the disks left out, the values written as ?, the
// rows a reader will split, what changed since the earlier data file (or why
// that could not be told) and another program's file kept aside. `listing`
// names the listing as the user gave it.
std::vector<ReportLine> conversion_report(const ConversionResult& result,
                                          const std::string& listing, const CountText& count = {});

}  // namespace mess2rc
