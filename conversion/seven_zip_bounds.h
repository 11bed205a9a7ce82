// What a 7z archive in a file would take to read, told by its headers before
// the library reads it: the library holds the headers whole once unpacked,
// and gives each decoder the dictionary (or PPMd's model) it asks for. The
// headers are read as 7-Zip writes them, their packed form unpacked with
// LZMA as the library would.
#pragma once

#include <string>

#include "conversion/compressed_listing.h"

namespace mess2rc {

class InputFile;

// Throws Error naming "the <noun> <name>" when its headers take more than
// limits.header_bytes, or a decoder more than limits.decoder_memory, or
// when its headers do not read as 7-Zip writes them. A file too short for
// its headers passes: the library then says what is wrong with it.
void check_seven_zip_bounds(InputFile& input, const InflationLimits& limits,
                            const std::string& noun);

}  // namespace mess2rc
