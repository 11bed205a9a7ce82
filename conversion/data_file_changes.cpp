#include "conversion/data_file_changes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <system_error>

#include "base/error.h"
#include "base/file_io.h"
#include "base/printable.h"
#include "conversion/data_file.h"
#include "conversion/listing_reader.h"

namespace mess2rc {
namespace {

constexpr std::size_t read_block = std::size_t{256} << 10;

std::string too_large_reason(std::size_t max_held) {
  return "holds more systems than a comparison holds (its names, descriptions and digests "
         "take over " +
         size_text(max_held) + ")";
}

// Thrown when a comparison would hold more than it may.
struct TooLarge {};

// A 64-bit digest of bytes, eight at a time: not for secrets, only for
// telling rows apart.
std::uint64_t digest_of(std::string_view bytes, std::uint64_t seed = 0x9E3779B97F4A7C15ULL) {
  // Two lanes, sixteen bytes a turn: their multiplications overlap.
  std::uint64_t a = seed ^ (bytes.size() * 0xC2B2AE3D27D4EB4FULL);
  std::uint64_t b = ~seed;
  const auto mix = [](std::uint64_t h, std::uint64_t word) {
    h ^= word;
    h *= 0x9FB21C651E98DF25ULL;
    return h ^ (h >> 29);
  };
  std::size_t i = 0;
  for (; i + 16 <= bytes.size(); i += 16) {
    std::uint64_t words[2];
    std::memcpy(words, bytes.data() + i, 16);
    a = mix(a, words[0]);
    b = mix(b, words[1]);
  }
  std::uint64_t tail[2] = {0, 0};
  std::memcpy(tail, bytes.data() + i, bytes.size() - i);
  a = mix(a, tail[0] ^ 0xFF);
  b = mix(b, tail[1]);
  const std::uint64_t h = mix(a, b);
  return h ^ (h >> 32);
}

// Whether the byte at `at`, 0xAC, ends a UTF-8 character begun before it (€
// is E2 82 AC), rather than standing as a separator of its own.
bool ends_a_character(const char* data, std::size_t at) {
  std::size_t continuations = 1;  // the byte itself
  while (continuations < 4 && at >= continuations &&
         (static_cast<unsigned char>(data[at - continuations]) & 0xC0) == 0x80)
    ++continuations;
  if (at < continuations) return false;
  const auto lead = static_cast<unsigned char>(data[at - continuations]);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                                                            : 0;
  return length == continuations + 1;
}

// Where the separator stands in text: up to 10 positions into at; 11 when
// there are more. The byte within a UTF-8 character in a value is no
// separator: mess2rc writes such characters as they are (RomCenter, which
// reads bytes, splits the row there, and is warned of).
std::size_t find_separators(std::string_view text, std::size_t (&at)[10]) {
  std::size_t count = 0;
  const char* const data = text.data();
  const char* const end = data + text.size();
  for (const char* p = data;
       (p = static_cast<const char*>(std::memchr(p, field_separator, end - p))) != nullptr; ++p) {
    const auto offset = static_cast<std::size_t>(p - data);
    if (ends_a_character(data, offset)) continue;
    if (count == 10) return 11;
    at[count++] = offset;
  }
  return count;
}

// One system's rows, as they follow each other in a data file.
struct SystemRows {
  std::uint64_t start = 0;  // where its first row starts in the file
  std::int64_t lines_before = 0;
  std::string name;
  std::string description;
  std::uint64_t digest = 0;
  std::vector<std::uint64_t> roms;  // a digest of each ROM's system, name, CRC and size
};

// Where reading starts: the file's start, or the start of a system's rows
// (its header and the rows before are known already).
struct ReadStart {
  std::uint64_t offset = 0;
  std::int64_t lines_before = 0;
};

// Reads a data file of ours, calling on_system for each run of rows of one
// system; the reason it is not one (empty when it is).
// The file is read through read_at (up to size bytes from offset, 0 at its
// end); size_at_end says how long it should then have been.
using ReadAt = std::function<std::size_t(std::uint64_t, char*, std::size_t)>;
std::string read_systems(const ReadAt& read_at, const std::function<std::uint64_t()>& size_at_end,
                         std::string_view header, bool header_is_prefix,
                         const std::function<bool()>& stopped, std::size_t max_held,
                         const std::function<void(SystemRows&)>& on_system, ReadStart start = {}) {
  std::vector<char> buffer(read_block);
  std::string carry;
  std::string head;
  std::uint64_t offset = start.offset;
  std::uint64_t line_start = start.offset;
  std::int64_t line = start.lines_before;
  std::uint64_t rows = 0;
  SystemRows current;
  bool any = false;
  std::string failure;
  // An XML data file of ours (its header, the XML one's preamble): a
  // system's lines from its start tag to its end tag, each ROM and disk on
  // a line of its own.
  const bool xml = header.starts_with("<?xml");
  bool header_done = start.offset > 0;
  const auto take_xml = [&](std::string_view text) -> bool {
    if (!header_done) {
      head.append(text).append("\n");
      if (text == "\t</header>") {
        header_done = true;
        if (!std::string_view(head).starts_with(header)) {
          failure = "is not a data file as mess2rc writes it (its header differs)";
          return false;
        }
      } else if (line > 64) {
        failure = "is not an XML data file as mess2rc writes it (its header has no end)";
        return false;
      }
      return true;
    }
    if (text.starts_with("\t<machine ") || text.starts_with("\t<game ")) {
      if (++rows > max_held / sizeof(std::uint64_t)) {
        failure = too_large_reason(max_held);
        return false;
      }
      if (any) on_system(current);
      any = true;
      current.start = line_start;
      current.lines_before = line - 1;
      current.name.assign(attribute_value(text, "name"));
      current.description.clear();
      current.digest = digest_of(text, 0);
      current.roms.clear();
      return true;
    }
    if (!any) return true;  // the end of the file
    if (text == "\t</machine>" || text == "\t</game>") {
      on_system(current);
      any = false;
      return true;
    }
    current.digest = digest_of(text, current.digest);
    if (text.starts_with("\t\t<description>")) {
      const std::string_view value = text.substr(15);
      current.description.assign(value.substr(0, value.rfind("</")));
    } else if (text.starts_with("\t\t<rom ") || text.starts_with("\t\t<disk ")) {
      if (++rows > max_held / sizeof(std::uint64_t)) {
        failure = too_large_reason(max_held);
        return false;
      }
      current.roms.push_back(digest_of(text));
    }
    return true;
  };
  const auto take = [&](std::string_view text) -> bool {
    ++line;
    if (xml) return take_xml(text);
    if (line <= 10) {
      head.append(text).append("\n");
      if (line == 10) {
        const bool ours =
            header_is_prefix ? std::string_view(head).starts_with(header) : head == header;
        if (!ours) {
          failure = "is not a data file as mess2rc writes it (its header differs)";
          return false;
        }
      }
      return true;
    }
    if (text.empty() || text.back() != '\r') {
      failure =
          "is not one mess2rc wrote: its line " + std::to_string(line) + " does not end in CR LF";
      return false;
    }
    text.remove_suffix(1);
    // Nine fields between ten separators.
    std::size_t seps[10];
    const std::size_t count = find_separators(text, seps);
    if (count != 10 || seps[0] != 0 || seps[9] + 1 != text.size()) {
      failure = "is not one mess2rc wrote: its line " + std::to_string(line) +
                " is not a row of nine fields (a value may hold the separator byte)";
      return false;
    }
    std::string_view fields[9];
    for (std::size_t f = 0; f < 9; ++f)
      fields[f] = text.substr(seps[f] + 1, seps[f + 1] - seps[f] - 1);
    // Its digests alone, however few its systems.
    if (++rows > max_held / sizeof(std::uint64_t)) {
      failure = too_large_reason(max_held);
      return false;
    }
    const std::string_view name = fields[2];
    if (!any || name != current.name) {
      if (any) on_system(current);
      any = true;
      current.start = line_start;
      current.lines_before = line - 1;
      current.name.assign(name);
      current.description.assign(fields[3]);
      current.digest = 0;
      current.roms.clear();
    }
    current.digest = digest_of(text, current.digest);
    // A ROM is told by its name, CRC and size (fields 5 to 7, with the
    // separators between them); its system is the one it is kept under.
    current.roms.push_back(digest_of(text.substr(seps[4] + 1, seps[7] - seps[4] - 1)));
    return true;
  };
  for (;;) {
    if (stopped()) return "was not read: the comparison was stopped";
    const std::size_t n = read_at(offset, buffer.data(), buffer.size());
    offset += n;
    if (n == 0) break;
    std::string_view block(buffer.data(), n);
    std::size_t from = 0;
    for (;;) {
      const void* hit = std::memchr(block.data() + from, '\n', block.size() - from);
      if (!hit) break;
      const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - block.data());
      bool ok;
      if (!carry.empty()) {
        carry.append(block.substr(from, at - from));
        ok = take(carry);
        carry.clear();
      } else {
        ok = take(block.substr(from, at - from));
      }
      if (!ok) return failure;
      from = at + 1;
      line_start = offset - n + from;
    }
    carry.append(block.substr(from));
    if (carry.size() > (std::size_t{1} << 20)) return "has a line longer than 1 MiB";
  }
  if (xml && !header_done)
    return "is not a data file as mess2rc writes it (it ends within its header)";
  if (!xml && line < 10)
    return "is not a data file as mess2rc writes it (it ends within the ten lines of "
           "RomCenter settings that start one)";
  if (!carry.empty()) return "is cut short (its last line has no end)";
  if (offset != size_at_end()) return "changed while it was read";
  if (any) on_system(current);
  return {};
}

// The start of the line in which the new file first differs from the
// earlier one (or where the shorter ends, when one holds the other), set
// block by block as its bytes come; nothing when they are the same.
std::optional<std::uint64_t> first_difference(InputFile& old_file, const ReadAt& read_new,
                                              const std::function<bool()>& stopped) {
  std::vector<char> mine(read_block), theirs(read_block);
  std::uint64_t line_start = 0;  // of the last line begun in the bytes alike
  for (std::uint64_t offset = 0;;) {
    if (stopped()) return line_start;
    const std::size_t n = read_new(offset, mine.data(), mine.size());
    if (n == 0)
      return offset == old_file.size_at_open() ? std::nullopt
                                               : std::optional<std::uint64_t>(line_start);
    // The earlier file's bytes at the same place.
    const std::size_t m = old_file.read_full_at(offset, theirs.data(), n);
    const auto end = mine.begin() + static_cast<std::ptrdiff_t>(m);
    const auto same = static_cast<std::size_t>(
        std::mismatch(mine.begin(), end, theirs.begin()).first - mine.begin());
    for (std::size_t i = same; i > 0; --i) {
      if (mine[i - 1] != '\n') continue;
      line_start = offset + i;
      break;
    }
    if (same < n) return line_start;
    offset += n;
  }
}

}  // namespace

