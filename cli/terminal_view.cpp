#include "cli/terminal_view.h"

#include <cstdio>
#include <string>

namespace mess2rc {

void TerminalView::set_progress_value(std::int64_t value) {
  if (!show_progress_) return;
  // Checking the clock on every line would cost more than the line itself.
  if ((value & 0x3fff) != 0 && value != max_) return;
  const auto now = std::chrono::steady_clock::now();
  if (value != max_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  draw(value);
}

void TerminalView::draw(std::int64_t value) {
  constexpr int width = 40;
  std::string text = "\r";
  if (max_ > min_) {
    const double fraction = static_cast<double>(value - min_) / static_cast<double>(max_ - min_);
    const int filled = static_cast<int>(fraction * width);
    text += '[';
    text.append(static_cast<std::size_t>(filled), '#');
    text.append(static_cast<std::size_t>(width - filled), '.');
    text += "] " + std::to_string(static_cast<int>(fraction * 100)) + "%  " +
            std::to_string(value) + "/" + std::to_string(max_) + " lines";
  } else {
    text += std::to_string(value) + " lines read";
  }
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void TerminalView::finish() {
  if (!drawn_) return;
  std::fputs(("\r" + std::string(79, ' ') + "\r").c_str(), stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace mess2rc
