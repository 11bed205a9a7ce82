// A stand-in for the emulator in the capture tests: run with "-listxml", it
// prints a listing to standard output, and can be told to misbehave the ways
// a real emulator does. The batch file passes "-listxml" alone, so every
// option can also come from the environment: --chunk-delay-ms 5 is
// MESS2RC_STANDIN_CHUNK_DELAY_MS=5, a flag such as --fail-half is
// MESS2RC_STANDIN_FAIL_HALF=1.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr const char* usage =
    "usage: mess2rc-standin-emulator -listxml [options]\n"
    "  --fixture PATH        print this file instead of the built-in listing\n"
    "  --chunk-size BYTES    write the listing in chunks of this size (default 4096)\n"
    "  --chunk-delay-ms MS   pause this long before each chunk (default 0)\n"
    "  --fail-half           stop half-way through the listing, with exit status 3\n"
    "                        unless --exit-status says otherwise\n"
    "  --print-nothing       print nothing\n"
    "  --exit-status N       the exit status (default 0)\n"
    "  --sleep-forever       print nothing and do not end (for ten minutes)\n"
    "  --heartbeat PATH      while sleeping, append its process id, then a byte\n"
    "                        to PATH every 20 ms, and end once that cannot be\n"
    "                        done\n"
    "  --start-delay-ms MS   wait this long before the first byte\n"
    "  --start-after PATH    wait until PATH exists before the first byte (for ten\n"
    "                        minutes at most)\n"
    "  --error-output TEXT   write TEXT to standard error first\n"
    "  --crash               after the first half of the listing, crash (SIGSEGV,\n"
    "                        or the access violation exception on Windows)\n"
    "  --ignore-term         ignore SIGTERM (POSIX)\n"
    "  --detach              (POSIX) end at once with status 0 and write the\n"
    "                        listing from a child left behind, as a command\n"
    "                        processor that does not wait for the emulator would\n"
    "Each option can also be set as MESS2RC_STANDIN_<NAME> in the environment.\n";

// Used when no fixture is given. It holds a clone, a merge value, an escaped ampersand and a ROM
// that has a status but no crc, so a reader meets these cases without a file.
constexpr const char* builtin_listing =
    "<?xml version=\"1.0\"?>\n"
    "<mame build=\"stand-in\">\n"
    "\t<machine name=\"abc\" sourcefile=\"abc.c\">\n"
    "\t\t<description>Abc Console</description>\n"
    "\t\t<rom name=\"abc.bin\" size=\"1024\" crc=\"0f1e2d3c\" sha1=\"00\"/>\n"
    "\t\t<rom name=\"abc2.bin\" merge=\"xyz.bin\" size=\"2048\" crc=\"11223344\"/>\n"
    "\t</machine>\n"
    "\t<machine name=\"def\" cloneof=\"abc\">\n"
    "\t\t<description>Def &amp; Co</description>\n"
    "\t\t<rom name=\"def.bin\" size=\"512\" status=\"nodump\"/>\n"
    "\t</machine>\n"
    "</mame>\n";

// The names stand without their dashes because the same string is the key in the options map and
// the source of the environment name. A name added here is accepted from both places at once.
const char* const value_options[] = {"fixture",      "chunk-size", "chunk-delay-ms",
                                     "exit-status",  "heartbeat",  "start-delay-ms",
                                     "error-output", "start-after"};
// For these only presence counts: main asks whether the key exists and ignores its value, so
// setting the variable to 0 still turns the flag on.
const char* const flag_options[] = {"fail-half", "print-nothing", "sleep-forever",
                                    "crash",     "ignore-term",   "detach"};

// Turns dashes into underscores and letters into capitals: "chunk-size" gives
// MESS2RC_STANDIN_CHUNK_SIZE. The cast to unsigned char is needed because toupper is undefined for
// negative char values.
std::string environment_name(const std::string& option) {
  std::string name = "MESS2RC_STANDIN_";
  for (const char c : option)
    name += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool is_one_of(const std::string& name, const char* const* first, const char* const* last) {
  for (; first != last; ++first)
    if (name == *first) return true;
  return false;
}

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "mess2rc-standin-emulator: %s\n%s", message.c_str(), usage);
  std::exit(2);
}

// The fallback stands in only for an absent option; a value that is present must be a whole number
// of 0 or more. "5" gives 5, while "5ms" stops at the "m" and ends the program with status 2.
long number(const std::map<std::string, std::string>& options, const std::string& name,
            long fallback) {
  const auto it = options.find(name);
  if (it == options.end()) return fallback;
  char* end = nullptr;
  const long value = std::strtol(it->second.c_str(), &end, 10);
  // The empty value needs its own test: strtol leaves end at the terminator there, so the second
  // test alone would let it pass as 0.
  if (it->second.empty() || *end != '\0' || value < 0) usage_error("--" + name + " needs a number");
  return value;
}

// Flushing after each call is what makes a chunk a chunk to the reader; otherwise stdio could join
// several and the pauses between them would not show. It also puts the first half out before a
// crash.
void write_all(const char* data, std::size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, stdout) != size) std::exit(4);
  std::fflush(stdout);
}