// The earlier file's systems, sorted by name: names and descriptions in one
// block of text, each system's ROM digests in one array.
struct EarlierDataFile::Digests {
  struct System {
    std::uint32_t name_at, name_size, description_at, description_size;
    std::uint64_t digest;
    std::uint32_t roms_at, rom_count;
    std::uint64_t start;  // of its first row, in the file
    std::int64_t lines_before;
  };
  std::unique_ptr<InputFile> file;
  std::string text;
  std::vector<System> systems;
  std::vector<std::uint64_t> roms;
  std::string reason;  // not compared: why
  bool done = false;

  std::string_view name(const System& s) const { return {text.data() + s.name_at, s.name_size}; }
  std::string_view description(const System& s) const {
    return {text.data() + s.description_at, s.description_size};
  }

  void read(const std::string& header, bool header_is_prefix, const std::function<bool()>& stopped,
            std::size_t max_held) {
    try {
      InputFile& in = *file;
      std::size_t held = 0;
      reason = read_systems([&](std::uint64_t at, char* buffer,
                                std::size_t size) { return in.read_at(at, buffer, size); },
                            [&] { return in.size_at_open(); }, header, header_is_prefix, stopped,
                            max_held,
                            [&](SystemRows& rows) {
                              held += sizeof(System) + rows.name.size() + rows.description.size() +
                                      rows.roms.size() * sizeof(std::uint64_t);
                              if (held > max_held) throw TooLarge();
                              std::sort(rows.roms.begin(), rows.roms.end());
                              System s{static_cast<std::uint32_t>(text.size()),
                                       static_cast<std::uint32_t>(rows.name.size()),
                                       static_cast<std::uint32_t>(text.size() + rows.name.size()),
                                       static_cast<std::uint32_t>(rows.description.size()),
                                       rows.digest,
                                       static_cast<std::uint32_t>(roms.size()),
                                       static_cast<std::uint32_t>(rows.roms.size()),
                                       rows.start,
                                       rows.lines_before};
                              text += rows.name;
                              text += rows.description;
                              roms.insert(roms.end(), rows.roms.begin(), rows.roms.end());
                              systems.push_back(s);
                            });
      if (reason.empty()) {
        std::sort(systems.begin(), systems.end(),
                  [&](const System& a, const System& b) { return name(a) < name(b); });
        for (std::size_t i = 1; i < systems.size() && reason.empty(); ++i)
          if (name(systems[i]) == name(systems[i - 1]))
            reason = "holds the system " + std::string(name(systems[i])) + " in two places";
      }
    } catch (const TooLarge&) {
      reason = too_large_reason(max_held);
    } catch (const std::bad_alloc&) {
      reason = "could not be read: not enough memory";
    } catch (const Error& e) {
      reason = std::string("cannot be read: ") + e.what();
    } catch (const std::exception& e) {
      reason = std::string("could not be read: ") + e.what();
    }
    file.reset();
    if (!reason.empty()) {
      // Nothing of it is kept.
      std::string().swap(text);
      std::vector<System>().swap(systems);
      std::vector<std::uint64_t>().swap(roms);
    }
    done = true;
  }
};

