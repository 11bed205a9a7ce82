/*
 * Drives real windows from a test on one thread and turns what the screen shows into PNG files.
 * Messages are pumped by pump_until(), on which pump_for() and, through it, save_screenshot()
 * rest; clicks and menu choices are sent straight to the window instead. init_windows() has to
 * come first, as it registers the control classes and installs the handler that counts closed last
 * windows. A screenshot goes from the screen into a bitmap, then through encode_png() into a file.
 * The file dialog double shares one list of answers among its three dialogs.
 */
#include "wizard_test_support.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "app/widgets.h"

namespace mess2rc::testing {

namespace {
// Raised by the handler that init_windows() installs and set back nowhere, so the count runs on
// from one test to the next.
int last_window_closed = 0;

// The inversion on entry and exit cancels out between calls, so passing an earlier result as crc
// continues the sum over further data. The table is built on first use.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

// PNG and the zlib checksum want the highest byte first: 0x01020304 goes out as 01 02 03 04.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts the data alone, while the checksum also covers the four letters of the type.
// An empty chunk such as IEND therefore has length 0 and still a checksum.
void chunk(std::vector<std::uint8_t>& png, const char* type,
           const std::vector<std::uint8_t>& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put32(png, crc32(body.data(), body.size()));
}

// An RGB image as PNG, its pixels in stored (uncompressed) deflate blocks:
// no zlib needed, and screenshots are small anyway.
std::vector<std::uint8_t> encode_png(int width, int height, const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < height; ++y) {
    // Each row starts with its filter type, 0 for unfiltered. An image of 3 by 2 pixels gives 2 *
    // (1 + 9) = 20 bytes.
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + y * width * 3, rgb.begin() + (y + 1) * width * 3);
  }
  std::vector<std::uint8_t> z{0x78, 0x01};
  // A stored block holds at most 65535 bytes, as its length has 16 bits: 100000 bytes become
  // blocks of 65535 and 34465. The test for at == 0 gives empty input its one, final block.
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    const std::size_t size = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + size == raw.size();
    z.push_back(last ? 1 : 0);
    // Length and complement go low byte first, unlike put32(): 10 is written as 0A 00 F5 FF.
    z.push_back(static_cast<std::uint8_t>(size));
    z.push_back(static_cast<std::uint8_t>(size >> 8));
    z.push_back(static_cast<std::uint8_t>(~size));
    z.push_back(static_cast<std::uint8_t>(~size >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    if (last) break;
  }
  // The Adler-32 sum that ends a zlib stream covers the raw rows, not the block headers. A single
  // zero byte gives a = 1 and b = 1, so 0x00010001.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);

  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  // Eight bits per channel, colour type 2 (RGB), then the standard compression and filter methods
  // and no interlacing.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  return png;
}

}  // namespace

void init_windows() {
  static bool done = false;
  if (done) return;
  done = true;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  set_last_form_closed_handler([] { ++last_window_closed; });
}

int last_window_closed_count() { return last_window_closed; }

// The queue is emptied before done() is asked, and done() before the clock, so the condition is
// tested at least once even with a timeout of zero.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // The dialog keys (Tab, Esc) as the program's own loop handles them.
      HWND form = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
      // IsDialogMessageW has already dispatched what it accepts; going on would deliver the
      // message twice.
      if (form && IsDialogMessageW(form, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wakes for new input, or after 10 ms so that a condition that changes without any message is
    // noticed too.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void pump_for(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  // The extra second keeps the deadline of pump_until() behind the wanted end.
  pump_until([&] { return std::chrono::steady_clock::now() >= until; },
             duration + std::chrono::seconds(1));
}

// SendMessageW returns only when the control has handled the message, so no pumping is needed; a
// handler that runs a modal loop holds click() until that loop ends.
void click(HWND control) {
  RECT box;
  GetClientRect(control, &box);
  const LPARAM at = MAKELPARAM(box.right / 2, box.bottom / 2);
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(control, WM_LBUTTONUP, 0, at);
}

void choose_menu(HWND window, int id) { SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

void save_screenshot(HWND window, const std::string& name) {
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // The pixels are read from the screen, not from the window, so the painting needs time to arrive
  // there, and whatever covers the window is in the picture.
  pump_for(std::chrono::milliseconds(300));
  RECT box;
  GetWindowRect(window, &box);
  const int width = box.right - box.left, height = box.bottom - box.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the top row come first, the order PNG needs.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, box.left, box.top, SRCCOPY | CAPTUREBLT);
  // GDI may still hold the copy in its batch; it must be done before the bits are read directly.
  GdiFlush();
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  const auto* pixels = static_cast<const std::uint8_t*>(bits);
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    // The bitmap stores blue, green, red and an unused byte; PNG wants red first.
    rgb[i * 3] = pixels[i * 4 + 2];
    rgb[i * 3 + 1] = pixels[i * 4 + 1];
    rgb[i * 3 + 2] = pixels[i * 4];
  }
  // A bitmap cannot be deleted properly while it is selected into a device context.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  std::filesystem::create_directories("screenshots");
  const auto png = encode_png(width, height, rgb);
  std::ofstream out("screenshots/" + name + ".png", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Answers are used up from the front, so a script lists them in the order the dialogs open. A
// script that has run out acts like a cancelled dialog.
std::optional<std::string> FakeFileDialog::next_answer() {
  if (answers.empty()) return std::nullopt;
  auto answer = answers.front();
  answers.erase(answers.begin());
  return answer;
}

std::optional<std::string> FakeFileDialog::show_open(HWND, const OpenFileSettings& settings) {
  requests.push_back(settings);
  return next_answer();
}

std::optional<std::string> FakeFileDialog::show_folder(HWND, const FolderSettings& settings) {
  folder_requests.push_back(settings);
  return next_answer();
}

std::optional<std::string> FakeFileDialog::show_save(HWND, const OpenFileSettings& settings) {
  save_requests.push_back(settings);
  return next_answer();
}

// Expects an absolute path: "/tmp/a" becomes "Z:\tmp\a".
std::string windows_path(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace mess2rc::testing
