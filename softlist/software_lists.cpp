#include "softlist/software_lists.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "base/error.h"
#include "base/file_io.h"
#include "base/file_name_case.h"
#include "base/folder_lock.h"
#include "base/path.h"
#include "base/printable.h"
#include "base/run_files.h"
#include "conversion/compressed_listing.h"
#include "conversion/conversion_pass.h"
#include "conversion/data_file.h"
#include "conversion/selection.h"

namespace mess2rc {
namespace {

// What the closing lines say of lists that hold only disks, without an end:
// "2 lists hold only disks, which a RomCenter 2 data file cannot list; they
// have no data file: a.xml, b.xml"; empty for none.
std::string only_disks_message(const std::vector<std::string>& lists) {
  if (lists.empty()) return {};
  std::string text =
      lists.size() == 1
          ? std::string(
                "1 list holds only disks, which a RomCenter 2 data file cannot list; it "
                "has no data file:")
          : std::to_string(lists.size()) +
                " lists hold only disks, which a RomCenter 2 data file cannot list; they have no "
                "data file:";
  for (std::size_t i = 0; i < lists.size(); ++i)
    text += (i == 0 ? " " : ", ") + last_part_of(lists[i]);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// "Mess softlist " and ".dat" around the name, and the temporary file's
// ".mess2rc-<12 random>.tmp" after them, within the 255 bytes (Linux) or
// UTF-16 units (Windows) a file name may take.
constexpr std::size_t max_list_name_bytes = 255 - 14 - 4 - 25;

const char* const out_of_memory_reason = "not enough memory to convert it";

// Lists converted at once in a folder, at most: the parser is the work, and
// each thread holds one parser and one data file.
constexpr std::size_t max_list_threads = 4;

// Which list wrote each data file in this run: a second list of the same
// name (as Windows compares names) would replace the first one's file.
class DataFileNames {
 public:
  void claim(std::string_view list_name, const std::string& file) {
    for (const auto& [name, owner] : owners_)
      if (same_name_on_windows(name, list_name))
        throw Error("the list name \"" + std::string(list_name) + "\" is also that of " + owner +
                    ", which comes first: both would write \"" +
                    software_list_data_file_name(list_name) + "\"; rename one of the two lists");
    owners_.emplace_back(list_name, file);
  }

 private:
  std::vector<std::pair<std::string, std::string>> owners_;  // name, list file
};

}  // namespace

std::string software_list_data_file_name(std::string_view list_name, bool xml) {
  return "Mess softlist " + std::string(list_name) + (xml ? ".xml" : ".dat");
}

std::string list_name_problem(std::string_view name) {
  std::string quoted = "\"" + std::string(name) + "\"";
  for (char& c : quoted)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  if (name.empty())
    return "the list name is missing (the name attribute of its softwarelist element)";
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20)
      return "the list name " + quoted + " holds a control character, which no file name may";
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
      return "the list name " + quoted + " holds the character " + std::string(1, c) +
             ", which a file name on Windows or Linux may not";
  }
  // A bidirectional control would show the file's name, and what follows
  // it in a message, in another order (U+202E turns "a2600\u202etxt.dat"
  // into what reads as a name ending in .txt).
  for (std::size_t at = 0; at + 1 < name.size(); ++at) {
    const auto b0 = static_cast<unsigned char>(name[at]);
    const auto b1 = static_cast<unsigned char>(name[at + 1]);
    unsigned c = 0;
    if ((b0 & 0xE0) == 0xC0 && (b1 & 0xC0) == 0x80) c = (b0 & 0x1Fu) << 6 | (b1 & 0x3Fu);
    if ((b0 & 0xF0) == 0xE0 && at + 2 < name.size() && (b1 & 0xC0) == 0x80)
      c = (b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 |
          (static_cast<unsigned char>(name[at + 2]) & 0x3Fu);
    if (is_bidi_control(c))
      return "the list name " + printable(quoted) +
             " holds a bidirectional control, which would show its file's name in another "
             "order";
  }
  if (name.size() > max_list_name_bytes)
    return "the list name " + quoted + " is too long for a file name (" +
           std::to_string(name.size()) + " bytes; at most " + std::to_string(max_list_name_bytes) +
           ")";
  return {};
}

std::vector<std::string> software_list_files(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  std::filesystem::directory_iterator it(fs_path(folder), error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = utf8_of(it->path().filename());
    if (name.size() > 4 && ascii_lower(name.substr(name.size() - 4)) == ".xml")
      files.push_back(join_path(folder, name));
  }
  if (error) throw Error("cannot read the folder " + folder + ": " + error.message());
  std::sort(files.begin(), files.end());
  return files;
}

namespace {

// Lists of a folder are converted on several threads at once, each list
// whole on one of them, taken in the folder's order. Each list opens its
// data file (and claims its name) only once every list before it has done so
// or ended, so that of two lists of one name the first in the folder is
// written, as one list after the other would have it. The earliest list
// still under way never waits, so neither does the run.
class FolderRun {
 public:
  // files: the lists, or with an archive, the names they are shown by
  // ("archive:member"), members giving their members.
  FolderRun(const std::vector<std::string>& files, const std::string& datas_folder,
            SoftwareListsView& view, RunFiles& run_files, const SoftwareListOptions& options,
            const std::string& archive = {}, const std::vector<std::string>& members = {})
      : files_(files),
        options_(options),
        datas_folder_(datas_folder),
        view_(view),
        run_files_(run_files),
        archive_(archive),
        members_(members),
        outcomes_(files.size()) {}

