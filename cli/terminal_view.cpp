#include "cli/terminal_view.h"

#include <algorithm>
#include <cstdio>

#include "base/printable.h"
#include "cli/console.h"

namespace mess2rc {

namespace {

// Without a size from the system (a terminal that does not say), the width
// every terminal has.
constexpr int kDefaultColumns = 80;

// The columns a UTF-8 text takes: one per character, two for the wide
// (East Asian) ones, near enough for a line that must not wrap.
int display_width(std::string_view text) {
  int width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    width += byte >= 0xE1 ? 2 : 1;  // from U+1000 on: CJK, emoji
  }
  return width;
}

// The last characters of text that fit in width columns, led by "...".
std::string fit_left(std::string_view text, int width) {
  if (display_width(text) <= width) return std::string(text);
  if (width <= 3) return std::string(static_cast<std::size_t>(std::max(width, 0)), '.');
  std::size_t start = 0;
  while (start < text.size() && display_width(text.substr(start)) > width - 3) {
    ++start;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  }
  return "..." + std::string(text.substr(start));
}

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

std::string progress_line(std::int64_t value, std::int64_t min, std::int64_t max, int columns,
                          ProgressUnit unit, std::int64_t lines) {
  const int room = std::max(columns, 2) - 1;
  const bool compressed = unit == ProgressUnit::compressed_bytes;
  if (max <= min)
    return fit_left(compressed ? megabytes(static_cast<std::uint64_t>(value)) + " compressed read"
                               : std::to_string(value) + " lines read",
                    room);
  const double fraction =
      std::clamp(static_cast<double>(value - min) / static_cast<double>(max - min), 0.0, 1.0);
  const std::string percent = std::to_string(static_cast<int>(fraction * 100)) + "%";
  std::string suffix = " " + percent + "  ";
  switch (unit) {
    case ProgressUnit::lines:
      suffix += std::to_string(value) + "/" + std::to_string(max) + " lines";
      break;
    case ProgressUnit::listing_bytes:
      suffix += std::to_string(lines) + " lines read";
      break;
    case ProgressUnit::compressed_bytes:
      suffix += megabytes(static_cast<std::uint64_t>(value)) + " of " +
                megabytes(static_cast<std::uint64_t>(max)) + " compressed";
      break;
  }
  // The bar gives way first to the counts, then to the percentage.
  constexpr int kMinimumBar = 10;
  if (room - static_cast<int>(suffix.size()) - 2 < kMinimumBar) suffix = " " + percent;
  const int width = std::min(50, room - static_cast<int>(suffix.size()) - 2);
  if (width < 1) return fit_left(percent, room);
  const int filled = static_cast<int>(fraction * width);
  std::string text = "[";
  text.append(static_cast<std::size_t>(filled), '#');
  text.append(static_cast<std::size_t>(width - filled), '.');
  return text + "]" + suffix;
}

std::string emulator_line(const std::string& emulator, std::chrono::milliseconds elapsed,
                          std::uint64_t listing_bytes, int columns) {
  const int room = std::max(columns, 2) - 1;
  const std::string figures = std::to_string(elapsed.count() / 1000) + " s, " +
                              megabytes(listing_bytes) + " of listing written";
  // The program's file name says what runs; its folder would crowd out the figures.
  const std::size_t slash = emulator.find_last_of("/\\");
  const std::string name = emulator.empty()             ? std::string("the emulator")
                           : slash == std::string::npos ? emulator
                                                        : emulator.substr(slash + 1);
  const std::string full = "running " + printable(name) + " -listxml: " + figures;
  if (display_width(full) <= room) return full;
  const int name_room = room - static_cast<int>(figures.size()) - 2;
  if (name_room >= 8) return fit_left(printable(name), name_room) + ": " + figures;
  return fit_left(figures, room);
}

std::string softlist_progress_line(double fraction, const std::string& file, int columns) {
  const int room = std::max(columns, 2) - 1;
  fraction = std::clamp(fraction, 0.0, 1.0);
  std::string percent = std::to_string(static_cast<int>(fraction * 100)) + "%";
  percent.insert(0, 4 - percent.size(), ' ');
  const std::string name = printable(file);
  // The bar keeps its width from list to list: a third of the line, 10 to
  // 30 columns; the name is cut at the left to what is left.
  constexpr int kMinimumBar = 10;
  const int around = 2 + 1 + static_cast<int>(percent.size()) + 2;  // "[", "] ", "  "
  const int bar = std::clamp(room / 3, kMinimumBar, 30);
  if (room - around - bar < 8) return fit_left(percent + "  " + fit_left(name, room - 6), room);
  const int filled = static_cast<int>(fraction * bar);
  std::string text = "[";
  text.append(static_cast<std::size_t>(filled), '#');
  text.append(static_cast<std::size_t>(bar - filled), '.');
  text += "] " + percent + "  ";
  return text + fit_left(name, room - display_width(text));
}

int TerminalView::columns() const {
  const int columns = terminal_columns(stderr);
  return columns > 0 ? columns : kDefaultColumns;
}

void TerminalView::set_progress_value(std::int64_t value) {
  if (!show_progress_) return;
  // Checking the clock on every line would cost more than the line itself.
  // Bytes go up a line or a block at a time: their calls are counted
  // instead (for the listing's bytes, one call is one line).
  const std::uint64_t call =
      unit_ == ProgressUnit::lines ? static_cast<std::uint64_t>(value) : ++calls_;
  // A listing read while the emulator writes it has no size yet: the
  // emulator's line stays until it has ended.
  if (unit_ == ProgressUnit::listing_bytes && max_ < 0) return;
  // The last line is drawn whatever the clock; the last compressed bytes
  // still hold many lines.
  const bool last = unit_ != ProgressUnit::compressed_bytes && value == max_;
  if ((call & 0x3fff) != 0 && !last) return;
  const auto now = std::chrono::steady_clock::now();
  if (!last && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  int columns = terminal_columns(stderr);
  if (columns <= 0) columns = kDefaultColumns;
  draw(progress_line(value, min_, max_, columns, unit_, static_cast<std::int64_t>(calls_)),
       columns);
}

void TerminalView::emulator_running(std::chrono::milliseconds elapsed,
                                    std::uint64_t listing_bytes) {
  if (!show_progress_) return;
  int columns = terminal_columns(stderr);
  if (columns <= 0) columns = kDefaultColumns;
  draw(emulator_line(emulator_, elapsed, listing_bytes, columns), columns);
}

void TerminalView::show_text(const std::string& text) {
  if (!show_progress_) return;
  int columns = terminal_columns(stderr);
  if (columns <= 0) columns = kDefaultColumns;
  draw(fit_left(text, std::max(columns, 2) - 1), columns);
}

void TerminalView::draw(const std::string& text, int columns) {
  std::lock_guard lock(mutex_);
  // Spaces over what the last drawing left beyond this one's end, within
  // the terminal's width now (it may have shrunk since).
  const int width = display_width(text);
  const int cover = std::min(drawn_columns_, columns - 1);
  std::string line = "\r" + text;
  if (cover > width) line.append(static_cast<std::size_t>(cover - width), ' ');
  write_text(stderr, line);
  drawn_columns_ = width;
}

void TerminalView::finish() {
  std::lock_guard lock(mutex_);
  if (drawn_columns_ == 0) return;
  int columns = terminal_columns(stderr);
  if (columns <= 0) columns = kDefaultColumns;
  const int cover = std::min(drawn_columns_, columns - 1);
  write_text(stderr, "\r" + std::string(static_cast<std::size_t>(std::max(cover, 0)), ' ') + "\r");
  drawn_columns_ = 0;
}

void TerminalView::waiting_for_other_run(const std::string& folder) {
  finish();
  write_text(stderr, "mess2rc-cli: another mess2rc run is writing into " + printable(folder) +
                         "; waiting for it to end (Ctrl+C stops this one)\n");
}

std::string tell_report(const std::vector<ReportLine>& lines) {
  std::string summary;
  for (const ReportLine& line : lines) {
    const std::string text = printable(line.text) + "\n";  // one line, whatever a name holds
    switch (line.kind) {
      case ReportLine::Kind::summary:
        summary += text;
        break;
      case ReportLine::Kind::note:
        write_text(stderr, "mess2rc-cli: " + text);
        break;
      case ReportLine::Kind::warning:
        write_text(stderr, "mess2rc-cli: warning: " + text);
        break;
    }
  }
  return summary;
}

}  // namespace mess2rc
