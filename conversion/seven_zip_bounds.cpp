/*
 * Reads just enough of a 7z archive's headers to tell how much memory decoding it would take, and
 * throws Error when that or the headers' own size is over the limits. Bounds::check finds the
 * header through the archive's first 32 bytes, unpacks it if it is packed, and walks it to the
 * main streams, whose coders are then measured one by one. The parsing helpers throw Unreadable,
 * which check turns into an Error for the user. A file too short for what its first bytes promise
 * is passed over without a word, for the library to report.
 */
#include "conversion/seven_zip_bounds.h"

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_io.h"
#include "base/printable.h"

namespace mess2rc {
namespace {

// The headers' property ids (7-Zip's 7zFormat.txt).
enum : std::uint8_t {
  k_end = 0x00,
  k_header = 0x01,
  k_archive_properties = 0x02,
  k_additional_streams_info = 0x03,
  k_main_streams_info = 0x04,
  k_files_info = 0x05,
  k_pack_info = 0x06,
  k_unpack_info = 0x07,
  k_size = 0x09,
  k_crc = 0x0A,
  k_folder = 0x0B,
  k_coders_unpack_size = 0x0C,
  k_encoded_header = 0x17,
};

// A header that does not read as 7-Zip writes one.
struct Unreadable {};

// A cursor over bytes it does not own, so the buffer must outlive it. Every read comes down to
// byte or bytes, which test the end first; the other methods need no test of their own to stay
// inside the buffer.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
  std::uint8_t byte() {
    if (at_ == end_) throw Unreadable();
    return *at_++;
  }
  const std::uint8_t* bytes(std::uint64_t n) {
    // Compares n with what is left instead of moving first, since a 64-bit n from the file could
    // carry the pointer far past the end.
    if (n > static_cast<std::uint64_t>(end_ - at_)) throw Unreadable();
    const std::uint8_t* start = at_;
    at_ += n;
    return start;
  }
  // A 7z NUMBER: the first byte's high bits say how many bytes follow.
  std::uint64_t number() {
    // The bytes 0x81 0x23 read as 0x123: the top bit is set, so 0x23 becomes the low byte; the
    // next bit is clear, so the first byte's remaining bits, 1, go above it. With 0xFF all eight
    // bits are set and eight whole bytes follow.
    const std::uint8_t first = byte();
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> i);
      if ((first & mask) == 0)
        return value | (static_cast<std::uint64_t>(first & (mask - 1)) << (8 * i));
      value |= static_cast<std::uint64_t>(byte()) << (8 * i);
    }
    return value;
  }
  // A count of things, each at least a byte long in the header.
  std::uint64_t count() {
    const std::uint64_t n = number();
    // Keeps a made-up count from driving the loops and vectors that depend on it: with 10 bytes
    // left, 11 still passes and 12 throws. The reads themselves catch the one too many.
    if (n > static_cast<std::uint64_t>(end_ - at_) + 1) throw Unreadable();
    return n;
  }
  void skip_digests(std::uint64_t n) {
    // A first byte other than 0 means that all n have a digest. Otherwise a bit for each follows,
    // highest bit first: for n = 10, the two bytes 0xA0 0x40 mark items 0, 2 and 9, so 3 digests
    // of 4 bytes are skipped.
    std::uint64_t defined = n;
    if (byte() == 0) {
      const std::uint8_t* bits = bytes((n + 7) / 8);
      defined = 0;
      for (std::uint64_t i = 0; i < n; ++i) defined += (bits[i / 8] >> (7 - i % 8)) & 1;
    }
    bytes(defined * 4);
  }

 private:
  const std::uint8_t* at_;
  const std::uint8_t* end_;
};

struct Coder {
  std::string id;  // its codec id's bytes
  std::string properties;
};

struct Folder {
  std::vector<Coder> coders;
  std::uint64_t outputs = 0;   // its coders' output streams
  std::uint64_t unpacked = 0;  // the size of its largest
};

struct Streams {
  std::uint64_t pack_position = 0;
  std::vector<std::uint64_t> pack_sizes;
  std::vector<Folder> folders;
};

const std::string lzma_id("\x03\x01\x01", 3);
const std::string lzma2_id("\x21", 1);
const std::string ppmd_id("\x03\x04\x01", 3);
const std::string aes_id("\x06\xF1\x07\x01", 4);

