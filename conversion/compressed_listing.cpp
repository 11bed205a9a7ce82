#include "conversion/compressed_listing.h"

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#ifndef _WIN32
#include <locale.h>
#endif

#include "base/error.h"
#include "base/printable.h"
#ifdef _WIN32
#include "base/text.h"
#endif
#include "conversion/line_source.h"
#include "conversion/seven_zip_bounds.h"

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
// name the library cannot give in UTF-8 comes as its bytes stand. On
// Windows the library holds names in UTF-16, and its UTF-8 accessors go
// through the ANSI code page, losing every name beyond it: the UTF-16 ones
// are read there.
#ifdef _WIN32
std::optional<std::string> utf8_of(const wchar_t* wide) {
  if (!wide) return std::nullopt;
  return to_utf8(wide);
}
#endif

std::string name_of(struct archive_entry* entry) {
#ifdef _WIN32
  if (std::optional<std::string> name = utf8_of(archive_entry_pathname_w(entry))) return *name;
#endif
  const char* path = archive_entry_pathname_utf8(entry);
  if (!path) path = archive_entry_pathname(entry);
  return path ? path : "";
}

// Whether the member is a link, and to what (empty when the library cannot
// say).
std::optional<std::string> link_of(struct archive_entry* entry) {
  const bool symlink = archive_entry_filetype(entry) == AE_IFLNK;
#ifdef _WIN32
  if (std::optional<std::string> target = utf8_of(archive_entry_hardlink_w(entry))) return target;
  if (symlink)
    if (std::optional<std::string> target = utf8_of(archive_entry_symlink_w(entry))) return target;
#endif
  const char* target = archive_entry_hardlink_utf8(entry);
  if (!target) target = archive_entry_hardlink(entry);
  if (!target && symlink) {
    target = archive_entry_symlink_utf8(entry);
    if (!target) target = archive_entry_symlink(entry);
  }
  if (target) return std::string(target);
  if (symlink) return std::string();
  return std::nullopt;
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
// On Windows names are read in UTF-16 (name_of).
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

// The name in "Unsupported ZIP compression method (9: deflation-64-bit)",
// or the whole of another unsupported thing's words; empty for what is not
// one.
std::string unsupported_in(std::string_view reason) {
  if (!reason.starts_with("Unsupported")) return {};
  const std::size_t colon = reason.find(": ");
  const std::size_t close = reason.rfind(')');
  if (colon == std::string_view::npos || close == std::string_view::npos || close < colon)
    return std::string(reason);
  const std::string_view name = reason.substr(colon + 2, close - colon - 2);
  return name == "deflation-64-bit" ? "Deflate64" : std::string(name);
}

std::string name_list(const std::vector<std::string>& names, std::size_t total) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  if (total > names.size()) text += " and " + std::to_string(total - names.size()) + " more";
  return text;
}

}  // namespace

namespace {

// gzip, bzip2 and xz are decoded by zlib, libbz2 and liblzma themselves,
// which check each stream's CRC (and gzip's length) where libarchive's
// filters do not, and which tell where a stream ends: what follows it must
// be another stream of the same kind, as gzip -d, bzip2 -d and xz -d take it
// (xz streams with the zero bytes of their padding between them). An xz
// stream's decoder is held to a memory limit, which libarchive's filter
// sets to none.
struct Stream {
  Stream(Compression k, std::uint64_t memory) : kind(k), decoder_memory(memory) {}
  ~Stream() { end(); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  void begin() {
    int status = 0;  // Z_OK and BZ_OK are both 0
    if (kind == Compression::gzip) {
      status = inflateInit2(&z, 15 + 16);
    } else if (kind == Compression::bzip2) {
      status = BZ2_bzDecompressInit(&bz, 0, 0);
    } else {
      x = LZMA_STREAM_INIT;
      status = lzma_stream_decoder(&x, decoder_memory, 0);
    }
    if (status != 0) throw std::bad_alloc();
    open = true;
    produced = false;
  }
  void end() {
    if (!open) return;
    if (kind == Compression::gzip)
      inflateEnd(&z);
    else if (kind == Compression::bzip2)
      BZ2_bzDecompressEnd(&bz);
    else
      lzma_end(&x);
    open = false;
  }

  Compression kind;
  std::uint64_t decoder_memory;
  z_stream z{};
  bz_stream bz{};
  lzma_stream x = LZMA_STREAM_INIT;
  bool open = false;      // a stream begun and not yet at its end
  bool produced = false;  // it gave bytes
  int streams = 0;        // ended so far
  const char* in = nullptr;
  std::size_t in_size = 0;
  bool at_end = false;  // the input has no more bytes
};

}  // namespace

// The library's handle and what its callbacks need.
struct CompressedListing::Archive {
  CompressedListing& owner;
  struct archive* handle = nullptr;
  std::vector<char> buffer;
  std::uint64_t position = 0;      // a regular file: where the next read starts
  bool head_given = false;         // a pipe: the bytes read before were handed on
  std::exception_ptr failure;      // thrown inside a callback, rethrown outside the library
  std::unique_ptr<Stream> stream;  // gzip and bzip2
  // A zip from a pipe: its last bytes, where its end record must be (the
  // library's streaming reader stops at the central directory).
  bool keeps_tail = false;
  std::string tail;
  static constexpr std::size_t tail_size = 22 + 65535;

