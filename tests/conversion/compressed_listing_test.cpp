#include "conversion/compressed_listing.h"

#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/error.h"
#include "conversion/conversion_pass.h"
#include "conversion/data_file.h"
#include "conversion/line_source.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

using ::testing::HasSubstr;
using testing::read_bytes;
using testing::RecordingView;
using testing::ScratchDir;
using testing::write_bytes;

// Many systems, so that the compressed forms span several blocks of the
// library and of the line splitter.
std::string make_listing() {
  std::string text = "<?xml version=\"1.0\"?>\n<mame build=\"0.251\">\n";
  // The counter goes into the names, the size and the crc, so no two systems are alike: i = 3
  // gives sys3, r3.bin, size 3 and crc 1000021. The whole text comes to about 650 kB.
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    text += "\t<machine name=\"sys" + n + "\">\n\t\t<description>System " + n +
            "</description>\n\t\t<rom name=\"r" + n + ".bin\" size=\"" + n + "\" crc=\"" +
            std::to_string(1000000 + i * 7) + "\"/>\n\t</machine>\n";
  }
  return text + "</mame>\n";
}

// Built on the first call and shared from then on, so the plain and the compressed forms hold the
// very same bytes.
const std::string& listing() {
  static const std::string text = make_listing();
  return text;
}

// One entry to put into an archive. The last two fields have defaults, so a plain file is written
// as {name, bytes}; target is read for the two link kinds alone.
struct Member {
  std::string name;
  std::string bytes;
  enum Kind { file, symlink, hardlink, folder } kind = file;
  std::string target = {};
};

