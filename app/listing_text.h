// How the list shows a text taken from the listing: the emulators write their
// listings in UTF-8, but a listing edited by hand or written by an old tool
// may hold bytes of the system's ANSI code page. The data file keeps the
// bytes as they are; only what the user reads is decoded.
#pragma once

#include <string>
#include <string_view>

namespace mess2rc {

// Valid UTF-8 sequences become their characters; every byte that does not
// belong to one is read in the ANSI code page (with its trail byte, for a
// lead byte of a double-byte code page). A NUL byte, which would end the
// text for the control, shows as U+2400.
std::wstring listing_text_for_display(std::string_view bytes);

}  // namespace mess2rc
