#include "conversion/compressed_listing.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#ifndef _WIN32
#include <locale.h>
#endif

#include "base/error.h"
#include "conversion/line_source.h"

namespace mess2rc {

namespace {

// A stream is read in large blocks. An archive's index sends the library to
// each member's header in turn, where it reads one block: small ones there.
constexpr std::size_t compressed_block_size = std::size_t{256} << 10;
constexpr std::size_t archive_block_size = std::size_t{4} << 10;

bool ends_in_xml(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".xml";
}

// A name that, extracted, would land outside the folder it is extracted in.
bool leads_out(std::string_view name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  if (name.size() >= 2 && name[1] == ':') return true;  // C:...
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t stop = name.find_first_of("/\\", start);
    if (stop == std::string_view::npos) stop = name.size();
    if (name.substr(start, stop - start) == "..") return true;
    start = stop + 1;
  }
  return false;
}

// A member's name, and a link's target, in UTF-8 as the program holds text.
// The plain accessors give the locale's character set (the ANSI code page on
// Windows, ASCII under the C locale), and nothing for a name beyond it; a
// name the library cannot give in UTF-8 comes as its bytes stand.
std::string name_of(struct archive_entry* entry) {
  const char* path = archive_entry_pathname_utf8(entry);
  if (!path) path = archive_entry_pathname(entry);
  return path ? path : "";
}

const char* link_of(struct archive_entry* entry) {
  const char* target = archive_entry_hardlink_utf8(entry);
  if (!target) target = archive_entry_hardlink(entry);
  if (!target && archive_entry_filetype(entry) == AE_IFLNK) {
    target = archive_entry_symlink_utf8(entry);
    if (!target) target = archive_entry_symlink(entry);
  }
  return target;
}

#ifndef _WIN32
// The library gives a member's name in UTF-8 only as far as the locale's
// character set goes, and the program runs under the C locale, whose ASCII
// would drop every other name. Headers are so read with the calling thread
// under a UTF-8 character set, and the thread's own locale is put back after.
class Utf8Names {
 public:
  Utf8Names() : previous_(utf8() ? uselocale(utf8()) : static_cast<locale_t>(0)) {}
  ~Utf8Names() {
    if (previous_) uselocale(previous_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  static locale_t utf8() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
  }
  locale_t previous_;
};
#else
// On Windows the library holds names in UTF-16 and gives them in UTF-8.
struct Utf8Names {
  Utf8Names() {}
};
#endif

// The library's reason for its last failure.
std::string reason_of(struct archive* a) {
  const char* text = archive_error_string(a);
  if (text && *text) return text;
  return "the library gives no reason";
}

std::string name_list(const std::vector<std::string>& names, std::size_t total) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  if (total > names.size()) text += " and " + std::to_string(total - names.size()) + " more";
  return text;
}

}  // namespace

// The library's handle and what its callbacks need.
struct CompressedListing::Archive {
  CompressedListing& owner;
  struct archive* handle = nullptr;
  std::vector<char> buffer;
  std::uint64_t position = 0;  // a regular file: where the next read starts
  bool head_given = false;     // a pipe: the bytes read before were handed on
  std::exception_ptr failure;  // thrown inside a callback, rethrown outside the library

  explicit Archive(CompressedListing& o)
      : owner(o),
        buffer(is_archive(o.kind_) && o.input_.is_regular_file() ? archive_block_size
                                                                 : compressed_block_size) {}
  ~Archive() {
    if (handle) archive_read_free(handle);
  }

