// The command line's text at the Windows boundary: arguments arrive as UTF-16
// and become UTF-8, and text for a console goes out as UTF-16, so that a path
// beyond the ANSI code page reads right both ways. Elsewhere (and into a file
// or a pipe) the UTF-8 bytes pass unchanged.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace mess2rc {

// The program's arguments in UTF-8, argv[0] included. On Windows they are
// taken from the wide command line; argc and argv are used elsewhere.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Writes text to stream (stdout or stderr): through the console's wide API
// when the stream is a Windows console, as bytes otherwise.
void write_text(std::FILE* stream, std::string_view text);

// Whether stream is a terminal (a console on Windows).
bool is_terminal(std::FILE* stream);

// The terminal's width in columns, asked anew on each call so that a resized
// window is followed; 0 when stream is no terminal or the size is unknown.
int terminal_columns(std::FILE* stream);

// The first thing main does. POSIX: opens /dev/null on whichever of the
// descriptors 0 to 2 is closed, so that no file the run opens can take one
// and receive its messages; and has a reader that went away (SIGPIPE) or a
// file-size limit (SIGXFSZ) fail the write that met it, so that the run
// reports it and cleans up instead of dying on the spot.
void prepare_process();

}  // namespace mess2rc
