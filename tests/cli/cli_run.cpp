#include "cli/cli_run.h"

#include <cstdlib>

#ifdef _WIN32
#include "base/text.h"
#else
#include <sys/wait.h>
#endif

namespace mess2rc {

std::string quoted(const std::string& arg) { return "\"" + arg + "\""; }

std::string software_list_of(const std::string& name, const std::string& area) {
  return "<softwarelist name=\"" + name + "\">\n<software name=\"s\">\n" +
         "<description>S</description>\n<part name=\"p\" interface=\"i\">\n" + area +
         "</part>\n</software>\n</softwarelist>\n";
}

Outcome run_cli(const testing::ScratchDir& dir, const std::vector<std::string>& args,
                const std::string& stdin_path) {
  std::string command = quoted(MESS2RC_CLI_PATH);
  for (const std::string& arg : args) command += " " + quoted(arg);
  if (!stdin_path.empty()) command += " < " + quoted(stdin_path);
  command += " > " + quoted(dir.file("stdout")) + " 2> " + quoted(dir.file("stderr"));
#ifdef _WIN32
  // cmd.exe keeps the inner quotes only when the whole line is quoted again;
  // the wide call carries arguments beyond the ANSI code page.
  const int status = _wsystem(to_wide("\"" + command + "\"").c_str());
#else
  const int raw = std::system(command.c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  return {status, testing::read_bytes(dir.file("stdout")), testing::read_bytes(dir.file("stderr"))};
}

}  // namespace mess2rc
