/*
 * Gives tests a private folder on disk, moves bytes in and out of files unchanged, and reduces
 * what a program left there to values that can be compared. The free functions keep no state
 * between calls and work on plain paths, such as those ScratchDir::file builds; the ScratchDir
 * must outlive their use, as its destructor deletes the folder. Waiting for a process starts from
 * a file as well: its id is read from there, then the system is asked about it.
 */
#include "support/test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace mess2rc::testing {
namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The clock value keeps runs apart, and the counter separates folders made within one clock tick
  // of the same process.
  const fs::path dir = fs::temp_directory_path() /
                       ("mess2rc-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  fs::create_directories(dir);
  path_ = dir.string();
}

ScratchDir::~ScratchDir() {
  // Errors go into ec because an exception leaving a destructor would end the test program.
  std::error_code ec;
  // A test may have taken write rights away; give them back so all goes.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string ScratchDir::file(const std::string& name) const {
#ifdef _WIN32
  return path_ + "\\" + name;
#else
  return path_ + "/" + name;
#endif
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void make_dir(const std::string& path) { fs::create_directories(path); }

bool is_regular_file_at(const std::string& path) { return fs::is_regular_file(path); }

bool heartbeat_writer_ends(const std::string& heartbeat, std::chrono::milliseconds limit) {
  std::istringstream first(read_bytes(heartbeat));
  long long pid = 0;
  // Zero and negative ids are refused because kill would take them as process groups.
  if (!(first >> pid) || pid <= 0) return false;
#ifdef _WIN32
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return true;  // no such process any more
  const bool ended =
      WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
#else
  // Gone, or a zombie that its parent has yet to reap: it runs no more.
  const auto ended = [pid] {
    // Signal 0 sends nothing and only tests for the process. Other errors, such as lacking
    // permission, mean that it exists.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The command name may itself contain ")", so the last one counts: in "42 (a) b) Z" it is at 8
    // and the state letter at 10.
    const std::size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
  };
  if (ended()) return true;
    // Linux tells a process's end on a descriptor of it; where it cannot (an
    // older kernel, qemu), its state is looked at until the limit.
#ifdef SYS_pidfd_open
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd >= 0) {
    pollfd wait{fd, POLLIN, 0};
    const int r = poll(&wait, 1, static_cast<int>(limit.count()));
    close(fd);
    // A timeout or an interrupted poll leaves the answer to one last look.
    return r > 0 || ended();
  }
#endif
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
#endif
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> game_rows(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find("\r\n", pos);
    // A last line without CR LF still counts, while a closing CR LF adds no empty line.
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end + 2;
  }
  if (lines.size() < 10) return {};
  return std::vector<std::string>(lines.begin() + 10, lines.end());
}

}  // namespace mess2rc::testing