// "Forever" ends after ten minutes, or as soon as the heartbeat's folder is
// gone, so that a capture that fails to stop the stand-in leaves no process
// behind it once the test is over.
void sleep_forever(const std::string& heartbeat) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  // The first line names this process, for a test to wait on its end: the
  // file appears with it, whole.
  if (!heartbeat.empty()) {
    // The id goes to a neighbouring name first and is renamed into place, so a test that polls for
    // the heartbeat file cannot open it while it is still empty.
    const std::string first = heartbeat + ".new";
    std::FILE* f = std::fopen(first.c_str(), "wb");
    if (!f) std::exit(5);
#ifdef _WIN32
    std::fprintf(f, "%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
#else
    std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
#endif
    // fclose is checked because buffered bytes may reach the disk only then. On Windows the rename
    // fails if the heartbeat file already exists, which ends the program with status 5.
    if (std::fclose(f) != 0 || std::rename(first.c_str(), heartbeat.c_str()) != 0) std::exit(5);
  }
  while (std::chrono::steady_clock::now() < end) {
    if (!heartbeat.empty()) {
      // The file is opened anew for each beat: a handle kept open would go on working on POSIX
      // after the folder was deleted, and the loop would not notice. Append mode keeps the id line
      // at the top.
      std::FILE* f = std::fopen(heartbeat.c_str(), "ab");
      if (!f) std::exit(5);
      std::fputc('.', f);
      std::fclose(f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::exit(6);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  const auto from_environment = [&options](const char* name) {
    if (const char* value = std::getenv(environment_name(name).c_str())) options[name] = value;
  };
  // The environment is read before the arguments, so an option given on the command line
  // overwrites the same one from the environment.
  for (const char* name : value_options) from_environment(name);
  for (const char* name : flag_options) from_environment(name);
  bool listxml = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Stays empty for anything without two leading dashes and for "--" alone. An empty name
    // matches neither table, so such an argument ends as unknown unless it is -listxml.
    const std::string name =
        arg.size() > 2 && arg.compare(0, 2, "--") == 0 ? arg.substr(2) : std::string();
    if (arg == "-listxml") {
      listxml = true;
    } else if (arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (is_one_of(name, std::begin(value_options), std::end(value_options))) {
      if (i + 1 >= argc) usage_error(arg + " needs a value");
      // The next argument is taken as it stands, even if it starts with dashes, and the loop skips
      // it.
      options[name] = argv[++i];
    } else if (is_one_of(name, std::begin(flag_options), std::end(flag_options))) {
      options[name] = std::string(1, '1');
    } else {
      usage_error("unknown argument " + arg);
    }
  }
  if (!listxml) usage_error("only -listxml is supported");

#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // the fixture's bytes, unchanged
#else
  // Set before the fork, so that a detached child inherits the ignored signal too.
  if (options.count("ignore-term")) std::signal(SIGTERM, SIG_IGN);
  if (options.count("detach")) {
    // The child keeps the inherited standard output, so a reader of that pipe sees its end only
    // when the child is done, not when the parent exits. Nothing has been printed yet, so no
    // buffered text is doubled.
    const pid_t child = fork();
    if (child < 0) return 7;
    if (child > 0) return 0;
  }
#endif
  if (options.count("error-output")) {
    std::fputs(options["error-output"].c_str(), stderr);
    std::fflush(stderr);
  }
  // Comes after the error text, so that a test can see standard error while standard output is
  // still silent.
  std::this_thread::sleep_for(std::chrono::milliseconds(number(options, "start-delay-ms", 0)));
  if (options.count("start-after")) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!std::ifstream(options["start-after"])) {
      if (std::chrono::steady_clock::now() > give_up) return 6;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const std::string heartbeat = options.count("heartbeat") ? options["heartbeat"] : "";
  // This call does not return: it ends the process with status 5 or 6, so the exit-status and
  // print-nothing options have no effect with it.
  if (options.count("sleep-forever")) sleep_forever(heartbeat);
  // Read before any output, so a malformed value is refused without a byte of the listing written.
  const int exit_status = static_cast<int>(number(options, "exit-status", 0));
  if (options.count("print-nothing")) return exit_status;

  std::string listing = builtin_listing;
  if (options.count("fixture")) {
    std::ifstream in(options["fixture"], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "mess2rc-standin-emulator: cannot read %s\n",
                   options["fixture"].c_str());
      return 2;
    }
    listing.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const bool crash = options.count("crash") > 0;
  const bool fail_half = crash || options.count("fail-half") > 0;
  // Integer division rounds down: a listing of 101 bytes stops after 50, wherever in a tag that
  // falls.
  const std::size_t end = fail_half ? listing.size() / 2 : listing.size();
  const auto chunk = static_cast<std::size_t>(number(options, "chunk-size", 4096));
  const auto delay = std::chrono::milliseconds(number(options, "chunk-delay-ms", 0));
  // With a chunk of 0 the position below would never advance and the loop would not end.
  if (chunk == 0) usage_error("--chunk-size must be above 0");
  // The last chunk is shortened to what is left: 10 bytes in chunks of 4 go out as 4, 4 and 2,
  // with the delay before each one, the first included.
  for (std::size_t at = 0; at < end; at += chunk) {
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    write_all(listing.data() + at, std::min(chunk, end - at));
  }
  if (crash) {
#ifdef _WIN32
    // Keeps Windows from showing an error box, which would hold the process open until somebody
    // closed it.
    SetErrorMode(SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS);
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#else
    // An ignored signal can be inherited from the parent process; the default action is restored
    // so that the process dies by the signal.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
#endif
  }
  // The option is read again because its default differs here: --fail-half alone gives 3, but with
  // --exit-status 0 it gives 0.
  return fail_half ? static_cast<int>(number(options, "exit-status", 3)) : exit_status;
}