// The library's write callback: out is the string handed to archive_write_open. The return value
// tells how many bytes were taken, here the full size, so the library has nothing left to offer
// again.
la_ssize_t append_to(struct archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// An archive written by the library itself: format is "raw" (with a filter),
// "zip" or "7zip".
std::string archive_of(const std::string& format, const std::string& filter,
                       const std::vector<Member>& members, const char* options = nullptr,
                       const char* passphrase = nullptr) {
  struct archive* a = archive_write_new();
  // Each by its own call: the calls by name would bring in every format.
  if (format == "zip") archive_write_set_format_zip(a);
  if (format == "7zip") archive_write_set_format_7zip(a);
  if (format == "raw") archive_write_set_format_raw(a);
  if (filter == "gzip") archive_write_add_filter_gzip(a);
  if (filter == "xz") archive_write_add_filter_xz(a);
  if (filter == "bzip2") archive_write_add_filter_bzip2(a);
  // Options and passphrase must be set before archive_write_open starts the output. A refused
  // option fails the test with the library's own words, instead of quietly giving an archive of
  // another kind.
  if (options) {
    EXPECT_EQ(archive_write_set_options(a, options), ARCHIVE_OK) << archive_error_string(a);
  }
  if (passphrase) archive_write_set_passphrase(a, passphrase);
  // A last block of 1 byte means no padding. With padding, a test that cuts off the last 3 bytes
  // could lose mere filler and damage nothing.
  archive_write_set_bytes_in_last_block(a, 1);
  std::string out;
  archive_write_open(a, &out, nullptr, append_to, nullptr);
  for (const Member& m : members) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_perm(e, 0644);
    if (m.kind == Member::symlink) {
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink(e, m.target.c_str());
    } else if (m.kind == Member::folder) {
      archive_entry_set_filetype(e, AE_IFDIR);
    } else {
      archive_entry_set_filetype(e, AE_IFREG);
      // A hard link stays a regular file in the entry's type; the target is what makes it a link.
      if (m.kind == Member::hardlink) archive_entry_set_hardlink(e, m.target.c_str());
      // The size is stated in the entry before its header is written, and the data that follows
      // must match it.
      archive_entry_set_size(e, static_cast<la_int64_t>(m.bytes.size()));
    }
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    if (!m.bytes.empty()) archive_write_data(a, m.bytes.data(), m.bytes.size());
    archive_entry_free(e);
  }
  // Closing flushes what the filters still hold and writes the end of the archive, such as a zip's
  // central directory, through append_to. So out must still be alive here and is complete only
  // after this call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// The raw format stores the data of a single entry and no name, so "data" does not appear in the
// result: it is the bare compressed stream.
std::string compressed(const std::string& filter, const std::string& bytes) {
  return archive_of("raw", filter, {{"data", bytes}});
}

class CompressedListings : public ::testing::Test {
 protected:
  // The expected bytes come from the conversion itself, run on the uncompressed listing. The tests
  // thus check that the forms agree with it, not what a row should look like.
  void SetUp() override {
    write_bytes(work.file("plain.xml"), listing());
    ConversionOptions options;
    options.listing = work.file("plain.xml");
    options.output = work.file("plain.dat");
    convert_listing(view, options);
    plain = read_bytes(work.file("plain.dat"));
    write_bytes(earlier(), "the earlier data file");
  }
  std::string earlier() const { return work.file("earlier.dat"); }

  // Converts the bytes, given as a file, into a data file of its own.
  std::string convert_file(const std::string& bytes, const std::string& member = "") {
    const std::string path = work.file("listing.bin");
    write_bytes(path, bytes);
    ConversionOptions options;
    options.listing = path;
    options.output = work.file("out.dat");
    options.member = member;
    // A view of its own for each call: the fixture's view has already recorded the conversion in
    // SetUp, and mixed values would break the checks of the progress.
    RecordingView v;
    convert_listing(v, options);
    last_values = v.values;
    last_max = v.progress_max;
    return read_bytes(options.output);
  }

#ifndef _WIN32
  // The same through a pipe, as standard input is read.
  std::string convert_pipe(const std::string& bytes, const std::string& member = "") {
    // A test may call this several times with the same path, and mkfifo fails on a path that
    // exists, so the previous pipe is removed first.
    const std::string fifo = work.file("pipe");
    ::unlink(fifo.c_str());
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A refusal closes the pipe before all is written: the writer then
    // fails to write, rather than the process ending.
    ::signal(SIGPIPE, SIG_IGN);
    // Opening a pipe for writing waits until a reader opens it, so on one thread the write would
    // block for good before the conversion could start.
    std::thread writer([&] { write_bytes(fifo, bytes); });
    ConversionOptions options;
    options.listing = fifo;
    options.output = work.file("out.dat");
    options.member = member;
    RecordingView v;
    try {
      convert_listing(v, options);
    } catch (...) {
      // The writer may still wait to open it: a reader that reads nothing
      // lets it go on (and fail).
      const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      // A std::thread destroyed while it can still be joined ends the process, so it is joined on
      // this path too, before the error goes on to the caller.
      writer.join();
      throw;
    }
    writer.join();
    return read_bytes(options.output);
  }
#endif

  // The message of the refusal of bytes, given as a file, written over the
  // earlier data file, which must stay as it was.
  std::string refusal(const std::string& bytes, const std::string& member = "") {
    const std::string path = work.file("refused.bin");
    write_bytes(path, bytes);
    ConversionOptions options;
    options.listing = path;
    options.output = earlier();
    options.member = member;
    RecordingView v;
    // Stays empty if the conversion throws nothing, and then the caller's search for a part of the
    // message fails.
    std::string message;
    try {
      convert_listing(v, options);
    } catch (const Error& e) {
      message = e.what();
    }
    EXPECT_TRUE(read_bytes(earlier()) == "the earlier data file") << "refused: " << message;
    EXPECT_THAT(testing::list_dir(work.path()),
                ::testing::Not(::testing::Contains(HasSubstr(".tmp"))));
    return message;
  }

  ScratchDir work;
  RecordingView view;
  std::string plain;
  // The progress values and the range of the latest convert_file call, kept for the test to look
  // at after it returns.
  std::vector<std::int64_t> last_values;
  std::int64_t last_max = -1;
};

struct Form {
  const char* name;
  std::string bytes;
  bool from_pipe;  // can be read from a pipe
};

// Each form holds the whole listing, so one expected data file serves them all. The 7z forms are
// marked as unfit for a pipe: a 7z keeps its index at the end, which takes a file that can be read
// out of order. The member docs/MAME.XML shows that the ending counts in capitals too.
std::vector<Form> every_form() {
  return {
      {"gzip", compressed("gzip", listing()), true},
      {"xz", compressed("xz", listing()), true},
      {"bzip2", compressed("bzip2", listing()), true},
      {"zip", archive_of("zip", "", {{"mame0251.xml", listing()}}), true},
      {"zip, stored", archive_of("zip", "", {{"mame.xml", listing()}}, "zip:compression=store"),
       true},
      {"7z", archive_of("7zip", "", {{"mame.xml", listing()}}), false},
      {"zip, the one .XML among others",
       archive_of("zip", "",
                  {{"docs", "", Member::folder},
                   {"readme.txt", "hello"},
                   {"docs/MAME.XML", listing()},
                   {"notes.txt", "more"}}),
       true},
      {"7z, the one .xml among others",
       archive_of("7zip", "", {{"readme.txt", "hello"}, {"a/mame.xml", listing()}}), false},
  };
}

TEST_F(CompressedListings, EveryFormWritesThePlainListingsBytes) {
  for (const Form& form : every_form()) {
    SCOPED_TRACE(form.name);
    // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both data files in full.
    EXPECT_TRUE(convert_file(form.bytes) == plain);
    // The progress counts the file's compressed bytes, up to its size.
    EXPECT_EQ(last_max, static_cast<std::int64_t>(form.bytes.size()));
    // Fatal, unlike the checks around it, since back() on an empty vector is undefined.
    ASSERT_FALSE(last_values.empty());
    EXPECT_EQ(last_values.back(), last_max);
    // Equal neighbours pass, as several steps may end within the same compressed bytes: 100, 100,
    // 250 is in order, 100, 90 is not.
    EXPECT_TRUE(std::is_sorted(last_values.begin(), last_values.end()));
#ifndef _WIN32
    if (form.from_pipe) {
      EXPECT_TRUE(convert_pipe(form.bytes) == plain);
    } else {
      try {
        convert_pipe(form.bytes);
        ADD_FAILURE() << "read from a pipe";
      } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("can be read only from a file"));
      }
    }
#endif
  }
}

