// A build without libarchive: compressed listings are told, and refused.
#include "base/error.h"
#include "conversion/compressed_listing.h"

namespace mess2rc {

struct CompressedListing::Archive {};

CompressedListing::CompressedListing(InputFile& input, Compression kind, std::string, std::string,
                                     InflationLimits, std::string noun, bool)
    : input_(input), kind_(kind), member_given_(false), noun_(std::move(noun)) {
  // What unpacks it where this build runs: Windows opens a zip itself; 7-Zip
  // opens every kind.
  const std::string how = kind_ == Compression::zip
                              ? "in Explorer: right-click it, Extract All..."
                              : "7-Zip, for one, opens it: right-click it, 7-Zip, Extract Here";
  throw Error("the " + noun_ + " " + input_.name() + " is compressed with " +
              std::string(compression_name(kind_)) +
              ", which this build of mess2rc cannot read: unpack it first (" + how +
              ") and give the .xml file it holds");
}

CompressedListing::~CompressedListing() = default;
std::vector<std::string> CompressedListing::xml_members(InputFile& input, Compression kind,
                                                        InflationLimits limits) {
  CompressedListing refused(input, kind, "", "", limits, "archive");
  return {};
}
std::span<const char> CompressedListing::next() { return {}; }
void CompressedListing::finish() {}

}  // namespace mess2rc