  SoftwareListsResult run(std::size_t threads) {
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back([this] {
          const WaitingThread waiting;  // an interrupt ends its waits too
          work(/*shows_progress=*/false);
        });
      } catch (const std::system_error&) {
        break;  // fewer threads, the same result
      }
    }
    work(/*shows_progress=*/true);
    for (std::thread& helper : helpers) helper.join();
    if (stopped_) {
      SoftwareListStopped stop("interrupted");
      for (const Outcome& outcome : outcomes_) stop.data_files_written += outcome.written ? 1 : 0;
      throw stop;
    }
    if (failure_) std::rethrow_exception(failure_);
    SoftwareListsResult result;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      const Outcome& outcome = outcomes_[i];
      if (outcome.skipped) {
        result.skipped.push_back({files_[i], outcome.what});
      } else if (outcome.only_disks) {
        result.only_disks.push_back(files_[i]);
      } else if (outcome.out_of_memory) {
        result.failed.push_back({files_[i], out_of_memory_reason});
      } else if (!outcome.reason.empty()) {
        result.failed.push_back({files_[i], outcome.reason});
      } else {
        ++result.data_files;
        result.rows += outcome.rows;
        for (std::size_t r = 0; r < result.left_out.size(); ++r) {
          result.left_out[r].systems += outcome.left_out[r].systems;
          result.left_out[r].roms += outcome.left_out[r].roms;
        }
        if (!outcome.kept.kept.empty()) result.kept_files.push_back(outcome.kept);
        if (outcome.changes.changes.outcome != DataFileChanges::Outcome::no_earlier_file)
          result.changes.push_back(std::move(outcomes_[i].changes));
      }
    }
    return result;
  }

 private:
  struct Outcome {
    bool written = false;  // its data file is in place
    bool only_disks = false;
    bool skipped = false;
    std::string what;            // what a skipped entry is, when not a plain file
    bool out_of_memory = false;  // told without a string made at that moment
    std::int64_t rows = 0;
    KeptFile kept;
    std::string reason;  // why it failed
    SoftwareListChanges changes;
    LeftOutCounts left_out{};
  };

  // What one list shows: its rows with its index, from any thread; the bytes
  // read only from the thread that shows the progress.
  class ListForwarder : public SoftwareListView {
   public:
    ListForwarder(SoftwareListsView& view, std::size_t index, bool shows_progress)
        : view_(view), index_(index), shows_progress_(shows_progress) {}
    void list_bytes(std::uint64_t done, std::uint64_t total) override {
      if (shows_progress_) view_.list_bytes(done, total);
    }
    bool stop_requested() const override { return view_.stop_requested(); }
    void software_row(const SoftwareRow& row) override { view_.list_row(index_, row); }

   private:
    SoftwareListsView& view_;
    std::size_t index_;
    bool shows_progress_;
  };

  void work(bool shows_progress) {
    for (;;) {
      const std::size_t i = next_.fetch_add(1);
      if (i >= files_.size()) return;
      if (ending_.load()) {  // passed over, so that no list waits for it
        opened_or_ended(i);
        continue;
      }
      if (shows_progress) view_.list_started(i, files_.size(), files_[i]);
      try {
        ListForwarder list_view(view_, i, shows_progress);
        convert(i, list_view);
        view_.list_ended(i, !outcomes_[i].skipped && outcomes_[i].reason.empty());
      } catch (const SoftwareListStopped&) {
        stopped_ = true;
        ending_ = true;
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        ending_ = true;
      }
      opened_or_ended(i);
    }
  }

  void convert(std::size_t i, SoftwareListView& view) {
    const std::string& file = files_[i];
    const OpenDataFile open = [&](std::string_view list_name) {
      if (const std::string problem = list_name_problem(list_name); !problem.empty())
        throw Error(problem);
      {
        std::unique_lock lock(mutex_);
        turn_.wait(lock, [&] { return earliest_open_ >= i; });
        names_.claim(list_name, file);  // throws for a name met before
      }
      opened_or_ended(i);
      const std::string data_file =
          join_path(datas_folder_, software_list_data_file_name(list_name, options_.xml));
      run_files_.add_output("data file", data_file);
      return std::make_unique<OutputFile>(data_file);
    };
    try {
      const SoftwareListResult list =
          archive_.empty()
              ? convert_software_list(file, open, view, {}, InputFile::Accept::plain_file, options_)
              : convert_software_list(archive_, open, view, members_[i],
                                      InputFile::Accept::anything, options_);
      outcomes_[i].left_out = list.left_out;
      outcomes_[i].skipped = !list.is_software_list;
      outcomes_[i].written = list.is_software_list && !list.only_disks;
      outcomes_[i].only_disks = list.only_disks;
      outcomes_[i].rows = list.rows;
      outcomes_[i].kept = {list.data_file, list.kept_file};
      outcomes_[i].changes = {list.list_name, list.changes};
    } catch (const SoftwareListStopped&) {
      throw;
    } catch (const NotAPlainFile& e) {
      outcomes_[i].skipped = true;
      outcomes_[i].what = e.what();
    } catch (const Error& e) {
      outcomes_[i].reason = e.what();
    } catch (const std::bad_alloc&) {
      // One list too large for the memory left: the others are still tried.
      outcomes_[i].out_of_memory = true;
    }
  }

  // List i has opened its data file, or will not: the next list may open its.
  void opened_or_ended(std::size_t i) {
    {
      std::lock_guard lock(mutex_);
      if (i < done_.size() && !done_[i]) {
        done_[i] = true;
        while (earliest_open_ < done_.size() && done_[earliest_open_]) ++earliest_open_;
      }
    }
    turn_.notify_all();
  }

  const std::vector<std::string>& files_;
  const SoftwareListOptions& options_;
  const std::string& datas_folder_;
  SoftwareListsView& view_;
  RunFiles& run_files_;
  const std::string archive_;
  const std::vector<std::string> members_;
  std::vector<Outcome> outcomes_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> ending_{false};  // no further list is begun
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;  // guards what follows
  std::condition_variable turn_;
  std::vector<bool> done_ = std::vector<bool>(files_.size(), false);
  std::size_t earliest_open_ = 0;  // every list before it has opened or ended
  DataFileNames names_;
  std::exception_ptr failure_;
};

}  // namespace