// An LZMA or LZMA2 coder's properties as liblzma's filter chain, which
// holds the options it allocates for as long as it lives.
class LzmaFilters {
 public:
  explicit LzmaFilters(const Coder& coder) {
    // Whatever is not LZMA is taken for LZMA2, so callers must have checked the id before.
    chain_[0].id = coder.id == lzma_id ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2;
    if (lzma_properties_decode(&chain_[0], nullptr,
                               reinterpret_cast<const std::uint8_t*>(coder.properties.data()),
                               coder.properties.size()) != LZMA_OK)
      throw Unreadable();
  }
  ~LzmaFilters() { free(chain_[0].options); }  // NOLINT: liblzma allocates it with malloc
  // A copy would free the same options a second time.
  LzmaFilters(const LzmaFilters&) = delete;
  LzmaFilters& operator=(const LzmaFilters&) = delete;
  const lzma_filter* chain() const { return chain_; }

 private:
  // The second entry stays LZMA_VLI_UNKNOWN, which is how liblzma knows where the chain ends.
  lzma_filter chain_[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
};

// What decoding with the coder takes: its dictionary (LZMA, LZMA2) or its
// model (PPMd); the others take little, whatever they are given.
std::uint64_t memory_of(const Coder& coder) {
  if (coder.id == ppmd_id) {
    // One byte, then the model's size in four, which is what is returned.
    if (coder.properties.size() != 5) throw Unreadable();
    std::uint32_t size = 0;
    std::memcpy(&size, coder.properties.data() + 1, 4);  // little-endian, as x86 and ARM hold it
    return size;
  }
  if (coder.id != lzma_id && coder.id != lzma2_id) return 0;
  // The temporary lives until the whole expression is done, so the chain is still there during the
  // call. liblzma returns UINT64_MAX for a chain it does not accept.
  const std::uint64_t memory = lzma_raw_decoder_memusage(LzmaFilters(coder).chain());
  if (memory == UINT64_MAX) throw Unreadable();
  return memory;
}

Folder read_folder(Reader& r) {
  Folder folder;
  const std::uint64_t coders = r.count();
  if (coders == 0 || coders > 64) throw Unreadable();
  std::uint64_t in_streams = 0, out_streams = 0;
  for (std::uint64_t i = 0; i < coders; ++i) {
    // The low four bits give the length of the codec id, 0x10 says that stream counts follow, and
    // 0x20 that properties do. The two highest bits are refused.
    const std::uint8_t flags = r.byte();
    if (flags & 0xC0) throw Unreadable();
    Coder coder;
    const std::uint8_t id_size = flags & 0x0F;
    coder.id.assign(reinterpret_cast<const char*>(r.bytes(id_size)), id_size);
    if (flags & 0x10) {
      in_streams += r.count();
      out_streams += r.count();
    } else {
      // A coder without counts of its own has one input and one output.
      ++in_streams;
      ++out_streams;
    }
    if (flags & 0x20) {
      const std::uint64_t size = r.count();
      coder.properties.assign(reinterpret_cast<const char*>(r.bytes(size)),
                              static_cast<std::size_t>(size));
    }
    folder.coders.push_back(std::move(coder));
  }
  // Having no output must be refused here, or the subtraction below would wrap round.
  if (out_streams == 0 || out_streams > 64 || in_streams > 64) throw Unreadable();
  // All outputs but one feed another coder's input; the one left is the folder's result. With 7
  // inputs and 4 outputs there are 3 pairs, and 4 inputs remain to be fed from packed streams.
  const std::uint64_t bind_pairs = out_streams - 1;
  for (std::uint64_t i = 0; i < bind_pairs; ++i) {
    // The pairs do not matter for the bounds and are read only to get past them.
    r.number();
    r.number();
  }
  if (in_streams < bind_pairs) throw Unreadable();
  const std::uint64_t packed = in_streams - bind_pairs;
  // A single packed stream has no index in the header; several have one each.
  if (packed > 1)
    for (std::uint64_t i = 0; i < packed; ++i) r.number();
  folder.outputs = out_streams;  // their sizes follow once all folders are read
  return folder;
}

// A StreamsInfo up to what bounds need: the packed streams and the folders
// with their sizes. What follows (the substreams) is left unread.
Streams read_streams(Reader& r) {
  Streams streams;
  // Either part may be missing: a StreamsInfo without pack info goes straight on to the folders,
  // and one without folders returns none.
  std::uint8_t id = r.byte();
  if (id == k_pack_info) {
    streams.pack_position = r.number();
    const std::uint64_t count = r.count();
    for (id = r.byte(); id != k_end; id = r.byte()) {
      if (id == k_size) {
        for (std::uint64_t i = 0; i < count; ++i) streams.pack_sizes.push_back(r.number());
      } else if (id == k_crc) {
        r.skip_digests(count);
      } else {
        throw Unreadable();
      }
    }
    id = r.byte();
  }
  if (id == k_unpack_info) {
    if (r.byte() != k_folder) throw Unreadable();
    const std::uint64_t count = r.count();
    if (r.byte() != 0) throw Unreadable();  // folders kept elsewhere: 7-Zip writes none
    for (std::uint64_t i = 0; i < count; ++i) streams.folders.push_back(read_folder(r));
    if (r.byte() != k_coders_unpack_size) throw Unreadable();
    // The sizes come folder by folder, one for each output, so outputs must have been set by
    // read_folder before this loop.
    for (Folder& folder : streams.folders)
      for (std::uint64_t i = 0; i < folder.outputs; ++i)
        folder.unpacked = std::max(folder.unpacked, r.number());
  }
  return streams;
}

// Keeps references to the input and the limits, so it must not outlive them. where_ opens each
// message with the file it is about.
class Bounds {
 public:
  Bounds(InputFile& input, const InflationLimits& limits, const std::string& noun)
      : input_(input), limits_(limits), where_("the " + noun + " " + input.name()) {}