  static la_ssize_t read(struct archive* a, void* self, const void** data) {
    auto& archive = *static_cast<Archive*>(self);
    CompressedListing& owner = archive.owner;
    try {
      if (owner.input_.is_regular_file()) {
        const std::uint64_t size = owner.input_.size_at_open();
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(
            archive.buffer.size(), size - std::min(size, archive.position)));
        const std::size_t n =
            wanted == 0 ? 0 : owner.input_.read_at(archive.position, archive.buffer.data(), wanted);
        archive.position += n;
        owner.compressed_bytes_.store(archive.position, std::memory_order_relaxed);
        *data = archive.buffer.data();
        return static_cast<la_ssize_t>(n);
      }
      if (!archive.head_given) {
        archive.head_given = true;
        if (!owner.head_.empty()) {
          owner.compressed_bytes_.fetch_add(owner.head_.size(), std::memory_order_relaxed);
          *data = owner.head_.data();
          return static_cast<la_ssize_t>(owner.head_.size());
        }
      }
      const std::size_t n = owner.input_.read(archive.buffer.data(), archive.buffer.size());
      owner.compressed_bytes_.fetch_add(n, std::memory_order_relaxed);
      *data = archive.buffer.data();
      return static_cast<la_ssize_t>(n);
    } catch (...) {
      archive.failure = std::current_exception();
      archive_set_error(a, EIO, "read failure");
      return ARCHIVE_FATAL;
    }
  }

  static la_int64_t seek(struct archive*, void* self, la_int64_t offset, int whence) {
    auto& archive = *static_cast<Archive*>(self);
    const auto size = static_cast<la_int64_t>(archive.owner.input_.size_at_open());
    la_int64_t to = offset;
    if (whence == SEEK_CUR) to += static_cast<la_int64_t>(archive.position);
    if (whence == SEEK_END) to += size;
    if (to < 0) return ARCHIVE_FATAL;
    archive.position = static_cast<std::uint64_t>(std::min(to, size));
    return static_cast<la_int64_t>(archive.position);
  }

  static la_int64_t skip(struct archive*, void* self, la_int64_t request) {
    auto& archive = *static_cast<Archive*>(self);
    if (!archive.owner.input_.is_regular_file() || request <= 0) return 0;
    const std::uint64_t size = archive.owner.input_.size_at_open();
    const std::uint64_t step = std::min<std::uint64_t>(static_cast<std::uint64_t>(request),
                                                       size - std::min(size, archive.position));
    archive.position += step;
    return static_cast<la_int64_t>(step);
  }
};

CompressedListing::CompressedListing(InputFile& input, Compression kind, std::string head,
                                     std::string member, InflationLimits limits, std::string noun,
                                     bool checked)
    : input_(input),
      kind_(kind),
      head_(std::move(head)),
      member_(std::move(member)),
      member_given_(!member_.empty()),
      noun_(std::move(noun)),
      limits_(limits) {
  if (kind_ == Compression::seven_zip && !input_.is_regular_file())
    throw Error("the " + noun_ + " " + input_.name() +
                " is a 7z archive, which can be read only from a file (7z keeps its index at "
                "its end): save it to a file and give that file");
  if (member_given_ && !is_archive(kind_))
    throw Error(
        "the " + noun_ + " " + input_.name() + " is a " + std::string(compression_name(kind_)) +
        " stream, not a zip or 7z archive: it has no member " + member_ + "; leave out --member");
  // A regular file's members are all looked at first, so that an archive to
  // refuse is refused before anything is converted; a pipe is read once,
  // and what follows its member is looked at by finish().
  if (is_archive(kind_) && input_.is_regular_file() && !checked) open(/*first_pass=*/true);
  open(/*first_pass=*/false);
  const bool ahead = input_.is_regular_file();
  blocks_ = std::make_unique<BlockReader>(
      [this](char* buffer, std::size_t size) { return produce(buffer, size); }, listing_block_size,
      ahead);
}

CompressedListing::CompressedListing(InputFile& input, Compression kind, InflationLimits limits,
                                     ListOnly)
    : input_(input), kind_(kind), member_given_(false), limits_(limits) {
  open(/*first_pass=*/true, /*check=*/false);
}

std::vector<std::string> CompressedListing::xml_members(InputFile& input, Compression kind,
                                                        InflationLimits limits) {
  if (!is_archive(kind) || !input.is_regular_file())
    throw Error("the listing " + input.name() + " is no zip or 7z archive in a file");
  CompressedListing archive(input, kind, limits, ListOnly{});
  return archive.xml_members_;
}

