// Software lists into RomCenter 2 data files: one list file, or every "*.xml"
// of a folder, each list giving "Mess softlist <list name>.dat" in the
// RomCenter folder's "datas" folder (or one list into a file of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/run_report.h"
#include "softlist/software_list.h"

namespace mess2rc {

struct SoftwareListSettings {
  std::string path;           // a software list, or a folder of them
  std::string romcenter_dir;  // either this,
  std::string output;         // or this (a file, or "-"): then path is one list
  // Where the list of what changed in every list goes, or "-"; empty for
  // none. Put in place only when every list was converted and at least one
  // was compared with its earlier data file (see changes_written).
  std::string changes_file;
  // The format of the data files ("Mess softlist <list>.xml" for the XML
  // one) and what they leave out.
  SoftwareListOptions options{};
  // Shell-style patterns on a folder's list files' names without ".xml":
  // a list that matches none is left out. Empty: every list.
  std::vector<std::string> lists{};
};

// The command line implements it on its terminal (cli/softlist_command.cpp),
// the wizard in its window (app/main_window.cpp).
class SoftwareListsView : public SoftwareListView {
 public:
  // index counts from 0, in the order the files are read.
  virtual void list_started(std::size_t index, std::size_t count, const std::string& file) {
    (void)index;
    (void)count;
    (void)file;
  }
  // A folder's lists are converted on several threads at once: these two
  // come from whichever thread converts list index. Its rows as they are
  // added (see software_row), then whether its data file was written.
  virtual void list_row(std::size_t index, const SoftwareRow& row) {
    (void)index;
    (void)row;
  }
  virtual void list_ended(std::size_t index, bool written) {
    (void)index;
    (void)written;
  }
};

struct SoftwareListFailure {
  std::string file;    // the list file
  std::string reason;  // why its data file was not written
};

// What changed in one list's data file since the one it replaced.
struct SoftwareListChanges {
  std::string list_name;
  DataFileChanges changes;
};

struct SkippedFile {
  std::string file;
  std::string what;  // what it is, when not a plain file ("a folder", "a FIFO")
};

struct SoftwareListsResult {
  std::int64_t data_files = 0;
  std::int64_t rows = 0;
  // Left out: by --lists, and in the lists written, clones (with their ROMs)
  // and ROMs never dumped.
  std::int64_t lists_left_out = 0;
  LeftOutCounts left_out{};
  // Files whose root is not "softwarelist", and folder entries that are no
  // plain files.
  std::vector<SkippedFile> skipped;
  std::vector<SoftwareListFailure> failed;
  // Lists of disks only, which a RomCenter 2 data file cannot list: they get
  // no data file (an earlier one stays as it was).
  std::vector<std::string> only_disks;
  // For each list written over an earlier data file, in the order read.
  std::vector<SoftwareListChanges> changes;
  bool changes_written = false;
  // Other programs' files that were at the data files' names, kept aside.
  std::vector<KeptFile> kept_files;
};

// Converts each list, going on past a list that fails (its data file is left
// as it was). Throws Error when nothing can be done: no such path, no
// "datas" folder, a folder without software lists; with output, a folder or
// a file that is not a software list. Throws SoftwareListStopped when the
// view asks to stop.
SoftwareListsResult convert_software_lists(const SoftwareListSettings& settings,
                                           SoftwareListsView& view);

// What a run over software lists did, in the words both front ends show
// (see conversion_report), `destination` naming where the data files went:
// first the summary (the data files and rows written, the files skipped, the
// lists failed) and what changed in each list that changed (or one line
// when none did); then, as notes, the files skipped, the lists of disks
// only, other programs' files kept aside and each failed list with why; as
// warnings, the lists that could not be compared with their earlier data
// files.
std::vector<ReportLine> software_lists_report(const SoftwareListsResult& result,
                                              const std::string& destination,
                                              const CountText& count = {});

// The list of changes of every list, one line a system ("+ a2600/name\t...")
// sorted by list and system as one list. format makes each list's lines
// (changes_list by default; the wizard's window shows them its own way).
using ChangesFormat =
    std::function<std::string(const DataFileChanges& changes, const std::string& prefix)>;
std::string software_lists_changes_list(const std::vector<SoftwareListChanges>& changes,
                                        const ChangesFormat& format = {});

// "Mess softlist <list name>.dat".
// ("Mess softlist <list name>.xml" for the XML format.)
std::string software_list_data_file_name(std::string_view list_name, bool xml = false);

// The mistake of giving a folder of lists with one data file (--output).
std::string softlist_folder_to_one_file(const std::string& folder);

// Why a list's name cannot be part of its data file's name on Windows or
// Linux; empty when it can.
std::string list_name_problem(std::string_view list_name);

// The "*.xml" entries of folder (any case of the extension), sorted: each is
// converted, or skipped or failed with why, never passed over unsaid.
std::vector<std::string> software_list_files(const std::string& folder);

}  // namespace mess2rc
