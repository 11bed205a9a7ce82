#include "cli/softlist_command.h"

#include <chrono>
#include <cstdio>

#include "cli/console.h"
#include "cli/terminal_view.h"
#include "softlist/software_lists.h"

namespace mess2rc {
namespace {

std::string count_of(std::int64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A bar over the lists, each list moving it by its bytes, then which list
// is being read.
class SoftlistTerminalView : public SoftwareListsView {
 public:
  SoftlistTerminalView(TerminalView& terminal, const std::atomic<bool>& interrupted)
      : terminal_(terminal), interrupted_(interrupted) {}

  void list_started(std::size_t index, std::size_t count, const std::string& file) override {
    index_ = index;
    count_ = count;
    file_ = file_name_of(file);
    draw(0, 1, false);
  }
  void list_bytes(std::uint64_t done, std::uint64_t total) override { draw(done, total, false); }
  bool stop_requested() const override { return interrupted_.load(std::memory_order_relaxed); }

 private:
  void draw(std::uint64_t done, std::uint64_t total, bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    const double within = total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total);
    const double fraction = (static_cast<double>(index_) + std::min(within, 1.0)) /
                            static_cast<double>(count_ == 0 ? 1 : count_);
    constexpr int width = 30;
    const int filled = static_cast<int>(fraction * width);
    std::string text = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(width - filled), '.') + "] " +
                       std::to_string(index_ + 1) + "/" + std::to_string(count_) +
                       " lists: " + file_;
    if (total >= (1u << 20)) text += " " + std::to_string(static_cast<int>(within * 100)) + "%";
    terminal_.show_text(text);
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
  SoftwareListSettings settings{command.path, command.romcenter, command.output};
  SoftwareListsResult result;
  try {
    result = convert_software_lists(settings, view);
  } catch (const SoftwareListStopped&) {
    terminal.finish();
    write_text(stderr,
               "mess2rc-cli: interrupted; the data files of the lists being read were not "
               "changed\n");
    return 130;
  } catch (...) {
    terminal.finish();
    throw;
  }
  terminal.finish();

  if (!result.skipped.empty()) {
    std::string line = "mess2rc-cli: skipped " +
                       count_of(static_cast<std::int64_t>(result.skipped.size()), "file") +
                       " that are not software lists:";
    for (std::size_t i = 0; i < result.skipped.size(); ++i)
      line += (i == 0 ? " " : ", ") + file_name_of(result.skipped[i]);
    write_text(stderr, line + "\n");
  }
  for (const SoftwareListFailure& failure : result.failed)
    write_text(stderr, "mess2rc-cli: " + failure.file + ": " + failure.reason +
                           "; its data file was not changed\n");

  std::string summary = count_of(result.data_files, "data file") + " written, " +
                        count_of(result.rows, "row") + "; " +
                        count_of(static_cast<std::int64_t>(result.skipped.size()), "file") +
                        " skipped (not software lists)";
  if (!result.failed.empty())
    summary += "; " + count_of(static_cast<std::int64_t>(result.failed.size()), "list") + " failed";
  write_text(command.output == "-" ? stderr : stdout, summary + "\n");
  return result.failed.empty() ? 0 : 1;
}

}  // namespace mess2rc
