/*
 * Holds the file handling that needs no system call of its own: names for temporary data files,
 * reads that run to the full size, the comparison of two paths and the flag that ends blocking
 * waits. Building and recognising a temporary name share the same constants, so the two stay in
 * step.
 */
#include "base/file_io.h"

#include <atomic>
#include <random>

namespace mess2rc {

std::unique_ptr<InputFile> InputFile::adopt(std::intptr_t handle, const std::string& name,
                                            std::string_view what) {
  // The default constructor is private, which rules out make_unique. size_ stays 0, so
  // size_at_open() gives 0 for an adopted file.
  std::unique_ptr<InputFile> file(new InputFile);
  file->name_ = name;
  file->what_ = what;
  file->handle_ = handle;
  file->owned_ = true;
  file->regular_ = true;
  return file;
}

namespace {

constexpr std::string_view temp_infix = ".mess2rc-";
constexpr std::string_view temp_suffix = ".tmp";
constexpr std::string_view name_chars = "abcdefghijklmnopqrstuvwxyz0123456789";

std::atomic<bool> waits_ended{false};

}  // namespace

std::string temporary_data_file_name(std::string_view data_file_name, std::string_view random) {
  std::string name(data_file_name);
  name += temp_infix;
  name += random;
  name += temp_suffix;
  return name;
}

bool is_temporary_data_file_name(std::string_view entry, std::string_view data_file_name) {
  const std::size_t fixed = data_file_name.size() + temp_infix.size() + temp_suffix.size();
  // At least one random character is required: for "a.dat" the fixed parts take 5 + 9 + 4 = 18, so
  // 19 is the shortest match. This also keeps the removals below within the entry.
  if (entry.size() <= fixed || !entry.starts_with(data_file_name) || !entry.ends_with(temp_suffix))
    return false;
  entry.remove_prefix(data_file_name.size());
  if (!entry.starts_with(temp_infix)) return false;
  entry.remove_prefix(temp_infix.size());
  entry.remove_suffix(temp_suffix.size());
  return entry.find_first_not_of(name_chars) == std::string_view::npos;
}

std::string random_name_part(std::size_t length) {
  // random_device reads the system's source (getrandom, /dev/urandom, rand_s).
  std::random_device source;
  // Both bounds are inclusive, hence the - 1.
  std::uniform_int_distribution<std::size_t> pick(0, name_chars.size() - 1);
  std::string part(length, ' ');
  for (char& c : part) c = name_chars[pick(source)];
  return part;
}

std::size_t InputFile::read_full_at(std::uint64_t offset, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = read_at(offset + got, buffer + got, size - got);
    // Only 0 means the end; a short read just leads to another one.
    if (n == 0) break;
    got += n;
  }
  return got;
}

bool same_file(const std::string& a, const std::string& b) {
  FileIdentity first, second;
  // A path that cannot be reached gives false, even when compared with itself.
  return file_identity(a, first) && file_identity(b, second) && first == second;
}

void end_blocking_waits() { waits_ended = true; }

bool blocking_waits_ended() { return waits_ended; }

}  // namespace mess2rc