// The new file's systems against the earlier one's, as they come.
struct EarlierDataFile::Comparison {
  const Digests& earlier;
  DataFileChanges changes;
  std::vector<bool> seen;

  explicit Comparison(const Digests& digests) : earlier(digests), seen(digests.systems.size()) {
    changes.outcome = DataFileChanges::Outcome::not_compared;
  }

  void take(SystemRows& rows) {
    std::sort(rows.roms.begin(), rows.roms.end());
    const auto found = std::lower_bound(
        earlier.systems.begin(), earlier.systems.end(), rows.name,
        [&](const Digests::System& s, const std::string& n) { return earlier.name(s) < n; });
    if (found == earlier.systems.end() || earlier.name(*found) != rows.name) {
      ++changes.systems_added;
      changes.roms_added += static_cast<std::int64_t>(rows.roms.size());
      changes.add('+', rows.name, rows.description);
      return;
    }
    const auto index = static_cast<std::size_t>(found - earlier.systems.begin());
    if (seen[index]) return;  // a system listed twice counts once
    seen[index] = true;
    if (found->digest == rows.digest) return;
    ++changes.systems_changed;
    changes.add('~', rows.name, rows.description);
    // The ROMs of one and not of the other, as sorted multisets.
    const std::uint64_t* a = earlier.roms.data() + found->roms_at;
    const std::uint64_t* a_end = a + found->rom_count;
    auto b = rows.roms.begin();
    while (a != a_end || b != rows.roms.end()) {
      if (b == rows.roms.end() || (a != a_end && *a < *b)) {
        ++changes.roms_removed;
        ++a;
      } else if (a == a_end || *b < *a) {
        ++changes.roms_added;
        ++b;
      } else {
        ++a;
        ++b;
      }
    }
  }

