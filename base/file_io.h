// Files as the pass uses them: large unbuffered reads, and a data file that
// replaces the earlier one only once it is complete. Platform code lives in
// file_io_posix.cpp and file_io_win.cpp.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace mess2rc {

// Met where only a plain file will do: what.what() says what it is instead
// ("a folder", "a FIFO", "a device", "a socket").
class NotAPlainFile : public Error {
 public:
  using Error::Error;
};

// Reads a file, or standard input for "-", in blocks.
class InputFile {
 public:
  enum class Accept {
    anything,    // a FIFO or a device too, waited on as they come
    plain_file,  // else NotAPlainFile, without waiting and before any read
  };
  // Throws Error naming the path and the system's reason; `what` says what
  // the file is ("listing", "software list") in every message.
  explicit InputFile(const std::string& path, std::string_view what = "listing",
                     Accept accept = Accept::anything);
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
  // For a regular file: how it changed since it was opened (its size, or
  // its modification time, which a rewrite in place to the same size moves;
  // not its change time, which its removal or a new name moves too, while
  // what is read stays whole), in words for "changed while it was read
  // (...)"; empty when it did not.
  std::string change_since_open() const;
  // Up to size bytes from offset; 0 at the end. For a regular file only, and
  // not mixed with read() on one InputFile (Windows moves the file pointer).
  // Throws Error.
  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size);
  // The same, read until size bytes are in or the file ends: fewer only at
  // its end.
  std::size_t read_full_at(std::uint64_t offset, char* buffer, std::size_t size);
  // The descriptor (POSIX) or HANDLE (Windows).
  std::intptr_t native_handle() const { return handle_; }

  // A regular file's handle of our own, taken over (closed with it).
  static std::unique_ptr<InputFile> adopt(std::intptr_t handle, const std::string& name,
                                          std::string_view what);

 private:
  InputFile() = default;
  std::string name_;
  std::string what_;
  std::intptr_t handle_ = -1;
  bool owned_ = false;
  bool regular_ = false;
  std::uint64_t size_ = 0;
  // Its modification time when it was opened (the last write time on
  // Windows), in the system's units.
  std::uint64_t modified_ = 0;
};

// Writes the data file. A regular file, or a new one, is written to a
// temporary file of its own beside it, which commit() moves over the target;
// destroyed without commit(), it removes the temporary file and leaves the
// target as it was. A device or a pipe, and "-" (standard output), are written
// in place.
//
// The temporary file has a random name, "<data file>.mess2rc-<random>.tmp",
// created exclusively (never through a link or a file someone planted at a
// guessable name), and is locked while it is written. A data file that is a
// symbolic link keeps the link: its target is replaced. A read-only data file
// is refused. The replacement keeps the replaced file's permissions (POSIX
// mode and, where we may, owner; Windows attributes and security). Before it
// writes, it removes the temporary files of this data file that runs killed
// earlier left behind: those of our naming that no running mess2rc holds.
class OutputFile {
 public:
  // Throws Error naming the path and the system's reason; `what` says what
  // the file is ("data file", "list of changes") in every message.
  explicit OutputFile(const std::string& path, std::string_view what = "data file");
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view data);
  // commit() then moves the file it replaces aside instead of deleting it,
  // to the first free name of target + suffix, target + suffix + "-2", ...:
  // for a file that another program wrote at our name. No-op for a file
  // written in place or a new one.
  void keep_replaced_file(std::string suffix) { keep_suffix_ = std::move(suffix); }
  void commit();
  // Where commit() moved the replaced file; empty when it was not kept.
  const std::string& kept_file() const { return kept_file_; }
  // The temporary file, read through a handle of its own while it is
  // written (and after commit()); nothing when the file is written in place
  // or the system gives no such handle.
  std::unique_ptr<InputFile> reader() const;
  const std::string& name() const { return name_; }
  // The temporary file being written; empty when written in place.
  const std::string& temporary_path() const { return temp_path_; }

 private:
  void fail(const std::string& what, int code);
  // POSIX: a device or a pipe, written as it is.
  void open_in_place(const std::string& path);
  std::string what_;
  std::string name_;       // the target as given, or "standard output"
  std::string target_;     // the file replaced: the link's target for a link
  std::string temp_path_;  // empty when written in place
  std::intptr_t handle_ = -1;
  // POSIX: a second descriptor of the temporary file that holds its lock
  // until the file is renamed or removed, so that closing the written one
  // (and seeing its errors) leaves no moment in which another run's cleanup
  // could take it for a leftover.
  std::intptr_t lock_handle_ = -1;
  // Gives the replaced file a free name beside it, a second name (a hard
  // link) where the file system makes them, else its only one (moved);
  // returns that name, and sets moved when the file no longer has its own.
  std::string keep_aside(bool& moved);
  std::string keep_suffix_;
  std::string kept_file_;
  bool owned_ = false;
  bool replacing_ = false;  // target_ existed
  bool committed_ = false;
};

// Our temporary data files for the data file called data_file_name (without
// its folder): data_file_name + ".mess2rc-" + random + ".tmp".
std::string temporary_data_file_name(std::string_view data_file_name, std::string_view random);
bool is_temporary_data_file_name(std::string_view entry, std::string_view data_file_name);
// Letters and digits from the system's random source, for names no one can
// guess.
std::string random_name_part(std::size_t length);

bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);
// 0 when it does not exist or cannot be read.
std::uint64_t file_size(const std::string& path);
// Which file a path leads to, links followed: the device and inode (POSIX),
// the volume and file ID (Windows). Two names of one file (a link, a hard
// link) give the same identity.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
  auto operator<=>(const FileIdentity&) const = default;
};
// False when nothing can be reached at path.
bool file_identity(const std::string& path, FileIdentity& identity);
// Whether both paths lead to one existing file, whatever their names.
bool same_file(const std::string& a, const std::string& b);
// Deletes a file; false (and nothing else) when it cannot.
bool remove_file(const std::string& path);
// Opens, reads and writes that wait on someone else (a FIFO with no one at
// the other end, a pipe or terminal that stays silent, a reader that reads
// nothing) wait on until this is called; after it, such a wait that a signal
// interrupts (POSIX) throws Error instead of going on. The command line calls
// it on Ctrl+C, and then interrupts its run's thread until the run is over.
void end_blocking_waits();
bool blocking_waits_ended();

// A thread other than the command line's own that may wait on someone else
// (a folder run's helper, writing a FIFO) holds one of these while it runs,
// so that an interrupt reaches its waits too (POSIX; nothing on Windows).
class WaitingThread {
 public:
  WaitingThread();
  ~WaitingThread();
  WaitingThread(const WaitingThread&) = delete;
  WaitingThread& operator=(const WaitingThread&) = delete;
};
#ifndef _WIN32
// Sends signal_number to every thread that holds a WaitingThread now.
void signal_waiting_threads(int signal_number);
#endif

// POSIX: while a folder is registered here with the descriptor that the
// caller holds open for it, files directly inside it (named by the folder's
// absolute path and their name) are opened, looked at and removed through
// that descriptor, never following a link at their name, so that no rename
// of the folder, and no link put in its place, can send them elsewhere. The
// descriptor stays the caller's.
void open_inside_through(const std::string& folder, int fd);
void forget_folder(const std::string& folder);
// The descriptor registered for folder, or -1.
int registered_folder(const std::string& folder);

// The system's text for an errno value (POSIX) or a GetLastError code (Windows).
std::string system_error_text(int code);

}  // namespace mess2rc