CompressedListing::~CompressedListing() {
  blocks_.reset();  // the thread that decompresses ends first
}

void CompressedListing::fail(std::string_view what) {
  if (archive_ && archive_->failure) std::rethrow_exception(archive_->failure);
  std::string where = "the " + noun_ + " " + input_.name();
  if (is_archive(kind_) && !member_.empty()) where += " (its member " + member_ + ")";
  throw Error(where + " is damaged or cut short (" + std::string(what) +
              "): the data file was not changed");
}

void CompressedListing::open(bool first_pass, bool check) {
  const Utf8Names utf8_names;
  archive_ = std::make_unique<Archive>(*this);
  struct archive* a = archive_read_new();
  if (!a) throw std::bad_alloc();
  archive_->handle = a;
  int support = ARCHIVE_OK;
  switch (kind_) {
    case Compression::gzip:
      support = archive_read_support_filter_gzip(a);
      break;
    case Compression::xz:
      support = archive_read_support_filter_xz(a);
      break;
    case Compression::bzip2:
      support = archive_read_support_filter_bzip2(a);
      break;
    // A file's zip is read by its central directory, which alone tells
    // links from files; a pipe's by the headers before each member.
    case Compression::zip:
      support = input_.is_regular_file() ? archive_read_support_format_zip_seekable(a)
                                         : archive_read_support_format_zip_streamable(a);
      break;
    case Compression::seven_zip:
      support = archive_read_support_format_7zip(a);
      break;
    case Compression::none:
      break;
  }
  // ARCHIVE_WARN: the library would run an outside program instead, which
  // it shall not.
  if (support != ARCHIVE_OK)
    throw Error("the " + noun_ + " " + input_.name() + " is compressed with " +
                std::string(compression_name(kind_)) + ", which this build of mess2rc cannot read");
  if (!is_archive(kind_)) archive_read_support_format_raw(a);
  archive_read_set_callback_data(a, archive_.get());
  archive_read_set_read_callback(a, &Archive::read);
  archive_read_set_skip_callback(a, &Archive::skip);
  if (is_archive(kind_) && input_.is_regular_file())
    archive_read_set_seek_callback(a, &Archive::seek);
  if (archive_read_open1(a) != ARCHIVE_OK) fail(reason_of(a));

  struct archive_entry* entry = nullptr;
  if (!is_archive(kind_)) {
    if (archive_read_next_header(a, &entry) != ARCHIVE_OK) fail(reason_of(a));
    return;
  }
  members_ = 0;
  xml_members_.clear();
  std::vector<std::string> shown;  // the first few members, for a message
  for (;;) {
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) fail(reason_of(a));
    check_entry(entry);
    const std::string name = name_of(entry);
    if (shown.size() < 10) shown.push_back(name);
    const bool regular = archive_entry_filetype(entry) == AE_IFREG;
    const bool candidate = regular && (member_given_ ? name == member_ : ends_in_xml(name));
    if (candidate) xml_members_.push_back(name);
    // The one to read: the pass that reads stops here; the first pass of a
    // regular file goes on to see them all.
    if (!first_pass && candidate &&
        (member_given_ || input_.is_regular_file() || xml_members_.size() == 1)) {
      member_ = name;
      return;
    }
    if (archive_read_data_skip(a) != ARCHIVE_OK) fail(reason_of(a));
  }
  if (!check) return;
  const std::string listed = name_list(shown, members_);
  if (members_ == 0) throw Error("the archive " + input_.name() + " is empty: it holds no listing");
  if (xml_members_.empty() && member_given_)
    throw Error("the archive " + input_.name() + " has no member " + member_ + " (it holds " +
                listed + ")");
  if (xml_members_.empty())
    throw Error("the archive " + input_.name() + " holds no .xml member (it holds " + listed +
                "): name the listing's member with --member NAME");
  if (xml_members_.size() > 1 && !member_given_)
    throw Error("the archive " + input_.name() + " holds several .xml members (" +
                name_list(xml_members_, xml_members_.size()) + "): choose one with --member NAME");
  if (!first_pass) fail("its member ended before it was read");
}