  void fail(std::string reason) {
    changes.reason = std::move(reason);
    changes.clear_systems();
  }

  // Reads the whole new file and completes the changes. When its first
  // `alike` bytes are known to be the earlier file's, the systems there are
  // the earlier ones, unchanged, and rows are read from the start of the
  // last system to begin before that point, which may go on past it.
  void run(const ReadAt& read_at, const std::function<std::uint64_t()>& size_at_end,
           const std::string& header, bool header_is_prefix, const std::function<bool()>& stopped,
           std::size_t max_held, std::uint64_t alike = 0) {
    try {
      const Digests::System* resumed = nullptr;
      for (const Digests::System& s : earlier.systems)
        if (s.start < alike && (!resumed || s.start > resumed->start)) resumed = &s;
      for (std::size_t i = 0; i < earlier.systems.size(); ++i)
        seen[i] = earlier.systems[i].start < alike && &earlier.systems[i] != resumed;
      ReadStart start;
      if (resumed) start = {resumed->start, resumed->lines_before};
      const std::string reason = read_systems(
          read_at, size_at_end, header, header_is_prefix, stopped, max_held,
          [&](SystemRows& rows) {
            take(rows);
            if (changes.text.size() + changes.systems.size() * sizeof(SystemChange) > max_held)
              throw TooLarge();
          },
          start);
      if (!reason.empty()) return fail("the new data file " + reason);
    } catch (const TooLarge&) {
      return fail("the new data file " + too_large_reason(max_held));
    } catch (const std::bad_alloc&) {
      return fail("the new data file could not be read: not enough memory");
    } catch (const Error& e) {
      return fail(std::string("the new data file cannot be read: ") + e.what());
    }
    finish();
  }