  void keep_tail(const void* data, std::size_t n) {
    if (!keeps_tail || n == 0) return;
    tail.append(static_cast<const char*>(data), n);
    if (tail.size() > 2 * tail_size) tail.erase(0, tail.size() - tail_size);
  }

  explicit Archive(CompressedListing& o)
      : owner(o),
        buffer(is_archive(o.kind_) && o.input_.is_regular_file() ? archive_block_size
                                                                 : compressed_block_size) {}
  ~Archive() {
    if (handle) archive_read_free(handle);
  }

  // The next compressed bytes, as the library's read callback gives them;
  // 0 at the end. Throws Error.
  std::size_t fetch(const void** data) {
    if (owner.input_.is_regular_file()) {
      const std::uint64_t size = owner.input_.size_at_open();
      const auto wanted = static_cast<std::size_t>(
          std::min<std::uint64_t>(buffer.size(), size - std::min(size, position)));
      const std::size_t n = wanted == 0 ? 0 : owner.input_.read_at(position, buffer.data(), wanted);
      position += n;
      owner.compressed_bytes_.store(position, std::memory_order_relaxed);
      *data = buffer.data();
      return n;
    }
    if (!head_given) {
      head_given = true;
      if (!owner.head_.empty()) {
        owner.compressed_bytes_.fetch_add(owner.head_.size(), std::memory_order_relaxed);
        *data = owner.head_.data();
        keep_tail(owner.head_.data(), owner.head_.size());
        return owner.head_.size();
      }
    }
    const std::size_t n = owner.input_.read(buffer.data(), buffer.size());
    owner.compressed_bytes_.fetch_add(n, std::memory_order_relaxed);
    *data = buffer.data();
    keep_tail(buffer.data(), n);
    return n;
  }

  // Whether the zip's last bytes are its end record ("PK\5\6", 18 bytes,
  // then a comment of the length they give).
  bool tail_is_end_record() const {
    for (std::size_t at = tail.rfind("PK\x05\x06"); at != std::string::npos;
         at = at == 0 ? std::string::npos : tail.rfind("PK\x05\x06", at - 1)) {
      if (at + 22 > tail.size()) continue;
      const auto comment = static_cast<std::size_t>(static_cast<unsigned char>(tail[at + 20])) |
                           static_cast<std::size_t>(static_cast<unsigned char>(tail[at + 21])) << 8;
      if (at + 22 + comment == tail.size()) return true;
    }
    return false;
  }