// old.xml is a complete listing without any ROM, so taking the wrong member would give a data file
// that differs from plain rather than an error.
TEST_F(CompressedListings, MemberChosenByName) {
  const std::string two = archive_of(
      "zip", "", {{"old.xml", "<mame>\n</mame>\n"}, {"new.xml", listing()}, {"x.txt", "x"}});
  EXPECT_TRUE(convert_file(two, "new.xml") == plain);
#ifndef _WIN32
  EXPECT_TRUE(convert_pipe(two, "new.xml") == plain);
#endif
  EXPECT_THAT(refusal(two, "other.xml"), HasSubstr("has no member other.xml (it holds old.xml, "
                                                   "new.xml, x.txt)"));
  // A member name asks for an archive. Given with a single stream or a plain listing it is
  // refused, not ignored.
  EXPECT_THAT(refusal(compressed("gzip", listing()), "new.xml"),
              HasSubstr("is a gzip stream, not a zip or 7z archive: it has no member new.xml"));
  EXPECT_THAT(refusal(listing(), "new.xml"),
              HasSubstr("is not a zip or 7z archive: it has no member new.xml"));
}

// Member names beyond ASCII, as a zip holds them in UTF-8, are read whatever
// the locale the program runs under (the C locale here): the right member is
// chosen by such a name, and two listings are never taken for one.
TEST_F(CompressedListings, MemberNamesBeyondAsciiAreRead) {
  const std::string name = "\xd0\x96\xd0\xbe\xd1\x80\xd0\xb0 \xe6\x97\xa5.xml";  // Жора 日.xml
  // The library converts the name from the locale of the writing thread into the charset named in
  // the options, so writing needs a UTF-8 locale. uselocale changes it for this thread alone.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  ASSERT_TRUE(utf8);
  const locale_t previous = uselocale(utf8);
  const std::string two = archive_of(
      "zip", "", {{"old.xml", "<mame>\n</mame>\n"}, {name, listing()}}, "zip:hdrcharset=UTF-8");
  // Restored before anything is read, so that reading runs without the UTF-8 locale, and before
  // freelocale, since a locale still in use must not be freed.
  uselocale(previous);
  freelocale(utf8);
  EXPECT_THAT(refusal(two), HasSubstr("holds several .xml members (old.xml, " + name + ")"));
  EXPECT_TRUE(convert_file(two, name) == plain);
}