  // The earlier systems not seen in the new file are removed.
  void finish() {
    for (std::size_t i = 0; i < earlier.systems.size(); ++i) {
      if (seen[i]) continue;
      const Digests::System& s = earlier.systems[i];
      ++changes.systems_removed;
      changes.roms_removed += s.rom_count;
      changes.add('-', earlier.name(s), earlier.description(s));
    }
    std::sort(changes.systems.begin(), changes.systems.end(),
              [&](const SystemChange& a, const SystemChange& b) {
                return changes.name(a) < changes.name(b);
              });
    changes.outcome = DataFileChanges::Outcome::compared;
  }
};

std::string kept_file_message(std::string_view data_file, std::string_view kept_file) {
  return std::string(data_file) + " held a file that mess2rc did not write; it is kept as " +
         std::string(kept_file) + ", where RomCenter does not read it";
}

bool holds_another_programs_file(const std::string& path, std::string_view header) {
  if (path == "-" || !is_regular_file(path)) return false;
  try {
    InputFile in(path, "earlier data file", InputFile::Accept::plain_file);
    std::string head(header.size(), '\0');
    const std::size_t got = in.read_full_at(0, head.data(), head.size());
    return got > 0 && header.substr(0, got) != std::string_view(head).substr(0, got);
  } catch (const Error&) {
    return false;
  }
}

EarlierDataFile::EarlierDataFile(const std::string& path, std::string header, bool header_is_prefix,
                                 std::function<bool()> stop_requested, std::size_t max_held)
    : path_(path),
      header_(std::move(header)),
      header_is_prefix_(header_is_prefix),
      stop_requested_(std::move(stop_requested)),
      max_held_(max_held),
      stopped_([this] { return stop_ || (stop_requested_ && stop_requested_()); }) {
  // Only a regular file is replaced; a device or a pipe is written in place.
  if (path == "-" || !is_regular_file(path)) return;
  existed_ = true;
  earlier_ = std::make_unique<Digests>();
  try {
    // Never waits: a FIFO put in its place since it was looked at is refused.
    earlier_->file =
        std::make_unique<InputFile>(path, "earlier data file", InputFile::Accept::plain_file);
  } catch (const NotAPlainFile& e) {
    earlier_->reason = std::string("it became ") + e.what() + " while the run began";
    earlier_->file.reset();
    earlier_->done = true;
    return;
  } catch (const Error& e) {
    earlier_->reason = std::string("cannot be read: ") + e.what();
    earlier_->file.reset();
    earlier_->done = true;
    return;
  }
  try {
    reader_ = std::thread([this] {
      // Whatever fails here (a lack of memory where none was foreseen) ends
      // the comparison, never the run.
      try {
        run();
      } catch (const std::bad_alloc&) {
        earlier_->reason = "could not be compared: not enough memory";
        earlier_->done = true;
      } catch (const std::exception& e) {
        earlier_->reason = std::string("could not be compared: ") + e.what();
        earlier_->done = true;
      }
    });
  } catch (const std::system_error&) {
    // No thread: read when compared.
  }
}

EarlierDataFile::~EarlierDataFile() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  progress_.notify_all();
  if (reader_.joinable()) reader_.join();
}

void EarlierDataFile::run() {
  {
    std::unique_lock lock(mutex_);
    progress_.wait(lock, [&] { return new_file_given_ || new_file_done_ || stop_; });
  }
  // A followed new file is first set against the earlier one's bytes: where
  // it repeats them, as a run over an unchanged listing does from end to
  // end, neither file's rows need to be read there.
  std::uint64_t alike = 0;
  if (new_file_) {
    try {
      const std::optional<std::uint64_t> differs = first_difference(
          *earlier_->file,
          [this](std::uint64_t at, char* buffer, std::size_t size) {
            return read_new(at, buffer, size);
          },
          stopped_);
      if (!differs && !stopped_()) {
        same_bytes_ = true;
        earlier_->file.reset();
        earlier_->done = true;
        new_file_.reset();
        return;
      }
      alike = differs.value_or(0);
    } catch (const std::exception&) {
      // Read in full below, which says what failed (or lacks memory for).
    }
  }
  earlier_->read(header_, header_is_prefix_, stopped_, max_held_);
  if (!new_file_ || stopped_() || !earlier_->reason.empty()) return;
  // Short of memory here, the new file is read again once written.
  try {
    auto comparison = std::make_unique<Comparison>(*earlier_);
    comparison->run([this](std::uint64_t at, char* buffer,
                           std::size_t size) { return read_new(at, buffer, size); },
                    [this] {
                      const std::lock_guard lock(mutex_);
                      return new_bytes_;
                    },
                    header_, header_is_prefix_, stopped_, max_held_, alike);
    followed_ = std::move(comparison);
  } catch (const std::exception&) {
  }
  new_file_.reset();
}