void CompressedListing::check_entry(void* opaque) {
  auto* entry = static_cast<struct archive_entry*>(opaque);
  const std::string name = name_of(entry);
  const std::string where = "the archive " + input_.name();
  // A name the library could not read would be passed over, and another
  // member read in its stead.
  if (name.empty())
    throw Error(where + " holds a member whose name cannot be read as text: unpack it with " +
                "another program and give the .xml file it holds");
  if (++members_ > limits_.members)
    throw Error(where + " holds more than " + std::to_string(limits_.members) +
                " members, which no listing's archive does: it is refused");
  if (archive_entry_is_encrypted(entry))
    throw Error(where + " holds the encrypted member " + name +
                ", which mess2rc does not read: give the listing unencrypted");
  const char* target = link_of(entry);
  if (target || archive_entry_filetype(entry) == AE_IFLNK)
    throw Error(where + " holds the link " + name + " -> " + (target ? target : "") +
                ": an archive with links is refused");
  if (leads_out(name))
    throw Error(where + " holds the member " + name +
                ", whose name leads out of the folder it would be extracted in: such an "
                "archive is refused");
}

std::size_t CompressedListing::produce(char* buffer, std::size_t size) {
  struct archive* a = archive_->handle;
  std::size_t got = 0;
  while (got < size) {
    if (blocking_waits_ended()) throw Error("the conversion was stopped");
    const la_ssize_t n = archive_read_data(a, buffer + got, size - got);
    if (n < 0) fail(reason_of(a));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    inflated_ += static_cast<std::uint64_t>(n);
    const std::uint64_t compressed = compressed_bytes();
    if (inflated_ > limits_.ceiling || inflated_ - std::min(inflated_, limits_.allowance) >
                                           limits_.ratio * std::max<std::uint64_t>(compressed, 1))
      throw Error("the " + noun_ + " " + input_.name() + " inflates to more than " +
                  (inflated_ > limits_.ceiling
                       ? std::to_string(limits_.ceiling >> 20) + " MiB"
                       : std::to_string(limits_.ratio) + " times its compressed size") +
                  ", which no listing does: it is refused as a decompression bomb; the data file "
                  "was not changed");
  }
  return got;
}

std::span<const char> CompressedListing::next() { return blocks_->next(); }

void CompressedListing::finish() {
  const Utf8Names utf8_names;
  blocks_.reset();  // at the end already: its thread has stopped
  struct archive* a = archive_->handle;
  struct archive_entry* entry = nullptr;
  if (is_archive(kind_) && !input_.is_regular_file()) {
    for (;;) {
      const int status = archive_read_next_header(a, &entry);
      if (status == ARCHIVE_EOF) break;
      if (status != ARCHIVE_OK && status != ARCHIVE_WARN) fail(reason_of(a));
      check_entry(entry);
      const std::string name = name_of(entry);
      if (!member_given_ && archive_entry_filetype(entry) == AE_IFREG && ends_in_xml(name)) {
        xml_members_.push_back(name);
        throw Error("the archive " + input_.name() + " holds several .xml members (" +
                    name_list(xml_members_, xml_members_.size()) +
                    "): choose one with --member NAME");
      }
      if (archive_read_data_skip(a) != ARCHIVE_OK) fail(reason_of(a));
    }
  } else if (!is_archive(kind_)) {
    if (archive_read_next_header(a, &entry) == ARCHIVE_FATAL) fail(reason_of(a));
  }
  if (input_.is_regular_file() && input_.current_size() != input_.size_at_open())
    throw Error("the " + noun_ + " " + input_.name() +
                " changed while it was read (its size went from " +
                std::to_string(input_.size_at_open()) + " to " +
                std::to_string(input_.current_size()) + " bytes): run the conversion again");
}

}  // namespace mess2rc