TEST_F(CompressedListings, DamagedOrCutShortIsRefusedWithTheLibrarysReason) {
  for (const Form& form : every_form()) {
    SCOPED_TRACE(form.name);
    const std::string& bytes = form.bytes;
    // The exclusive or with 0x55 changes each of the 64 bytes whatever it held: 0x00 becomes 0x55
    // and 0xff becomes 0xaa.
    std::string corrupt = bytes;
    // Past the headers, inside the compressed data.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) corrupt[i] ^= 0x55;
    // The last case is the subtle one. A gzip stream ends in an 8 byte trailer and a zip in its
    // directory, so with 3 bytes lost the listing's text may come out whole up to </mame>, and the
    // file must be refused all the same.
    const std::pair<const char*, std::string> damages[] = {
        {"cut in half", bytes.substr(0, bytes.size() / 2)},
        {"corrupt", corrupt},
        {"its last bytes lost", bytes.substr(0, bytes.size() - 3)},
    };
    for (const auto& [damage, damaged] : damages) {
      SCOPED_TRACE(damage);
      const std::string message = refusal(damaged);
      EXPECT_THAT(message, HasSubstr("refused.bin"));
      // Two refusals are accepted: the library reports the damage, or the text it yields is found
      // to be an incomplete listing.
      EXPECT_THAT(message, ::testing::AnyOf(HasSubstr("is damaged or cut short ("),
                                            HasSubstr("is incomplete (")));
    }
  }
}

TEST_F(CompressedListings, ArchivesWithoutOneListingAreRefusedNamingTheirMembers) {
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {archive_of("zip", "", {{"a.xml", listing()}, {"B.XML", listing()}, {"c.txt", "c"}}),
       "holds several .xml members (a.xml, B.XML): choose one with --member NAME"},
      {archive_of("zip", "", {{"a.txt", "a"}, {"b.dat", "b"}}),
       "holds no .xml member (it holds a.txt, b.dat): name the listing's member with --member"},
      {archive_of("7zip", "", {{"a.xml", listing()}, {"b.xml", "b"}}), "several .xml members"},
      {archive_of("zip", "", {}), "is empty: it holds no listing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_THAT(refusal(c.bytes), HasSubstr(c.message));
  }
#ifndef _WIN32
  // From a pipe, the second member is seen once the first has been read.
  try {
    convert_pipe(cases[0].bytes);
    ADD_FAILURE() << "two members read from a pipe";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("holds several .xml members (a.xml, B.XML)"));
  }
#endif
}