  void check() {
    std::uint8_t start[32];
    if (input_.read_full_at(0, reinterpret_cast<char*>(start), sizeof start) != sizeof start)
      return;  // the library says what is wrong with it
    std::uint64_t offset = 0, size = 0;
    // Both numbers are little-endian, the offset at byte 12 and the size at byte 20. Going from
    // the highest byte down gives the same result on any machine: 2C 01 and six zeros make 300.
    for (int i = 7; i >= 0; --i) {
      offset = offset << 8 | start[12 + i];
      size = size << 8 | start[20 + i];
    }
    const std::uint64_t file_size = input_.size_at_open();
    // The offset counts from the end of the first 32 bytes. The min keeps the subtraction from
    // wrapping: in a file of 100 bytes an offset of 80 gives 112, cut to 100, which leaves room
    // for 0 bytes.
    if (offset > file_size || size > file_size - std::min(file_size, 32 + offset)) return;
    // Comes before the vector, whose size is taken from the file.
    check_header_size(size);
    std::vector<std::uint8_t> header(static_cast<std::size_t>(size));
    if (input_.read_full_at(32 + offset, reinterpret_cast<char*>(header.data()), header.size()) !=
        header.size())
      return;
    // Only Unreadable is reworded below; an Error about a limit or encryption goes through as it
    // is.
    try {
      Reader r(header.data(), header.size());
      const std::uint8_t id = r.byte();
      if (id == k_encoded_header) {
        const Streams packed = read_streams(r);
        // The header's own coder is held to the memory limit before unpack_header runs it.
        check_folders(packed);
        // This replaces the buffer that r reads from, so r must not be used any more. packed holds
        // copies and stays good.
        header = unpack_header(packed);
        Reader unpacked(header.data(), header.size());
        if (unpacked.byte() != k_header) throw Unreadable();
        check_header(unpacked);
      } else if (id == k_header) {
        check_header(r);
      } else {
        throw Unreadable();
      }
    } catch (const Unreadable&) {
      throw Error(where_ +
                  " is a 7z archive whose headers mess2rc cannot read: unpack it with 7-Zip and "
                  "give the .xml file it holds; the data file was not changed");
    }
  }

 private:
  void check_header_size(std::uint64_t size) const {
    if (size > limits_.header_bytes)
      throw Error(where_ + " is a 7z archive whose headers take " + size_text(size) +
                  ", more than the " + size_text(limits_.header_bytes) +
                  " mess2rc allows (a listing's archive has a few hundred bytes of them): it is "
                  "refused; the data file was not changed");
  }

