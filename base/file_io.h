// Files as the pass uses them: large unbuffered reads, and a data file that
// replaces the earlier one only once it is complete. Platform code lives in
// file_io_posix.cpp and file_io_win.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mess2rc {

// Reads a file, or standard input for "-", in blocks.
class InputFile {
 public:
  // Throws Error naming the path and the system's reason.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Fills up to size bytes; 0 at the end. Throws Error on a read failure.
  std::size_t read(char* buffer, std::size_t size);

  // The path as given, or "standard input".
  const std::string& name() const { return name_; }
  bool is_regular_file() const { return regular_; }
  // The size of a regular file when it was opened.
  std::uint64_t size_at_open() const { return size_; }
  // Its size now, which grows while a writer is at work.
  std::uint64_t current_size() const;
  // Up to size bytes from offset; 0 at the end. For a regular file only, and
  // not mixed with read() on one InputFile (Windows moves the file pointer).
  // Throws Error.
  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size);

 private:
  std::string name_;
  std::intptr_t handle_ = -1;
  bool owned_ = false;
  bool regular_ = false;
  std::uint64_t size_ = 0;
};

// Writes the data file. A regular file, or a new one, is written to a
// temporary file in the same folder, which commit() moves over the target;
// destroyed without commit(), it removes the temporary file and leaves the
// target as it was. A device or a pipe, and "-" (standard output), are written
// in place.
class OutputFile {
 public:
  // Throws Error naming the path and the system's reason.
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view data);
  void commit();
  const std::string& name() const { return name_; }

 private:
  void fail(const std::string& what, int code);
  std::string name_;      // the target, or "standard output"
  std::string temp_path_; // empty when written in place
  std::intptr_t handle_ = -1;
  bool owned_ = false;
  bool committed_ = false;
};

bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);
// 0 when it does not exist or cannot be read.
std::uint64_t file_size(const std::string& path);
// Deletes a file; false (and nothing else) when it cannot.
bool remove_file(const std::string& path);
// The system's text for an errno value (POSIX) or a GetLastError code (Windows).
std::string system_error_text(int code);

}  // namespace mess2rc