TEST_F(CompressedListings, HostileArchivesAreRefused) {
  std::vector<Member> many;
  // These 10001 members alone pass the limit of 10000, so the one good listing added after them
  // does not save the archive.
  for (int i = 0; i < 10001; ++i) many.push_back({"m" + std::to_string(i) + ".txt", "x"});
  many.push_back({"mame.xml", listing()});
  // One bad name refuses the whole archive, even if the listing beside it is fine. A name is
  // followed step by step: a/../../x.txt goes down one folder, up one, then up once more, and so
  // ends above its start. Absolute paths and drive letters are refused on every system.
  const struct {
    std::vector<Member> members;
    const char* message;
  } cases[] = {
      {{{"../mame.xml", listing()}}, "holds the member ../mame.xml, whose name leads out"},
      {{{"mame.xml", listing()}, {"a/../../x.txt", "x"}}, "a/../../x.txt, whose name leads out"},
      {{{"/etc/mame.xml", listing()}}, "/etc/mame.xml, whose name leads out"},
      {{{"C:\\mame.xml", listing()}}, "whose name leads out"},
      {{{"mame.xml", "", Member::symlink, "/etc/passwd"}},
       "holds the link mame.xml -> /etc/passwd"},
      {many, "holds more than 10000 members"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_THAT(refusal(archive_of("zip", "", c.members)), HasSubstr(c.message));
  }
  // Encrypted, where this build of the library can write it.
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // Tried on a writer that writes nothing, because archive_of expects its options to be accepted
  // and would fail the test where the library lacks this encryption.
  const bool can_encrypt = archive_write_set_options(a, "zip:encryption=zipcrypt") == ARCHIVE_OK;
  archive_write_free(a);
  if (can_encrypt) {
    EXPECT_THAT(refusal(archive_of("zip", "", {{"mame.xml", listing()}}, "zip:encryption=zipcrypt",
                                   "secret")),
                HasSubstr("holds the encrypted member mame.xml"));
  }
}

// A decompression bomb ends at the limits, whatever it holds; the limits
// are lowered here so that the bombs stay small.
TEST_F(CompressedListings, BombsEndAtTheLimits) {
  // Two texts of about 8 MiB: one endless line of zeros, and many short lines that look like ROM
  // lines, so neither the line length nor the content can be what stops the reading.
  const std::string zeros(8 << 20, '\0');
  const std::string lines = [] {
    std::string text;
    while (text.size() < (8u << 20)) text += "\t\t<rom name=\"a\" size=\"1\" crc=\"00000000\"/>\n";
    return text;
  }();
  for (const std::string& inside : {zeros, lines}) {
    for (const std::string& bytes : {compressed("gzip", inside), compressed("xz", inside),
                                     archive_of("zip", "", {{"bomb.xml", inside}})}) {
      const std::string path = work.file("bomb");
      write_bytes(path, bytes);
      InputFile input(path);
      const Compression kind = compression_of(bytes.substr(0, compression_magic_size));
      // Each set lets one limit act. The first stops at 20 times the compressed size. In the
      // second, 100000 times even 1 KiB would allow about 97 MiB, more than the texts hold, so the
      // ceiling of 4 MiB ends it.
      for (const InflationLimits limits :
           {InflationLimits{.ratio = 20, .allowance = 1 << 20},
            InflationLimits{.ratio = 100000, .allowance = 1 << 20, .ceiling = 4 << 20}}) {
        CompressedListing blocks(input, kind, "", "", limits);
        // Counts blocks, not bytes; the check after the loop multiplies by the block size.
        std::uint64_t total = 0;
        try {
          while (!blocks.next().empty()) total += 1;
          ADD_FAILURE() << "the bomb was read whole";
        } catch (const Error& e) {
          EXPECT_THAT(e.what(), HasSubstr("it is refused as a decompression bomb"));
          EXPECT_THAT(e.what(),
                      HasSubstr(limits.ratio == 20 ? "more than 20 times its compressed size"
                                                   : "more than 4 MiB"));
        }
        // Takes each block handed out before the refusal as a full one, and still must stay within
        // 8 MiB.
        EXPECT_LE(total * listing_block_size, std::uint64_t{8} << 20);
      }
    }
  }
  // The real listing inflates 15 times with gzip and 45 with xz: far within.
  EXPECT_TRUE(convert_file(compressed("xz", listing())) == plain);
}

// Every stream is checked to its end: a gzip member's CRC-32 and length, what
// follows a gzip or bzip2 stream (another stream of its kind, or nothing), a
// zip's end record from a pipe as from a file. Each refusal names what is
// wrong; several streams of one kind read as one.
TEST_F(CompressedListings, EveryStreamIsCheckedToItsEnd) {
  const std::string gzip = compressed("gzip", listing());
  const std::string bzip2 = compressed("bzip2", listing());
  const std::string zip = archive_of("zip", "", {{"mame.xml", listing()}});
  const auto flipped = [](std::string bytes, std::size_t from_end) {
    bytes[bytes.size() - from_end] ^= 0x01;
    return bytes;
  };
  const std::string half = listing().substr(0, listing().size() / 2);
  const std::string rest = listing().substr(half.size());
  EXPECT_TRUE(convert_file(compressed("gzip", half) + compressed("gzip", rest)) == plain);
  EXPECT_TRUE(convert_file(compressed("bzip2", half) + compressed("bzip2", rest)) == plain);
  const std::string xz = compressed("xz", listing());
  EXPECT_TRUE(convert_file(compressed("xz", half) + std::string(4, '\0') +
                           compressed("xz", rest)) == plain);
  const struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"a gzip CRC-32 that does not match", flipped(gzip, 8),
       "its gzip check value (CRC-32) does not match its data"},
      {"a gzip length that does not match", flipped(gzip, 2),
       "its gzip length does not match its data"},
      {"a gzip stream cut in its trailer", gzip.substr(0, gzip.size() - 4),
       "its gzip stream is cut short"},
      {"text after a gzip stream", gzip + "trailing text\n",
       "bytes that are not a gzip stream follow the end of its gzip stream"},
      {"text after a bzip2 stream", bzip2 + "trailing text\n",
       "bytes that are not a bzip2 stream follow the end of its bzip2 stream"},
      {"a bzip2 stream after a gzip one", gzip + bzip2,
       "bytes that are not a gzip stream follow the end of its gzip stream"},
      {"a bzip2 stream cut short", bzip2.substr(0, bzip2.size() - 2), "bzip2"},
      {"text after an xz stream", xz + "trailing text\n",
       "bytes that are not an xz stream follow the end of its xz stream"},
      {"an xz stream cut short", xz.substr(0, xz.size() - 2), "its xz stream is cut short"},
      {"an xz check value that does not match", flipped(xz, 20),
       "its xz data or its check value is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(refusal(c.bytes), HasSubstr(c.message));
#ifndef _WIN32
    try {
      convert_pipe(c.bytes);
      ADD_FAILURE() << "taken from a pipe";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
#endif
  }
#ifndef _WIN32
  // A zip that lacks its end record: the file's reader needs it to find its
  // members; the pipe's finds its member first and then looks for it.
  try {
    convert_pipe(zip.substr(0, zip.size() - 10));
    ADD_FAILURE() << "a cut zip taken from a pipe";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("it ends before its end record"));
  }
#endif
  EXPECT_THAT(refusal(zip.substr(0, zip.size() - 10)), HasSubstr("is damaged or cut short"));
}

