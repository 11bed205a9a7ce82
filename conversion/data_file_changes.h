// What changed between an earlier data file and the one that replaces it,
// system by system: a system is added, removed, or changed when its rows
// differ in any field (a renamed system is one removed and one added). ROMs
// are told apart by their system, name, CRC and size, so a system whose only
// change is its description changes no ROM.
//
// The earlier file is read once, in a stream, keeping a digest of each
// system's rows and of each ROM rather than the rows themselves. A file that
// is not a data file as mess2rc writes it (another program's, one cut short,
// one whose rows hold the separator byte in a value) is not compared, and
// says why; a comparison never fails a conversion.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mess2rc {

class InputFile;

// One system's change; its name and description are held in the text of
// the DataFileChanges it belongs to, so that a change of every system of
// the real listing stays small.
struct SystemChange {
  char mark;  // '+' added, '-' removed, '~' changed
  std::uint32_t name_size;
  std::uint32_t description_size;  // the earlier one for a removed system
  std::size_t at;                  // in DataFileChanges::text: the name, then the description
};

struct DataFileChanges {
  enum class Outcome { no_earlier_file, compared, not_compared };
  Outcome outcome = Outcome::no_earlier_file;
  std::string reason;  // not_compared: why, for "could not compare ...: <reason>"
  std::int64_t systems_added = 0;
  std::int64_t systems_removed = 0;
  std::int64_t systems_changed = 0;
  std::int64_t roms_added = 0;
  std::int64_t roms_removed = 0;
  std::vector<SystemChange> systems;  // sorted by name (byte order)
  std::string text;                   // the names and descriptions of systems

  bool any() const { return systems_added + systems_removed + systems_changed > 0; }
  std::string_view name(const SystemChange& change) const {
    return std::string_view(text).substr(change.at, change.name_size);
  }
  std::string_view description(const SystemChange& change) const {
    return std::string_view(text).substr(change.at + change.name_size, change.description_size);
  }
  void add(char mark, std::string_view name, std::string_view description);
  void clear_systems() {
    systems.clear();
    text.clear();
  }
};

// The closing lines that tell the changes, each ending in "\n": none when
// there was no earlier file; "no change since the earlier data file";
// "N systems added, N removed, N changed since the earlier data file" and
// "N ROMs added, N removed"; or "could not compare with the earlier data
// file: <reason>".
std::string changes_summary(const DataFileChanges& changes);

// The list: one line per system, sorted by name, "+ name\tdescription"
// (then "-" and "~"), each ending in "\n"; prefix goes before each name
// ("a2600/" for a software list's).
std::string changes_list(const DataFileChanges& changes, std::string_view prefix = {});
// A list of changes as its file holds it: on Windows each line ends in CR
// LF, as Notepad reads text.
std::string changes_file_text(std::string list);

// Whether path holds a file that mess2rc did not write: a plain file whose
// first bytes are not those of header (a data file of ours begins with it,
// or with a part of it when it was cut short). Such a file is kept rather
// than replaced (OutputFile::keep_replaced_file). Never waits on what is at
// path; false when nothing can be read there.
bool holds_another_programs_file(const std::string& path, std::string_view header);

// The suffix of the name such a file is kept under: not ending in ".dat", so
// that RomCenter does not read it.
inline constexpr std::string_view kept_file_suffix = ".from-another-program";

// What the closing lines say of such a file, without an end: "D held a file
// that mess2rc did not write; it is kept as K, where RomCenter does not read
// it".
std::string kept_file_message(std::string_view data_file, std::string_view kept_file);

// Such a file and the data file that took its place.
struct KeptFile {
  std::string data_file;
  std::string kept;
};

// What a comparison may hold of each file by default: its systems' names,
// descriptions and digests, and the changes it finds. The real listing's
// data file takes about 6 MB of them (40,236 systems, 336,504 ROMs); past the
// bound a file is not compared, so that an earlier file of any size costs at
// most this much (twice it while an array grows).
inline constexpr std::size_t max_compared_bytes = std::size_t{16} << 20;

// The earlier data file at a path, read on a thread of its own while the new
// one is written (so that reading it delays nothing), and compared with the
// new one. A new file that is followed while it is written is compared on
// that thread too, as its bytes come, so that little is left to do once it
// is written; one that is not (no thread to be had) is read once written. A
// followed file is first set against the earlier one byte for byte: the
// rows of both are read only from the system in which they part, and not
// at all when they are the same.
class EarlierDataFile {
 public:
  // header: the ten lines a data file of ours starts with; header_prefix:
  // when not empty, only that start of them is required (a software list's
  // header names the list). An XML data file's preamble (logiqx_preamble)
  // reads both files as XML data files of ours, system by system. Opens the file at once, if it is
  // a regular file. stop_requested, when given, is asked now and then from any thread: once it says
  // yes, the comparison ends unfinished, within a block's read. max_held bounds what the comparison
  // holds of each file, and of the changes: past it, the files are not compared.
  EarlierDataFile(const std::string& path, std::string header, bool header_is_prefix = false,
                  std::function<bool()> stop_requested = {},
                  std::size_t max_held = max_compared_bytes);
  ~EarlierDataFile();
  EarlierDataFile(const EarlierDataFile&) = delete;
  EarlierDataFile& operator=(const EarlierDataFile&) = delete;

  // The new data file as it is written, read through a handle of its own
  // (OutputFile::reader); nothing when there is none. Before any write.
  void follow(std::unique_ptr<InputFile> new_file);
  // The new file's bytes written so far, each write's once it is made.
  void written(std::uint64_t bytes);

  // Compares with the new data file, written whole by now at new_path (its
  // temporary file): finishes the followed one, or reads it; waits for the
  // earlier one to be read first. The new file's reader is closed when this
  // returns.
  DataFileChanges compare_with(const std::string& new_path);

  struct Digests;
  struct Comparison;

 private:
  void run();
  std::size_t read_new(std::uint64_t offset, char* buffer, std::size_t size);

  std::string path_;
  std::string header_;
  bool header_is_prefix_;
  bool existed_ = false;
  std::unique_ptr<Digests> earlier_;
  std::unique_ptr<InputFile> new_file_;   // followed, while it is written
  std::unique_ptr<Comparison> followed_;  // its comparison, once made
  std::atomic<bool> stop_{false};
  std::function<bool()> stop_requested_;
  std::size_t max_held_;
  const std::function<bool()> stopped_;  // stop_, or stop_requested_ says so
  std::mutex mutex_;
  std::condition_variable progress_;
  bool new_file_given_ = false;  // follow() called, with a file or not
  bool new_file_done_ = false;   // compare_with() called: no more bytes come
  bool same_bytes_ = false;      // the new file repeats the earlier one, byte for byte
  std::uint64_t new_bytes_ = 0;
  std::thread reader_;
};

}  // namespace mess2rc