  void check_folders(const Streams& streams) const {
    for (const Folder& folder : streams.folders)
      for (const Coder& coder : folder.coders)
        if (const std::uint64_t memory = memory_of(coder); memory > limits_.decoder_memory)
          throw Error(where_ + " is a 7z archive whose decoder needs " + size_text(memory) +
                      " (its dictionary), more than the " + size_text(limits_.decoder_memory) +
                      " mess2rc allows: compress the listing again with a smaller "
                      "dictionary (7-Zip's Ultra needs 257 MiB at most); the data file was not "
                      "changed");
  }

  void check_header(Reader& r) const {
    // A header that ends or comes to its file list before any main streams has no folders to
    // measure.
    for (std::uint8_t id = r.byte(); id != k_end && id != k_files_info; id = r.byte()) {
      if (id == k_archive_properties) {
        // Each property is a type, a length and that many bytes; type 0 ends the list.
        for (std::uint8_t type = r.byte(); type != 0; type = r.byte()) r.bytes(r.number());
      } else if (id == k_main_streams_info) {
        check_folders(read_streams(r));
        return;  // what follows bounds nothing
      } else {
        throw Unreadable();  // additional streams: 7-Zip writes none
      }
    }
  }

  // The packed header, unpacked as the library would: 7-Zip packs it with
  // LZMA alone.
  std::vector<std::uint8_t> unpack_header(const Streams& packed) const {
    if (packed.folders.size() != 1 || packed.pack_sizes.empty()) throw Unreadable();
    // Looked for before the number of coders is checked, so that encryption next to a compressor
    // gets its own message and not the one for unreadable headers.
    for (const Coder& c : packed.folders[0].coders)
      if (c.id == aes_id)
        throw Error(where_ +
                    " is a 7z archive whose headers are encrypted, which mess2rc does not read: "
                    "give the listing unencrypted; the data file was not changed");
    if (packed.folders[0].coders.size() != 1 || packed.pack_sizes.size() != 1) throw Unreadable();
    const Coder& coder = packed.folders[0].coders[0];
    if (coder.id != lzma_id && coder.id != lzma2_id) throw Unreadable();
    // The size after unpacking has the same limit as the size in the file, and is checked before
    // the output buffer is made.
    check_header_size(packed.folders[0].unpacked);
    const std::uint64_t file_size = input_.size_at_open();
    const std::uint64_t at = 32 + packed.pack_position;
    // Testing at against the file's size first keeps the subtraction after it from wrapping.
    if (at > file_size || packed.pack_sizes[0] > file_size - at ||
        packed.pack_sizes[0] > limits_.header_bytes)
      throw Unreadable();
    std::vector<std::uint8_t> in(static_cast<std::size_t>(packed.pack_sizes[0]));
    if (input_.read_full_at(at, reinterpret_cast<char*>(in.data()), in.size()) != in.size())
      throw Unreadable();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(packed.folders[0].unpacked));
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret started = lzma_raw_decoder(&stream, LzmaFilters(coder).chain());
    if (started == LZMA_MEM_ERROR) throw std::bad_alloc();
    if (started != LZMA_OK) throw Unreadable();
    stream.next_in = in.data();
    stream.avail_in = in.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    // The output buffer has exactly the size the archive states, so the loop stops once it is
    // full, whether or not the stream has an end marker. Input that runs out early ends it with
    // another code.
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK && stream.avail_out > 0) ret = lzma_code(&stream, LZMA_FINISH);
    // Frees the decoder before the check below can throw. avail_out belongs to the caller's side
    // of the stream and can still be read.
    lzma_end(&stream);
    if (stream.avail_out != 0 || (ret != LZMA_OK && ret != LZMA_STREAM_END)) throw Unreadable();
    return out;
  }

  InputFile& input_;
  const InflationLimits& limits_;
  std::string where_;
};

}  // namespace

void check_seven_zip_bounds(InputFile& input, const InflationLimits& limits,
                            const std::string& noun) {
  // Returns quietly when the bounds hold or the file was left to the library; a refusal comes as
  // an Error.
  Bounds(input, limits, noun).check();
}

}  // namespace mess2rc
