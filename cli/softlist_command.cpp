/*
 * Converts one software list or a folder of them and tells the user how it went. run_softlist
 * hands the settings to convert_software_lists together with a view, which turns that function's
 * callbacks into a single progress line and passes the interrupt flag back as a request to stop.
 * The progress line is cleared before any result or error is written, so messages start on a clean
 * line. An interruption becomes exit status 130 here, while other exceptions go on to the caller.
 */
#include "cli/softlist_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/file_io.h"
#include "base/printable.h"
#include "cli/console.h"
#include "cli/terminal_view.h"
#include "conversion/conversion_pass.h"
#include "softlist/software_lists.h"

namespace mess2rc {
namespace {

std::string count_of(std::int64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Takes either separator on any system: "hash/coco.xml" gives "coco.xml". A path that ends in a
// separator gives an empty name.
std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One bar over the whole run, each list moving it by its share of the
// lists and within that by its bytes, and beside it the list being read.
class SoftlistTerminalView : public SoftwareListsView {
 public:
  // Both arguments are kept as references, so they must outlive the view; run_softlist declares
  // the terminal first for that reason.
  SoftlistTerminalView(TerminalView& terminal, const std::atomic<bool>& interrupted)
      : terminal_(terminal), interrupted_(interrupted) {}

  // index counts from 0, so the bar starts at the share of the lists before this one. If draw
  // skips this call as too soon, the stored name still shows at the next one.
  void list_started(std::size_t index, std::size_t count, const std::string& file) override {
    index_ = index;
    count_ = count;
    file_ = file_name_of(file);
    draw(0, 1);
  }
  void list_bytes(std::uint64_t done, std::uint64_t total) override { draw(done, total); }
  bool stop_requested() const override { return interrupted_.load(std::memory_order_relaxed); }
  void waiting_for_other_run(const std::string& folder) override {
    terminal_.waiting_for_other_run(folder);
  }

 private:
  void draw(std::uint64_t done, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // At most ten drawings a second, however often the callbacks come.
    if (now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    const double within = total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total);
    // With 4 lists, index 2 and half the bytes read, this is (2 + 0.5) / 4 = 0.625. An unknown
    // total counts as nothing read, and the cap at 1.0 keeps a list from running into the next
    // one's share.
    const double fraction = (static_cast<double>(index_) + std::min(within, 1.0)) /
                            static_cast<double>(count_ == 0 ? 1 : count_);
    terminal_.show_text(softlist_progress_line(fraction, file_, terminal_.columns()));
  }

  TerminalView& terminal_;
  const std::atomic<bool>& interrupted_;
  std::size_t index_ = 0;
  std::size_t count_ = 0;
  std::string file_;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace

int run_softlist(const SoftlistCommand& command, const std::atomic<bool>& interrupted) {
  TerminalView terminal(!command.quiet && is_terminal(stderr), interrupted);
  SoftlistTerminalView view(terminal, interrupted);
  SoftwareListSettings settings{command.path,    command.romcenter, command.output,
                                command.changes, command.options,   command.lists};
  // Where the data files go, as the closing lines say it.
  const auto destination = [&] {
    if (!command.romcenter.empty()) return printable(find_datas_folder(command.romcenter));
    return command.output == "-" ? std::string("standard output") : printable(command.output);
  };
  SoftwareListsResult result;
  try {
    result = convert_software_lists(settings, view);
  } catch (const SoftwareListStopped& stop) {
    terminal.finish();
    const bool folder = is_directory(command.path);
    std::string line = "mess2rc-cli: interrupted: ";
    line += stop.data_files_written == 0 ? "no data file was written"
                                         : count_of(stop.data_files_written, "data file") +
                                               (stop.data_files_written == 1 ? " was" : " were") +
                                               " written to " + destination();
    line += folder ? "; the lists being read and those not yet read kept their earlier data files"
                   : "; the list kept its earlier data file";
    write_text(stderr, line + "\n");
    // The same number as exit_interrupted in main.cpp, which returns it as it is.
    return 130;
  } catch (...) {
    terminal.finish();
    throw;
  }
  terminal.finish();

  // With a data file or the list of changes on standard output, the
  // closing lines go to standard error.
  const std::string closing = tell_report(software_lists_report(result, destination()));
  write_text(command.output == "-" || command.changes == "-" ? stderr : stdout, closing);
  // The reasons are tested in this order because a failed list explains the missing file whatever
  // else was found; only then does it matter whether there were earlier files.
  if (!command.changes.empty() && !result.changes_written) {
    const std::string name =
        command.changes == "-" ? std::string("standard output") : printable(command.changes);
    write_text(
        stderr,
        "mess2rc-cli: the list of changes was not written to " + name +
            (!result.failed.empty()   ? ": a list failed"
             : result.changes.empty() ? ": no list had an earlier data file to compare with"
                                      : ": no list could be compared with its earlier data file") +
            (command.changes == "-" ? "\n" : "; a list there from before is left as it was\n"));
  }
  // One failed list is enough for status 1, even if the others were written.
  return result.failed.empty() ? 0 : 1;
}

}  // namespace mess2rc
