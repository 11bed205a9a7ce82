// Listings that travel compressed: a gzip, xz or bzip2 stream, or a member of
// a zip or 7z archive, recognised by their first bytes and decompressed with
// libarchive as they are read. Nothing is extracted: the member's bytes reach
// the line splitter block by block, as a plain listing's do.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "conversion/block_reader.h"

struct archive;

namespace mess2rc {

enum class Compression { none, gzip, xz, bzip2, zip, seven_zip };

// What the first bytes of a file say it is; none for anything else (a plain
// listing among others). Eight bytes are enough to tell.
inline constexpr std::size_t compression_magic_size = 8;
Compression compression_of(std::string_view head);
// "gzip", "xz", "bzip2", "zip", "7z".
std::string_view compression_name(Compression kind);
// What the first bytes say of a form that mess2rc does not read, as "a zstd
// stream"; empty for others (readable ones, plain listings).
std::string_view unread_form_of(std::string_view head);
inline bool is_archive(Compression kind) {
  return kind == Compression::zip || kind == Compression::seven_zip;
}

// How far a compressed listing may inflate. The real listing of MAME 0.251
// (270 MB) compresses about 13 times with gzip and 30 times with xz; a
// listing that inflates more than `ratio` times the compressed bytes read so
// far (past the first `allowance` bytes), or past `ceiling` in all, is a
// decompression bomb rather than a listing.
struct InflationLimits {
  std::uint64_t ratio = 250;
  std::uint64_t allowance = std::uint64_t{64} << 20;
  std::uint64_t ceiling = std::uint64_t{4} << 30;
  // An archive with more members than this is refused before any is read.
  std::size_t members = 10000;
  // The most a decoder may take: what an LZMA dictionary of 256 MiB needs
  // (xz -9 asks 64 MiB, 7-Zip's Ultra 256 MiB for a file that large). A
  // stream that asks more is refused before it is read, saying how much.
  std::uint64_t decoder_memory = std::uint64_t{260} << 20;
  // A 7z archive's headers, held whole once unpacked: a listing's take a few
  // hundred bytes, 10,000 members' a megabyte.
  std::uint64_t header_bytes = std::uint64_t{16} << 20;
};

// The listing's bytes, decompressed. A regular file is decompressed on a
// second thread, one block ahead; a pipe in the caller's thread (a read
// there may wait for ever). Every failure is an Error naming the listing:
// a stream cut short or corrupt (with the library's reason), an archive with
// no member to read or several, a link, an encrypted member or a name that
// leads out of its folder anywhere in the archive, a bomb.
class CompressedListing final : public BlockSource {
 public:
  // head: the bytes already read from the start of a pipe, read again first
  // (empty for a regular file, which is read by position). member: the
  // archive member to read; empty for the one whose name ends in ".xml".
  // noun: what the messages call the file ("listing", "software list").
  // checked: xml_members() has looked at the archive already.
  CompressedListing(InputFile& input, Compression kind, std::string head, std::string member,
                    InflationLimits limits = {}, std::string noun = "listing",
                    bool checked = false);
  ~CompressedListing() override;
  CompressedListing(const CompressedListing&) = delete;
  CompressedListing& operator=(const CompressedListing&) = delete;

  std::span<const char> next() override;

  // The members of a zip or 7z archive in a regular file whose names end in
  // ".xml" (any case), in the archive's order; the archive is refused as a
  // whole as above.
  static std::vector<std::string> xml_members(InputFile& input, Compression kind,
                                              InflationLimits limits = {});

  // Once next() has returned the end: reads the rest of the archive, so that
  // an archive read from a pipe is refused when a second ".xml" member or a
  // member to refuse follows; and a regular file that changed while it was
  // read is refused. Throws Error.
  void finish();

  // Compressed bytes read so far (from any thread), for the progress bar.
  std::uint64_t compressed_bytes() const {
    return compressed_bytes_.load(std::memory_order_relaxed);
  }
  // The member read, for an archive ("listing.zip:mame.xml" in messages).
  const std::string& member() const { return member_; }

  struct Archive;

 private:
  struct ListOnly {};
  CompressedListing(InputFile& input, Compression kind, InflationLimits limits, ListOnly);
  void open(bool first_pass, bool check = true);
  std::size_t produce(char* buffer, std::size_t size);
  // gzip and bzip2 (see Stream in the .cpp).
  std::size_t decode_stream(char* out, std::size_t size);
  void check_entry(void* entry);
  // The archive's next member (an archive_entry), checked (check_entry),
  // and its name; false at the archive's end.
  bool next_member(void*& entry, std::string& name);
  [[noreturn]] void fail(std::string_view what);
  // fail() with the library's reason, unless it is a lack of memory
  // (std::bad_alloc), a method it cannot read or an empty zip, told as such.
  [[noreturn]] void fail_library(struct archive* a);

  InputFile& input_;
  Compression kind_;
  std::string head_;
  std::string member_;
  bool member_given_;
  std::string noun_ = "listing";
  InflationLimits limits_;
  std::unique_ptr<Archive> archive_;
  std::vector<std::string> xml_members_;  // seen so far
  std::size_t members_ = 0;
  std::uint64_t inflated_ = 0;
  std::atomic<std::uint64_t> compressed_bytes_{0};
  std::unique_ptr<BlockReader> blocks_;
};

}  // namespace mess2rc