// An xz stream's decoder may take only so much memory: one whose dictionary
// asks more is refused before it is read, saying how much it asks.
TEST_F(CompressedListings, AnXzDictionaryPastTheBoundIsRefused) {
  const std::string path = work.file("big-dictionary.xz");
  // Level 6 declares an 8 MiB dictionary, whatever the size of its data.
  write_bytes(path, archive_of("raw", "xz", {{"data", listing()}}, "xz:compression-level=6"));
  InputFile input(path);
  CompressedListing blocks(input, Compression::xz, "", "",
                           InflationLimits{.decoder_memory = 4 << 20});
  try {
    while (!blocks.next().empty()) {
    }
    ADD_FAILURE() << "read whole";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("is an xz stream whose decoder needs 9 MiB (its dictionary), "
                                    "more than the 4 MiB mess2rc allows"));
  }
}

// A 7z archive is held to the same bound by its headers, before the library
// reads it; and its headers, which the library holds whole, to one of their
// own. (Its member's dictionary is 8 MiB; its headers take some 200 bytes.)
TEST_F(CompressedListings, A7zPastItsBoundsIsRefusedByItsHeaders) {
  std::vector<Member> members;
  for (int i = 0; i < 10; ++i) members.push_back({"part" + std::to_string(i) + ".txt", "x"});
  members.push_back({"mame.xml", listing()});
  const std::string path = work.file("a.7z");
  write_bytes(path, archive_of("7zip", "", members));
  const struct {
    const char* what;
    InflationLimits limits;
    const char* message;
  } cases[] = {
      {"its decoder", InflationLimits{.decoder_memory = 4 << 20},
       "is a 7z archive whose decoder needs 9 MiB (its dictionary), more than the 4 MiB"},
      {"its headers", InflationLimits{.header_bytes = 64},
       "bytes, more than the 64 bytes mess2rc allows (a listing's archive has a few hundred"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InputFile input(path);
    try {
      CompressedListing blocks(input, Compression::seven_zip, "", "", c.limits);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
  InputFile input(path);
  CompressedListing blocks(input, Compression::seven_zip, "", "", InflationLimits{});
  std::string read;
  for (std::span<const char> block; !(block = blocks.next()).empty();)
    read.append(block.data(), block.size());
  EXPECT_TRUE(read == listing());
}

// A file that grows or shrinks while it is read is refused at its end, as a
// plain listing is.
TEST_F(CompressedListings, AFileThatChangesWhileReadIsRefused) {
  const std::string path = work.file("growing.gz");
  write_bytes(path, compressed("gzip", listing()));
  InputFile input(path);
  CompressedListing blocks(input, Compression::gzip, "", "");
  // One block is read before the file grows, so the change falls in the middle of the reading.
  ASSERT_FALSE(blocks.next().empty());
  {
    // The braces close the stream, which puts the 4 added bytes into the file before the reading
    // goes on.
    std::ofstream more(path, std::ios::binary | std::ios::app);
    more << "more";
  }
  // The blocks run out as usual, with an empty one at the end; the change is reported by finish(),
  // which therefore has to be called after the last block.
  while (!blocks.next().empty()) {
  }
  try {
    blocks.finish();
    ADD_FAILURE() << "a file that grew was taken";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("changed while it was read"));
  }
}

TEST(CompressionOfHead, TellsFormatsByTheirFirstBytes) {
  using namespace std::string_literals;
  EXPECT_EQ(compression_of("\x1f\x8b\x08"s), Compression::gzip);
  EXPECT_EQ(compression_of("\xfd"
                           "7zXZ\0\0"s),
            Compression::xz);
  EXPECT_EQ(compression_of("BZh91AY"s), Compression::bzip2);
  EXPECT_EQ(compression_of("BZhx"s), Compression::none);
  EXPECT_EQ(compression_of("PK\x03\x04"s), Compression::zip);
  EXPECT_EQ(compression_of("7z\xbc\xaf\x27\x1c"s), Compression::seven_zip);
  EXPECT_EQ(compression_of("<?xml ve"s), Compression::none);
  EXPECT_EQ(compression_of("\x1f"s), Compression::none);
  EXPECT_EQ(compression_of(""s), Compression::none);
  // Forms read as nothing else, named rather than read as text.
  const struct {
    std::string head;
    std::string_view form;
  } unread[] = {
      {"\x28\xb5\x2f\xfd\x24"s, "a zstd stream"},
      {"\x04\x22\x4d\x18\x64"s, "an LZ4 stream"},
      {"LZIP\x01"s, "an lzip stream"},
      {"Rar!\x1a\x07\x01"s, "a RAR archive"},
      {"MZ\x90\x00"s, "a Windows program (a self-extracting archive, perhaps)"},
      {"\x7f"
       "ELF\x02"s,
       "a Linux program"},
      {"\x5d\x00\x00\x80\x00\xff"s, "an LZMA stream (.lzma)"},
      {"<?xml ve"s, ""},
      {"]\n<mame>"s, ""},
      {"\x1f\x8b\x08"s, ""},
      {""s, ""},
  };
  for (const auto& c : unread) EXPECT_EQ(unread_form_of(c.head), c.form) << c.form;
}

}  // namespace
}  // namespace mess2rc
