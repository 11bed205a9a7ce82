// The words both programs tell a run's outcome in, from the results alone.
#include "conversion/run_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "softlist/software_lists.h"

namespace mess2rc {
namespace {

using Kind = ReportLine::Kind;

// Each line as "summary: text", "note: text" or "warning: text", a line that
// goes on with the one before marked with "+".
std::vector<std::string> said(const std::vector<ReportLine>& lines) {
  std::vector<std::string> out;
  for (const ReportLine& line : lines) {
    // Whatever is neither summary nor note comes out as "warning", so a kind added later would
    // pass for one here until it is given its own word.
    const char* kind = line.kind == Kind::summary ? "summary"
                       : line.kind == Kind::note  ? "note"
                                                  : "warning";
    // With the flag written into the text, a line wrongly joined to the one before, or wrongly
    // parted from it, fails the same string comparison as a wrong word.
    out.push_back(std::string(line.continues ? "+" : "") + kind + ": " + line.text);
  }
  return out;
}

// A comparison that took place. The ROM counts default to zero for cases about systems alone;
// compared(1, 0, 2, 3, 0) stands for 1 system added, 2 changed and 3 ROMs added.
DataFileChanges compared(std::int64_t added, std::int64_t removed, std::int64_t changed,
                         std::int64_t roms_added = 0, std::int64_t roms_removed = 0) {
  DataFileChanges c;
  c.outcome = DataFileChanges::Outcome::compared;
  c.systems_added = added;
  c.systems_removed = removed;
  c.systems_changed = changed;
  c.roms_added = roms_added;
  c.roms_removed = roms_removed;
  return c;
}

// The counts keep their defaults, since only the reason is told: it ends the warning, after "the
// earlier data file: ".
DataFileChanges not_compared(const std::string& reason) {
  DataFileChanges c;
  c.outcome = DataFileChanges::Outcome::not_compared;
  c.reason = reason;
  return c;
}

// Whole vectors are compared, so a missing, extra or misplaced line fails too. The order expected
// is what was left out, what was lost or will split, what changed, and last the file kept aside.
TEST(ConversionReport, TellsWhatTheRunDidInOrder) {
  struct Case {
    const char* what;
    ConversionResult result;
    std::vector<std::string> expected;
  };
  // Each case starts from a fresh result and sets only what it is about. The first sets nothing,
  // which shows that the defaults, even with a data file named, give no line.
  const auto result = [](auto&& change) {
    ConversionResult r;
    r.data_file = "RC/datas/Mess bios v0.88.dat";
    change(r);
    return r;
  };
  const Case cases[] = {
      {"nothing to say", result([](ConversionResult&) {}), {}},
      {"one of each, and a file kept aside",
       result([](ConversionResult& r) {
         r.disks = 1;
         r.lossy_values = 1;
         r.first_lossy_line = 40;
         r.split_rows = 1;
         r.first_split_line = 41;
         r.changes = compared(1, 0, 2, 3, 0);
         r.kept_file = "RC/datas/Mess bios v0.88.dat.from-another-program";
       }),
       {"summary: 1 disk (a CHD image) left out: a RomCenter 2 data file lists ROM images only",
        "warning: 1 value of the listing l.xml lost characters that Windows-1252 lacks or that "
        "would cut a row, written as ? (the first on line 40)",
        "warning: line 41 of the listing l.xml has a value holding the separator byte 0xAC "
        "(alone, or in a character such as \u20ac or \u00ac, whose UTF-8 bytes hold it) or a line "
        "end; RomCenter, which reads bytes, will split that row wrongly",
        "summary: 1 system added, 0 removed, 2 changed since the earlier data file",
        "+summary: 3 ROMs added, 0 removed",
        "note: RC/datas/Mess bios v0.88.dat held a file that mess2rc did not write; it is kept "
        "as RC/datas/Mess bios v0.88.dat.from-another-program, where RomCenter does not read "
        "it"}},
      {"many of each",
       result([](ConversionResult& r) {
         // Expected as 1273, without a comma, although 2000 and 3000 below become 2,000 and 3,000:
         // the disk count is not written through grouped.
         r.disks = 1273;
         r.lossy_values = 2000;
         r.first_lossy_line = 7;
         r.split_rows = 3000;
         r.first_split_line = 8;
         // All counts zero give the one line "no change", and no line about ROMs.
         r.changes = compared(0, 0, 0);
       }),
       {"summary: 1273 disks (CHD images) left out: a RomCenter 2 data file lists ROM images only",
        "warning: 2,000 values of the listing l.xml lost characters that Windows-1252 lacks or "
        "that would cut a row, written as ? (the first on line 7)",
        "warning: 3,000 rows of the listing l.xml have a value holding the separator byte 0xAC "
        "(alone, or in a character such as \u20ac or \u00ac, whose UTF-8 bytes hold it) or a line "
        "end; RomCenter, which reads bytes, will split those rows wrongly (the first on line 8)",
        "summary: no change since the earlier data file"}},
      {"an earlier file that could not be compared",
       result([](ConversionResult& r) { r.changes = not_compared("it is cut short"); }),
       {"warning: could not compare with the earlier data file: it is cut short"}},
  };
  // Counts as the wizard writes them: grouped.
  const CountText grouped = [](std::int64_t n) {
    std::string digits = std::to_string(n);
    // Commas go in from the right, so an insertion never shifts the places still to come: 1234567
    // becomes 1234,567 at place 4, then 1,234,567 at place 1. Three digits or fewer start at 0 or
    // below and stay as they are.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
  };
  for (const Case& c : cases)
    EXPECT_EQ(said(conversion_report(c.result, "l.xml", grouped)), c.expected) << c.what;
}

TEST(SoftwareListsReport, TellsTheSummaryThenWhatToLookAt) {
  SoftwareListsResult lists;
  // The counts are told as given; nothing ties these 2 data files to the three entries of changes
  // below.
  lists.data_files = 2;
  lists.rows = 30;
  // The second text is the reason: when empty the name stands alone, otherwise the reason follows
  // in parentheses, as in "sub.xml (a folder)". The note drops the folder hash/, while the note on
  // a single failed list keeps it.
  lists.skipped = {{"hash/notalist.xml", ""}, {"hash/sub.xml", "a folder"}};
  lists.failed = {{"hash/broken.xml", "not well-formed (line 3)"}};
  lists.only_disks = {"hash/psx.xml"};
  // Three outcomes side by side: a2600 gets a line for systems and one for ROMs, nes gets none
  // because nothing in it changed, and msx gets a warning, which comes after all the notes.
  lists.changes = {{"a2600", compared(1, 0, 0, 1, 0)},
                   {"nes", compared(0, 0, 0)},
                   {"msx", not_compared("its header differs")}};
  // The path the file had, then the path it is kept under.
  lists.kept_files = {{"RC/datas/Mess softlist nes.dat", "RC/datas/Mess softlist nes.dat.x"}};
  EXPECT_EQ(
      said(software_lists_report(lists, "RC/datas")),
      (std::vector<std::string>{
          "summary: 2 data files written to RC/datas, 30 rows; 2 files skipped (not software "
          "lists); 1 list failed",
          "+summary: a2600: 1 system added, 0 removed, 0 changed since the earlier data file",
          "+summary: a2600: 1 ROM added, 0 removed",
          "note: skipped 2 files that are not software lists: notalist.xml, sub.xml (a folder)",
          "note: 1 list holds only disks, which a RomCenter 2 data file cannot list; it has no "
          "data file: psx.xml",
          "note: RC/datas/Mess softlist nes.dat held a file that mess2rc did not write; it is "
          "kept as RC/datas/Mess softlist nes.dat.x, where RomCenter does not read it",
          "note: hash/broken.xml: not well-formed (line 3); its data file was not changed",
          "warning: msx: could not compare with the earlier data file: its header differs"}));

  // Lists that fail for one cause are told once; two alike, and others,
  // each on its own.
  SoftwareListsResult full;
  // Each message names its own data file, so no two are equal, yet they must count as one cause.
  // The note quotes the message of the first list and names three of the five, leaving "and 2
  // more".
  for (const char* list : {"a", "b", "c", "d", "e"})
    full.failed.push_back({std::string("hash/") + list + ".xml",
                           std::string("cannot write the data file RC/datas/Mess softlist ") +
                               list + ".dat: No space left on device"});
  // Even the very same message is not merged for two lists. The cases here are five and two, so
  // they do not settle what happens with three or four.
  full.failed.push_back({"hash/x.xml", "not well-formed (line 3)"});
  full.failed.push_back({"hash/y.xml", "not well-formed (line 3)"});
  const std::vector<std::string> full_said = said(software_lists_report(full, "RC/datas"));
  // Leaves out the opening summary, whose wording is checked above and below; begin() + 1 relies
  // on that line being there.
  EXPECT_EQ(std::vector<std::string>(full_said.begin() + 1, full_said.end()),
            (std::vector<std::string>{
                "note: 5 lists failed the same way (a.xml, b.xml, c.xml and 2 more): cannot "
                "write the data file RC/datas/Mess softlist a.dat: No space left on device; their "
                "data files were not changed",
                "note: hash/x.xml: not well-formed (line 3); its data file was not changed",
                "note: hash/y.xml: not well-formed (line 3); its data file was not changed"}));

  // Lists compared and none changed: one line says so.
  SoftwareListsResult unchanged;
  unchanged.changes = {{"a2600", compared(0, 0, 0)}, {"nes", compared(0, 0, 0)}};
  // With no data file written the summary names no folder, and with no failed list it leaves out
  // the count of failures.
  EXPECT_EQ(said(software_lists_report(unchanged, "RC/datas")),
            (std::vector<std::string>{
                "summary: 0 data files written, 0 rows; 0 files skipped (not software lists)",
                "+summary: no change since the earlier data files"}));
  // One list compared, another not: the line speaks of the one.
  unchanged.changes[1].changes = not_compared("it is cut short");
  // Only the second line matters here: one of the two lists was compared, so it must say "file",
  // not "files".
  EXPECT_EQ(said(software_lists_report(unchanged, "RC/datas"))[1],
            "+summary: no change since the earlier data file");
}

}  // namespace
}  // namespace mess2rc