std::string softlist_folder_to_one_file(const std::string& folder) {
  return "with --output, give one software list file, not the folder " + folder +
         " (--romcenter DIR writes the data file of every list in it)";
}

namespace {

SoftwareListsResult convert_lists(const SoftwareListSettings& settings, SoftwareListsView& view,
                                  RunFiles& run_files, std::optional<OutputFile>& changes_file) {
  const bool to_romcenter = !settings.romcenter_dir.empty();
  const std::string datas = to_romcenter ? find_datas_folder(settings.romcenter_dir) : "";
  if (!path_exists(settings.path))
    throw Error("the software list path " + settings.path + " does not exist");
  const bool folder = is_directory(settings.path);
  if (folder && !to_romcenter) throw Error(softlist_folder_to_one_file(settings.path));

  SoftwareListsResult result;
  // A zip or 7z archive of lists is read as a folder of them would be, each
  // list from its member, nothing extracted.
  std::vector<std::string> members;
  if (!folder) {
    InputFile in(settings.path, "software list");
    char head[compression_magic_size];
    const std::size_t got = in.is_regular_file() ? in.read_full_at(0, head, sizeof head) : 0;
    const Compression kind = compression_of(std::string_view(head, got));
    if (is_archive(kind) && in.is_regular_file()) {
      members = CompressedListing::xml_members(in, kind);
      if (members.empty())
        throw Error("the archive " + settings.path + " holds no software lists (no .xml member)");
      if (members.size() > 1 && !to_romcenter)
        throw Error("with --output, give one software list, not the archive " + settings.path +
                    " of " + std::to_string(members.size()) +
                    " (--romcenter DIR writes the data file of every list in it)");
    }
  }
  // Every list is an input of the run, before any output is made.
  std::vector<std::string> files =
      folder ? software_list_files(settings.path) : std::vector<std::string>{};
  // --lists: a folder's or an archive's lists by their file names.
  const auto left_out = [&](const std::string& file) {
    if (settings.lists.empty()) return false;
    std::string name = file.substr(file.find_last_of("/\\:") + 1);
    if (name.size() > 4 && ascii_lower(name.substr(name.size() - 4)) == ".xml")
      name.resize(name.size() - 4);
    return std::none_of(settings.lists.begin(), settings.lists.end(),
                        [&](const std::string& pattern) { return matches_pattern(pattern, name); });
  };
  const auto keep_listed = [&](std::vector<std::string>& names) {
    const auto kept = std::remove_if(names.begin(), names.end(), left_out);
    result.lists_left_out += names.end() - kept;
    names.erase(kept, names.end());
  };
  keep_listed(files);
  keep_listed(members);
  if ((folder || !members.empty()) && files.empty() && members.empty() && result.lists_left_out > 0)
    throw Error("no software list of " + settings.path + " matches --lists (" +
                std::to_string(result.lists_left_out) +
                " left out): the data files were not "
                "changed");
  for (const std::string& file : folder ? files : std::vector<std::string>{settings.path})
    run_files.add_input("software list", file);
  run_files.add_output("list of changes", settings.changes_file);
  if (!settings.changes_file.empty())
    changes_file.emplace(settings.changes_file, "list of changes");
  if (members.size() > 1) {
    std::vector<std::string> names;
    for (const std::string& member : members) names.push_back(settings.path + ":" + member);
    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, max_list_threads);
    const std::int64_t lists_left_out = result.lists_left_out;
    result = FolderRun(names, datas, view, run_files, settings.options, settings.path, members)
                 .run(std::min(threads, names.size()));
    result.lists_left_out = lists_left_out;
    if (result.data_files == 0 && result.failed.empty() && result.only_disks.empty())
      throw Error("the archive " + settings.path + " holds no software lists (.xml members " +
                  "whose root element is softwarelist)");
    return result;
  }
  if (folder) {
    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, max_list_threads);
    const std::int64_t lists_left_out = result.lists_left_out;
    result = FolderRun(files, datas, view, run_files, settings.options)
                 .run(std::min(threads, files.size()));
    result.lists_left_out = lists_left_out;
    if (result.data_files == 0 && result.failed.empty() && result.only_disks.empty())
      throw Error("the folder " + settings.path + " holds no software lists (*.xml files whose " +
                  "root element is softwarelist)");
    return result;
  }
  if (!to_romcenter) run_files.add_output("data file", settings.output);
  view.list_started(0, 1, settings.path);
  const OpenDataFile open = [&](std::string_view list_name) {
    if (!to_romcenter) return std::make_unique<OutputFile>(settings.output);
    if (const std::string problem = list_name_problem(list_name); !problem.empty())
      throw Error(problem);
    const std::string data_file =
        join_path(datas, software_list_data_file_name(list_name, settings.options.xml));
    run_files.add_output("data file", data_file);
    return std::make_unique<OutputFile>(data_file);
  };
  SoftwareListResult list;
  try {
    list = convert_software_list(settings.path, open, view,
                                 members.empty() ? std::string() : members.front(),
                                 InputFile::Accept::anything, settings.options);
  } catch (const SoftwareListStopped&) {
    throw;
  } catch (const Error& e) {
    result.failed.push_back({settings.path, e.what()});
    return result;
  } catch (const std::bad_alloc&) {
    result.failed.push_back({settings.path, out_of_memory_reason});
    return result;
  }
  if (!list.is_software_list)
    throw Error(settings.path + " is not a software list (its root element is not softwarelist)");
  if (list.only_disks) {
    result.only_disks.push_back(settings.path);
    return result;
  }
  ++result.data_files;
  result.rows += list.rows;
  result.left_out = list.left_out;
  if (!list.kept_file.empty()) result.kept_files.push_back({list.data_file, list.kept_file});
  if (list.changes.outcome != DataFileChanges::Outcome::no_earlier_file)
    result.changes.push_back({list.list_name, list.changes});
  return result;
}

}  // namespace