  static la_ssize_t read(struct archive* a, void* self, const void** data) {
    auto& archive = *static_cast<Archive*>(self);
    try {
      return static_cast<la_ssize_t>(archive.fetch(data));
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
  if (kind_ == Compression::seven_zip) check_seven_zip_bounds(input_, limits_, noun_);
  if (is_archive(kind_) && input_.is_regular_file() && !checked) open(/*first_pass=*/true);
  open(/*first_pass=*/false);
  const bool ahead = input_.is_regular_file();
  blocks_ = std::make_unique<BlockReader>(
      [this](char* buffer, std::size_t size) { return produce(buffer, size); }, listing_block_size,
      ahead);
}

CompressedListing::CompressedListing(InputFile& input, Compression kind, InflationLimits limits,
                                     ListOnly)
    : input_(input), kind_(kind), member_given_(false), noun_("archive"), limits_(limits) {
  if (kind_ == Compression::seven_zip) check_seven_zip_bounds(input_, limits_, noun_);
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

void CompressedListing::fail_library(struct archive* a) {
  if (archive_ && archive_->failure) std::rethrow_exception(archive_->failure);
  const std::string reason = reason_of(a);
  // A lack of memory is told as such, wherever the library meets it.
  if (archive_errno(a) == ENOMEM || reason.find("Cannot allocate memory") != std::string::npos)
    throw std::bad_alloc();
  std::string where = "the " + noun_ + " " + input_.name();
  if (!member_.empty()) where += " (its member " + member_ + ")";
  if (const std::string what = unsupported_in(reason); !what.empty())
    throw Error(where + " is compressed with a method mess2rc cannot read (" + what +
                "): unpack it with 7-Zip and give the .xml file it holds; the data file was not "
                "changed");
  // A zip of no member is its end record alone, which the library does not
  // take for a zip.
  if (kind_ == Compression::zip && members_ == 0) {
    std::string start = head_.substr(0, 4);
    if (input_.is_regular_file()) {
      start.resize(4);
      start.resize(input_.read_full_at(0, start.data(), 4));
    }
    if (start == "PK\x05\x06")
      throw Error("the archive " + input_.name() + " is empty: it holds no listing");
  }
  fail(reason);
}

void CompressedListing::open(bool first_pass, bool check) {
  const Utf8Names utf8_names;
  archive_ = std::make_unique<Archive>(*this);
  archive_->keeps_tail = kind_ == Compression::zip && !input_.is_regular_file();
  if (kind_ == Compression::gzip || kind_ == Compression::bzip2 || kind_ == Compression::xz) {
    archive_->stream = std::make_unique<Stream>(kind_, limits_.decoder_memory);
    return;
  }
  struct archive* a = archive_read_new();
  if (!a) throw std::bad_alloc();
  archive_->handle = a;
  // A file's zip is read by its central directory, which alone tells links
  // from files; a pipe's by the headers before each member.
  const int support = kind_ == Compression::seven_zip ? archive_read_support_format_7zip(a)
                      : input_.is_regular_file()      ? archive_read_support_format_zip_seekable(a)
                                                 : archive_read_support_format_zip_streamable(a);
  if (support != ARCHIVE_OK)
    throw Error("the " + noun_ + " " + input_.name() + " is compressed with " +
                std::string(compression_name(kind_)) + ", which this build of mess2rc cannot read");
  archive_read_set_callback_data(a, archive_.get());
  archive_read_set_read_callback(a, &Archive::read);
  archive_read_set_skip_callback(a, &Archive::skip);
  if (input_.is_regular_file()) archive_read_set_seek_callback(a, &Archive::seek);
  if (archive_read_open1(a) != ARCHIVE_OK) fail_library(a);

  struct archive_entry* entry = nullptr;
  members_ = 0;
  xml_members_.clear();
  std::vector<std::string> shown;  // the first few members, for a message
  void* opaque = nullptr;
  for (std::string name; next_member(opaque, name);) {
    entry = static_cast<struct archive_entry*>(opaque);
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
    if (archive_read_data_skip(a) != ARCHIVE_OK) fail_library(a);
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

bool CompressedListing::next_member(void*& opaque, std::string& name) {
  struct archive* a = archive_->handle;
  struct archive_entry* entry = nullptr;
  const int status = archive_read_next_header(a, &entry);
  if (status == ARCHIVE_EOF) return false;
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) fail_library(a);
  check_entry(entry);
  opaque = entry;
  name = name_of(entry);
  return true;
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
  if (const std::optional<std::string> target = link_of(entry))
    throw Error(where + " holds the link " + name + " -> " + *target +
                ": an archive with links is refused");
  if (leads_out(name))
    throw Error(where + " holds the member " + name +
                ", whose name leads out of the folder it would be extracted in: such an "
                "archive is refused");
}

std::size_t CompressedListing::decode_stream(char* out, std::size_t size) {
  Stream& s = *archive_->stream;
  const std::string name(compression_name(s.kind));
  const std::string article = s.kind == Compression::xz ? "an " : "a ";
  std::size_t got = 0;
  while (got < size) {
    if (s.in_size == 0 && !s.at_end) {
      const void* data = nullptr;
      s.in_size = archive_->fetch(&data);
      s.in = static_cast<const char*>(data);
      s.at_end = s.in_size == 0;
      continue;
    }
    if (!s.open) {
      if (s.kind == Compression::xz && s.streams > 0) {
        while (s.in_size > 0 && *s.in == 0) {  // padding between xz streams
          ++s.in;
          --s.in_size;
        }
        if (s.in_size == 0 && !s.at_end) continue;
      }
      if (s.in_size == 0) break;  // at the end, after a whole stream
      s.begin();
    }
    if (s.in_size == 0)
      fail(s.streams > 0 && !s.produced
               ? "bytes that are not " + article + name + " stream follow the end of its " + name +
                     " stream"
               : "its " + name + " stream is cut short: its end is missing");
    std::size_t left_in = 0, left_out = 0;
    int status;
    bool stream_end, data_error;
    if (s.kind == Compression::gzip) {
      s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.in));
      s.z.avail_in = static_cast<uInt>(std::min<std::size_t>(s.in_size, 1u << 30));
      s.z.next_out = reinterpret_cast<Bytef*>(out + got);
      s.z.avail_out = static_cast<uInt>(std::min<std::size_t>(size - got, 1u << 30));
      const std::size_t given_in = s.z.avail_in, given_out = s.z.avail_out;
      status = inflate(&s.z, Z_NO_FLUSH);
      left_in = s.in_size - (given_in - s.z.avail_in);
      left_out = given_out - s.z.avail_out;
      if (status == Z_MEM_ERROR) throw std::bad_alloc();
      stream_end = status == Z_STREAM_END;
      data_error = status == Z_DATA_ERROR || status == Z_STREAM_ERROR || status == Z_NEED_DICT;
    } else if (s.kind == Compression::xz) {
      s.x.next_in = reinterpret_cast<const std::uint8_t*>(s.in);
      s.x.avail_in = s.in_size;
      s.x.next_out = reinterpret_cast<std::uint8_t*>(out + got);
      s.x.avail_out = size - got;
      const std::size_t given_out = s.x.avail_out;
      const lzma_ret ret = lzma_code(&s.x, LZMA_RUN);
      left_in = s.x.avail_in;
      left_out = given_out - s.x.avail_out;
      if (ret == LZMA_MEM_ERROR) throw std::bad_alloc();
      if (ret == LZMA_MEMLIMIT_ERROR)
        throw Error("the " + noun_ + " " + input_.name() + " is an xz stream whose decoder needs " +
                    size_text(lzma_memusage(&s.x)) + " (its dictionary), more than the " +
                    size_text(limits_.decoder_memory) +
                    " mess2rc allows: compress the listing again with a smaller dictionary "
                    "(xz -9 needs 65 MiB); the data file was not changed");
      if (ret == LZMA_OPTIONS_ERROR) fail("it uses xz options that mess2rc cannot read");
      stream_end = ret == LZMA_STREAM_END;
      data_error = ret != LZMA_OK && ret != LZMA_STREAM_END;
    } else {
      s.bz.next_in = const_cast<char*>(s.in);
      s.bz.avail_in = static_cast<unsigned>(std::min<std::size_t>(s.in_size, 1u << 30));
      s.bz.next_out = out + got;
      s.bz.avail_out = static_cast<unsigned>(std::min<std::size_t>(size - got, 1u << 30));
      const std::size_t given_in = s.bz.avail_in, given_out = s.bz.avail_out;
      status = BZ2_bzDecompress(&s.bz);
      left_in = s.in_size - (given_in - s.bz.avail_in);
      left_out = given_out - s.bz.avail_out;
      if (status == BZ_MEM_ERROR) throw std::bad_alloc();
      stream_end = status == BZ_STREAM_END;
      data_error = status < 0;
    }
    s.in += s.in_size - left_in;
    s.in_size = left_in;
    got += left_out;
    s.produced = s.produced || left_out > 0;
    if (data_error) {
      // Bytes that are no stream's start, after a whole stream.
      if (s.streams > 0 && !s.produced)
        fail("bytes that are not " + article + name + " stream follow the end of its " + name +
             " stream");
      if (s.kind == Compression::gzip && s.z.msg &&
          std::string_view(s.z.msg) == "incorrect data check")
        fail("its gzip check value (CRC-32) does not match its data");
      if (s.kind == Compression::gzip && s.z.msg &&
          std::string_view(s.z.msg) == "incorrect length check")
        fail("its gzip length does not match its data");
      fail(s.kind == Compression::gzip && s.z.msg
               ? std::string("gzip: ") + s.z.msg
               : "its " + name + " data or its check value is damaged");
    }
    if (stream_end) {
      s.end();
      ++s.streams;
    }
  }
  return got;
}

std::size_t CompressedListing::produce(char* buffer, std::size_t size) {
  struct archive* a = archive_->handle;
  std::size_t got = 0;
  while (got < size) {
    if (blocking_waits_ended()) throw Error("the conversion was stopped");
    const la_ssize_t n = archive_->stream
                             ? static_cast<la_ssize_t>(decode_stream(buffer + got, size - got))
                             : archive_read_data(a, buffer + got, size - got);
    if (n < 0) fail_library(a);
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
    void* opaque = nullptr;
    for (std::string name; next_member(opaque, name);) {
      entry = static_cast<struct archive_entry*>(opaque);
      if (!member_given_ && archive_entry_filetype(entry) == AE_IFREG && ends_in_xml(name)) {
        xml_members_.push_back(name);
        throw Error("the archive " + input_.name() + " holds several .xml members (" +
                    name_list(xml_members_, xml_members_.size()) +
                    "): choose one with --member NAME");
      }
      if (archive_read_data_skip(a) != ARCHIVE_OK) fail_library(a);
    }
    if (kind_ == Compression::zip) {
      // The rest of the pipe, to its end: the end record comes last.
      const void* data = nullptr;
      while (archive_->fetch(&data) > 0) {
      }
      if (!archive_->tail_is_end_record())
        fail("it ends before its end record, the end of its central directory");
    }
  }
  if (const std::string how = input_.is_regular_file() ? input_.change_since_open() : "";
      !how.empty())
    throw Error("the " + noun_ + " " + input_.name() + " changed while it was read (" + how +
                "): run the conversion again");
}

}  // namespace mess2rc
