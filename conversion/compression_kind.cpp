/*
 * Tells from a listing's first bytes how it is packed. The conversion pass puts the same head
 * through both tests: one picks the kind of unpacking, the other gives words for an error that
 * stops the run.
 */
#include "conversion/compressed_listing.h"

namespace mess2rc {

Compression compression_of(std::string_view head) {
  const auto starts = [&](std::string_view magic) { return head.starts_with(magic); };
  using namespace std::string_view_literals;
  if (starts("\x1f\x8b"sv)) return Compression::gzip;
  // The literal is split because 7 is a hex digit and would join the \xfd escape; the sv suffix
  // keeps the final NUL in the compared length.
  if (starts("\xfd"
             "7zXZ\0"sv))
    return Compression::xz;
  // The size test guards head[3]: "BZh9" matches, while "BZh0" or a bare "BZh" does not.
  if (starts("BZh"sv) && head.size() > 3 && head[3] >= '1' && head[3] <= '9')
    return Compression::bzip2;
  if (starts("PK\x03\x04"sv) || starts("PK\x05\x06"sv) || starts("PK\x07\x08"sv))
    return Compression::zip;
  if (starts("7z\xbc\xaf\x27\x1c"sv)) return Compression::seven_zip;
  // A head shorter than a signature, even an empty one, fails that test and can end here.
  return Compression::none;
}

std::string_view unread_form_of(std::string_view head) {
  const auto starts = [&](std::string_view magic) { return head.starts_with(magic); };
  using namespace std::string_view_literals;
  if (starts("\x28\xb5\x2f\xfd"sv)) return "a zstd stream";
  if (starts("\x04\x22\x4d\x18"sv)) return "an LZ4 stream";
  if (starts("LZIP"sv)) return "an lzip stream";
  if (starts("Rar!\x1a\x07"sv)) return "a RAR archive";
  if (starts("MZ"sv)) return "a Windows program (a self-extracting archive, perhaps)";
  if (starts("\x7f"
             "ELF"sv))
    return "a Linux program";
  // An .lzma file's properties byte (lc=3, lp=0, pb=2, as everyone writes
  // it) and a dictionary of at least 64 KiB, whose low bytes are zero.
  if (head.size() >= 5 && starts("\x5d\x00\x00"sv)) return "an LZMA stream (.lzma)";
  // Empty means no such form was recognised; the pass then goes on.
  return {};
}

std::string_view compression_name(Compression kind) {
  switch (kind) {
    case Compression::gzip:
      return "gzip";
    case Compression::xz:
      return "xz";
    case Compression::bzip2:
      return "bzip2";
    case Compression::zip:
      return "zip";
    case Compression::seven_zip:
      return "7z";
    case Compression::none:
      break;
  }
  return "plain";
}

}  // namespace mess2rc