SoftwareListsResult convert_software_lists(const SoftwareListSettings& settings,
                                           SoftwareListsView& view) {
  RunFiles run_files;
  std::optional<OutputFile> changes_file;
  // One run at a time into the datas folder, as for the main data file.
  const std::string written_into = !settings.romcenter_dir.empty()
                                       ? join_path(find_datas_folder(settings.romcenter_dir), "x")
                                       : settings.output;
  const FolderLock folder_lock(
      written_into, [&] { view.waiting_for_other_run(folder_of(written_into)); },
      [&] { return view.stop_requested(); });
  SoftwareListsResult result = convert_lists(settings, view, run_files, changes_file);
  // Written only for a run that converted every list, and compared one.
  const bool compared =
      std::any_of(result.changes.begin(), result.changes.end(), [](const SoftwareListChanges& c) {
        return c.changes.outcome == DataFileChanges::Outcome::compared;
      });
  if (changes_file && result.failed.empty() && compared) {
    try {
      changes_file->write(changes_file_text(software_lists_changes_list(result.changes)));
      changes_file->commit();
    } catch (const Error& e) {
      throw Error(std::string(e.what()) +
                  "; the lists' data files are in place, the list of changes is not");
    }
    result.changes_written = true;
  }
  return result;
}

std::string software_lists_changes_list(const std::vector<SoftwareListChanges>& changes,
                                        const ChangesFormat& format) {
  std::vector<std::string> lines;
  for (const SoftwareListChanges& list : changes) {
    const std::string prefix = list.list_name + "/";
    const std::string text =
        format ? format(list.changes, prefix) : changes_list(list.changes, prefix);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at + 1));
      at = end + 1;
    }
  }
  // By name, past each line's mark.
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.compare(2, std::string::npos, b, 2, std::string::npos) < 0;
  });
  std::string list;
  for (const std::string& line : lines) list += line;
  return list;
}

