#include "capture/capture.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "capture/capture_platform.h"
#include "conversion/data_file.h"
#include "base/error.h"
#include "base/file_io.h"

namespace mess2rc {
namespace {

using capture_detail::batch_file_name;

std::string batch_path(std::string_view work_dir) { return join_path(work_dir, batch_file_name); }

// An installed program's folder is often read-only, hence the pointer to
// --workdir in every error about the work folder.
std::string work_folder_advice(const std::string& dir) {
  return "; the work folder " + dir + " must be writable: choose another one with --workdir DIR";
}

void write_batch_file(const std::string& path, const std::string& dir, const std::string& line) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    throw Error("cannot write the batch file " + path + ": " + std::strerror(errno) +
                work_folder_advice(dir));
  }
  const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  const int write_error = errno;
  if (std::fclose(file) != 0 || !written) {
    throw Error("cannot write the batch file " + path + ": " +
                std::strerror(written ? errno : write_error) + work_folder_advice(dir));
  }
}

constexpr auto listing_poll_interval = std::chrono::milliseconds(100);
// How long a listing that is not yet complete may stand still before we give
// up on it. The emulator's first byte comes well within it.
constexpr auto listing_settle_time = std::chrono::seconds(3);

// Whether the listing has been written to its end: its last text is the end
// tag of the element that the document opened first, after its prologue.
class ListingEnd {
 public:
  explicit ListingEnd(std::string path) : path_(std::move(path)) {}

  bool complete() {
    if (root_.empty()) find_root();
    if (root_.empty()) return false;
    const std::string end_tag = "</" + root_ + ">";
    std::string tail = read_tail(end_tag.size() + 64);
    while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back()))) tail.pop_back();
    return tail.size() >= end_tag.size() && tail.compare(tail.size() - end_tag.size(), end_tag.size(), end_tag) == 0;
  }

  const std::string& root() const { return root_; }

 private:
  // The root's start tag is the first "<" followed by a name: "<?xml" and the
  // "<!DOCTYPE", "<!ELEMENT" lines of the prologue start otherwise.
  void find_root() {
    std::ifstream in(path_, std::ios::binary);
    std::string head(std::size_t{1} << 20, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    for (std::size_t at = head.find('<'); at != std::string::npos; at = head.find('<', at + 1)) {
      std::size_t name_end = at + 1;
      while (name_end < head.size() && is_name_char(head[name_end])) ++name_end;
      if (name_end == head.size()) return;  // the name is still being written
      if (name_end == at + 1) continue;
      if (!std::isalpha(static_cast<unsigned char>(head[at + 1])) && head[at + 1] != '_') continue;
      root_ = head.substr(at + 1, name_end - at - 1);
      return;
    }
  }

  static bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
  }

  std::string read_tail(std::size_t length) {
    std::ifstream in(path_, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const auto size = static_cast<std::uint64_t>(in.tellg());
    const std::uint64_t start = size > length ? size - length : 0;
    in.seekg(static_cast<std::streamoff>(start));
    std::string tail(static_cast<std::size_t>(size - start), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<std::size_t>(in.gcount()));
    return tail;
  }

  std::string path_;
  std::string root_;
};

}  // namespace

namespace capture_detail {

void check_finished_run(const std::string& emulator_path, const std::string& listing_path,
                        bool failed, const std::string& status,
                        std::chrono::steady_clock::time_point deadline, std::chrono::seconds timeout) {
  if (failed) {
    if (file_size(listing_path) == 0) {
      throw Error("the emulator " + emulator_path + " could not be run or wrote no listing (" +
                  status + "); check the emulator path");
    }
    throw Error("the emulator " + emulator_path + " failed (" + status +
                ") after writing part of its listing to " + listing_path +
                "; the data file was not changed");
  }
  // The command processor can end before the program it started (Wine starts
  // a Linux program and does not wait for it), so the listing is finished
  // only once it closes its root element. Until then, and while it grows,
  // we wait for it.
  ListingEnd end(listing_path);
  if (end.complete()) return;
  std::uint64_t size = file_size(listing_path);
  auto last_growth = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(listing_poll_interval);
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t new_size = file_size(listing_path);
    if (new_size != size) {
      size = new_size;
      last_growth = now;
      if (end.complete()) return;
    } else if (now - last_growth >= listing_settle_time) {
      break;
    }
    if (now >= deadline) throw_timeout(emulator_path, timeout);
  }
  if (end.complete()) return;
  if (size == 0) {
    throw Error("the emulator " + emulator_path + " ended (" + status +
                ") without writing a listing to " + listing_path +
                "; check that it is an emulator that answers -listxml");
  }
  throw Error("the listing " + listing_path + " that the emulator " + emulator_path +
              " wrote is incomplete (it ended, " + status + ", before closing " +
              (end.root().empty() ? std::string("its root element") : "</" + end.root() + ">") +
              "); the data file was not changed");
}

void throw_timeout(const std::string& emulator_path, std::chrono::seconds timeout) {
  throw Error("the emulator " + emulator_path + " was still running after " +
              std::to_string(timeout.count()) +
              " seconds and was stopped; allow it more time with --timeout SECONDS");
}

}  // namespace capture_detail

std::unique_ptr<EmulatorRun> exec_mess(std::string_view emulator_path, std::string_view work_dir) {
  const std::string dir(work_dir);
  if (!is_directory(dir)) {
    throw Error("the work folder " + dir + " does not exist; create it or choose another one " +
                "with --workdir DIR");
  }
  // A listing left by an earlier run would pass for this run's output.
  const std::string listing = listing_path(work_dir);
  if (path_exists(listing) && std::remove(listing.c_str()) != 0) {
    throw Error("cannot delete the old listing " + listing + ": " + std::strerror(errno) +
                work_folder_advice(dir));
  }
  const std::string batch = batch_path(work_dir);
  write_batch_file(batch, dir, batch_file_line(emulator_path, work_dir));
  return capture_detail::start_batch_file(batch, std::string(emulator_path), listing);
}

void remove_work_files(std::string_view work_dir) {
  const std::string listing = listing_path(work_dir);
  if (path_exists(listing)) remove_file(listing);
  const std::string batch = batch_path(work_dir);
  if (path_exists(batch)) remove_file(batch);
}

}  // namespace mess2rc