void EarlierDataFile::follow(std::unique_ptr<InputFile> new_file) {
  {
    const std::lock_guard lock(mutex_);
    if (reader_.joinable()) new_file_ = std::move(new_file);
    new_file_given_ = true;
  }
  progress_.notify_all();
}

void EarlierDataFile::written(std::uint64_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    new_bytes_ = bytes;
  }
  progress_.notify_all();
}

// The followed file's bytes from offset, waiting for them to be written;
// 0 once they are all read, or when stopped.
std::size_t EarlierDataFile::read_new(std::uint64_t offset, char* buffer, std::size_t size) {
  std::uint64_t available;
  {
    std::unique_lock lock(mutex_);
    progress_.wait(lock, [&] { return new_bytes_ > offset || new_file_done_ || stop_; });
    if (stop_ || new_bytes_ <= offset) return 0;
    available = new_bytes_ - offset;
  }
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, available));
  return new_file_->read_full_at(offset, buffer, want);
}

DataFileChanges EarlierDataFile::compare_with(const std::string& new_path) {
  if (!existed_) return {};
  {
    const std::lock_guard lock(mutex_);
    new_file_done_ = true;
  }
  progress_.notify_all();
  if (reader_.joinable()) reader_.join();
  new_file_.reset();  // however the reading ended: the new file is let go
  if (same_bytes_) {
    DataFileChanges changes;
    changes.outcome = DataFileChanges::Outcome::compared;
    return changes;
  }
  if (!earlier_->done) earlier_->read(header_, header_is_prefix_, stopped_, max_held_);
  if (!earlier_->reason.empty()) {
    DataFileChanges changes;
    changes.outcome = DataFileChanges::Outcome::not_compared;
    changes.reason = "the earlier data file " + earlier_->reason;
    return changes;
  }
  if (followed_) return std::move(followed_->changes);
  // Not followed: the new file is read now that it is written.
  std::optional<Comparison> made;
  try {
    made.emplace(*earlier_);
  } catch (const std::bad_alloc&) {
    DataFileChanges changes;
    changes.outcome = DataFileChanges::Outcome::not_compared;
    changes.reason = "the earlier data file could not be compared: not enough memory";
    return changes;
  }
  Comparison& comparison = *made;
  std::unique_ptr<InputFile> in;
  try {
    in = std::make_unique<InputFile>(new_path);
  } catch (const Error& e) {
    comparison.fail(std::string("the new data file cannot be read: ") + e.what());
    return std::move(comparison.changes);
  }
  comparison.run([&](std::uint64_t at, char* buffer,
                     std::size_t size) { return in->read_at(at, buffer, size); },
                 [&] { return in->size_at_open(); }, header_, header_is_prefix_, stopped_,
                 max_held_);
  return std::move(comparison.changes);
}

void DataFileChanges::add(char mark, std::string_view name, std::string_view description) {
  systems.push_back({mark, static_cast<std::uint32_t>(name.size()),
                     static_cast<std::uint32_t>(description.size()), text.size()});
  text.append(name).append(description);
}

namespace {

std::string count_of(std::int64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

std::string changes_summary(const DataFileChanges& changes) {
  switch (changes.outcome) {
    case DataFileChanges::Outcome::no_earlier_file:
      return {};
    case DataFileChanges::Outcome::not_compared:
      return "could not compare with the earlier data file: " + changes.reason + "\n";
    case DataFileChanges::Outcome::compared:
      break;
  }
  if (!changes.any() && changes.roms_added == 0 && changes.roms_removed == 0)
    return "no change since the earlier data file\n";
  return count_of(changes.systems_added, "system") + " added, " +
         std::to_string(changes.systems_removed) + " removed, " +
         std::to_string(changes.systems_changed) + " changed since the earlier data file\n" +
         count_of(changes.roms_added, "ROM") + " added, " + std::to_string(changes.roms_removed) +
         " removed\n";
}

std::string changes_file_text(std::string list) {
#ifdef _WIN32
  std::string text;
  text.reserve(list.size() + list.size() / 16);
  for (const char c : list) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
#else
  return list;
#endif
}

std::string changes_list(const DataFileChanges& changes, std::string_view prefix) {
  std::string text;
  for (const SystemChange& change : changes.systems) {
    text += change.mark;
    text += ' ';
    text.append(prefix)
        .append(changes.name(change))
        .append("\t")
        .append(changes.description(change))
        .append("\n");
  }
  return text;
}

}  // namespace mess2rc