std::vector<ReportLine> software_lists_report(const SoftwareListsResult& result,
                                              const std::string& destination,
                                              const CountText& count) {
  const auto counted = [&](std::int64_t n, const char* noun) {
    return (count ? count(n) : std::to_string(n)) + " " + noun + (n == 1 ? "" : "s");
  };
  using Kind = ReportLine::Kind;
  std::vector<ReportLine> lines;
  std::string summary = counted(result.data_files, "data file") + " written";
  if (result.data_files > 0) summary += " to " + destination;
  summary += ", " + counted(result.rows, "row") + "; " +
             counted(static_cast<std::int64_t>(result.skipped.size()), "file") +
             " skipped (not software lists)";
  if (!result.failed.empty())
    summary += "; " + counted(static_cast<std::int64_t>(result.failed.size()), "list") + " failed";
  lines.push_back({Kind::summary, summary});
  // What --lists and --skip left out.
  if (result.lists_left_out > 0)
    lines.push_back(
        {Kind::summary, counted(result.lists_left_out, "list") + " left out by --lists"});
  for (std::string& line : left_out_lines(result.left_out, count))
    lines.push_back({Kind::summary, std::move(line)});

  // Each list that changed says so on lines of its own; when lists were
  // compared and none changed, one line says so.
  std::size_t compared = 0;
  bool changed = false;
  for (const SoftwareListChanges& list : result.changes) {
    const DataFileChanges& c = list.changes;
    if (c.outcome != DataFileChanges::Outcome::compared) continue;
    ++compared;
    if (!c.any() && c.roms_added == 0 && c.roms_removed == 0) continue;
    for (const std::string& said : changes_lines(c))
      lines.push_back({Kind::summary, list.list_name + ": " + said, true});
    changed = true;
  }
  if (compared > 0 && !changed)
    lines.push_back({Kind::summary,
                     compared == 1 ? "no change since the earlier data file"
                                   : "no change since the earlier data files",
                     true});

  if (!result.skipped.empty()) {
    std::string line = "skipped " +
                       counted(static_cast<std::int64_t>(result.skipped.size()), "file") +
                       " that are not software lists:";
    for (std::size_t i = 0; i < result.skipped.size(); ++i) {
      const SkippedFile& skipped = result.skipped[i];
      line += (i == 0 ? " " : ", ") + last_part_of(skipped.file);
      if (!skipped.what.empty()) line += " (" + skipped.what + ")";
    }
    lines.push_back({Kind::note, line});
  }
  if (const std::string disks = only_disks_message(result.only_disks); !disks.empty())
    lines.push_back({Kind::note, disks});
  for (const KeptFile& kept : result.kept_files)
    lines.push_back({Kind::note, kept_file_message(kept.data_file, kept.kept)});
  // Lists that fail for one cause (a folder that may not be written, a full
  // disk) are told once, with the first one's words, rather than a line each.
  const auto cause_of = [](const std::string& reason) {
    const std::size_t colon = reason.find(": ");
    return colon == std::string::npos ? reason : reason.substr(colon + 2);
  };
  std::vector<bool> told(result.failed.size());
  for (std::size_t i = 0; i < result.failed.size(); ++i) {
    if (told[i]) continue;
    const std::string cause = cause_of(result.failed[i].reason);
    std::vector<std::size_t> same;
    for (std::size_t j = i; j < result.failed.size(); ++j)
      if (!told[j] && cause_of(result.failed[j].reason) == cause) same.push_back(j);
    if (same.size() < 3) {
      told[i] = true;
      lines.push_back({Kind::note, result.failed[i].file + ": " + result.failed[i].reason +
                                       "; its data file was not changed"});
      continue;
    }
    std::string names;
    for (std::size_t k = 0; k < same.size() && k < 3; ++k)
      names += (k == 0 ? "" : ", ") + last_part_of(result.failed[same[k]].file);
    if (same.size() > 3) {
      const auto more = static_cast<std::int64_t>(same.size() - 3);
      names += " and " + (count ? count(more) : std::to_string(more)) + " more";
    }
    for (const std::size_t j : same) told[j] = true;
    lines.push_back({Kind::note, counted(static_cast<std::int64_t>(same.size()), "list") +
                                     " failed the same way (" + names +
                                     "): " + result.failed[i].reason +
                                     "; their data files were not changed"});
  }
  for (const SoftwareListChanges& list : result.changes) {
    if (list.changes.outcome != DataFileChanges::Outcome::not_compared) continue;
    for (const std::string& said : changes_lines(list.changes))
      lines.push_back({Kind::warning, list.list_name + ": " + said});
  }
  return lines;
}

}  // namespace mess2rc
