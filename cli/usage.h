// The command line as a person reads it: the help, laid out for a terminal of
// at most 80 columns, and usage mistakes told in words that say what to type
// instead. CLI11 parses; these shape what is shown.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace mess2rc {

struct KnownOption {
  std::string name;  // "--listing", "-q"
  bool takes_value;
  std::string placeholder;  // what its value is ("FILE")
  bool repeatable = false;  // each use adds a value (--systems)
};

// Every name of every option of app, for argument_mistake.
std::vector<KnownOption> known_options(const CLI::App& app);

// The first mistake in how arguments (argv, the program's name first) name
// options, as a sentence without the program's name: an unknown option (with
// the nearest known one, "-listing" named as "--listing"), an option without
// its value, an option given twice, an argument that is no option's value.
// Empty when there is none.
std::string argument_mistake(const std::vector<std::string>& arguments,
                             const std::vector<KnownOption>& known);

// CLI11's own words for a mistake it found, made a sentence of ours.
std::string parse_error_text(const CLI::ParseError& error);

// The width the help is laid out for: the terminal's (or COLUMNS') when it
// is narrower than 80 columns, 80 otherwise; at least 40.
int help_columns();

// Text broken into lines of at most `width` columns at spaces, every line
// after the first indented by `indent` spaces (the first is the caller's).
std::string wrap(std::string_view text, int width, int indent, int first_line_start = 0);

// The help: usage, what the program does, the rule of one source and one
// destination, the options in the groups they were given (group() names
// them), the footer; every line fits `columns` - 1 columns.
class HelpFormatter : public CLI::FormatterBase {
 public:
  explicit HelpFormatter(std::string preamble) : preamble_(std::move(preamble)) {}
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override;

 private:
  std::string preamble_;  // what comes between the usage line and the options
};

}  // namespace mess2rc
