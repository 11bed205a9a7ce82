#include "cli/usage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "cli/console.h"

namespace mess2rc {
namespace {

constexpr int max_help_columns = 80;
constexpr int min_help_columns = 40;

// The distance between two option names, in letters added, removed or
// changed; the nearest known name is offered for a mistyped one.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string unknown_option(const std::string& name, const std::vector<KnownOption>& known) {
  std::string message = "unknown option " + name;
  // "-listing", as the emulator spells its own options, is "--listing" here.
  const std::string as_long = name.starts_with("--") ? name
                              : name.size() > 2      ? "-" + name
                                                     : std::string();
  // Only long names are worth a guess: "-x" is no typo of "-h".
  if (as_long.empty()) return message;
  const KnownOption* nearest = nullptr;
  std::size_t best = 0;
  for (const KnownOption& option : known) {
    if (!option.name.starts_with("--")) continue;
    const std::size_t distance = edit_distance(as_long, option.name);
    if (!nearest || distance < best) nearest = &option, best = distance;
  }
  if (nearest && best <= std::max<std::size_t>(2, as_long.size() / 3))
    message += " (did you mean " + nearest->name + "?)";
  return message;
}

std::string option_label(const CLI::Option& option) {
  std::string label;
  for (const std::string& name : option.get_snames()) label += (label.empty() ? "-" : ", -") + name;
  for (const std::string& name : option.get_lnames())
    label += (label.empty() ? "--" : ", --") + name;
  if (option.get_items_expected_max() != 0) label += " " + option.get_type_name();
  return label;
}

// The columns a UTF-8 text takes (the help is ASCII but for paths a user
// might see quoted).
int columns_of(std::string_view text) {
  int n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// A line of the footer wrapped with its own hanging indent: its leading
// blanks, and for a table row ("  130  interrupted") the start of its text.
std::string wrap_footer_line(const std::string& line, int width) {
  std::size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos) return line;
  std::size_t text = indent;
  if (line[indent] >= '0' && line[indent] <= '9') {
    text = line.find(' ', indent);
    if (text != std::string::npos) text = line.find_first_not_of(' ', text);
    if (text == std::string::npos) text = indent;
  } else if (line.compare(indent, 2, "$ ") == 0) {
    text = indent + 4;  // a command goes on under itself, past the prompt
  }
  if (text == indent || line.compare(indent, 2, "$ ") == 0) {
    return line.substr(0, indent) + wrap(std::string_view(line).substr(indent), width,
                                         static_cast<int>(text), static_cast<int>(indent));
  }
  return line.substr(0, text) + wrap(std::string_view(line).substr(text), width,
                                     static_cast<int>(text), static_cast<int>(text));
}

}  // namespace

std::vector<KnownOption> known_options(const CLI::App& app) {
  std::vector<KnownOption> known;
  for (const CLI::Option* option : app.get_options()) {
    const bool takes_value = option->get_items_expected_max() != 0;
    const std::string placeholder = takes_value ? option->get_type_name() : std::string();
    const bool repeatable = option->get_expected_max() > 1;
    for (const std::string& name : option->get_lnames())
      known.push_back({"--" + name, takes_value, placeholder, repeatable});
    for (const std::string& name : option->get_snames())
      known.push_back({"-" + name, takes_value, placeholder, repeatable});
  }
  return known;
}

std::string argument_mistake(const std::vector<std::string>& arguments,
                             const std::vector<KnownOption>& known) {
  std::map<std::string, std::string> given;  // option with a value: the first value
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      if (i + 1 < arguments.size())
        return "unexpected argument " + arguments[i + 1] + ": values follow their option";
      break;
    }
    // "-" alone is standard input or output, a value.
    if (argument.size() < 2 || argument[0] != '-')
      return "unexpected argument " + argument + ": values follow their option, as in " +
             "--listing FILE";
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const auto match = std::find_if(known.begin(), known.end(),
                                    [&](const KnownOption& option) { return option.name == name; });
    if (match == known.end()) return unknown_option(name, known);
    if (!match->takes_value) {
      if (equals != std::string::npos) return name + " takes no value";
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];  // it may start with "-"
    } else {
      return name + " needs a value, as in " + name + " " + match->placeholder;
    }
    if (match->repeatable) continue;
    const auto [earlier, added] = given.emplace(name, value);
    if (!added)
      return name + " is given twice (" + earlier->second + " and " + value + "): give it once";
  }
  return {};
}

std::string parse_error_text(const CLI::ParseError& error) {
  // The mistakes argument_mistake does not catch first, in CLI11's words.
  std::string text = error.what();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

int help_columns() {
  int columns = terminal_columns(stdout);
  if (columns <= 0) {
    if (const char* variable = std::getenv("COLUMNS")) columns = std::atoi(variable);
  }
  if (columns <= 0 || columns > max_help_columns) columns = max_help_columns;
  return std::max(columns, min_help_columns);
}

std::string wrap(std::string_view text, int width, int indent, int first_line_start) {
  std::string out;
  int column = first_line_start;
  bool line_empty = true;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::string_view word =
        text.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
    at = space == std::string_view::npos ? text.size() : space + 1;
    if (word.empty()) continue;
    const int length = columns_of(word);
    if (!line_empty && column + 1 + length > width) {
      out += "\n" + std::string(static_cast<std::size_t>(indent), ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += length;
    line_empty = false;
  }
  return out;
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
  // Every line ends before the last column, where a terminal would wrap.
  const int width = help_columns() - 1;
  std::string out = "Usage: " + app->get_name() + " SOURCE DESTINATION [OPTIONS]\n\n";
  std::string paragraph;
  const auto flush_paragraph = [&] {
    if (!paragraph.empty()) out += wrap(paragraph, width, 0) + "\n";
    paragraph.clear();
  };
  const std::string preamble = preamble_.substr(0, preamble_.find_last_not_of('\n') + 1);
  for (std::size_t start = 0; start <= preamble.size();) {
    const std::size_t end = std::min(preamble.find('\n', start), preamble.size());
    const std::string line = preamble.substr(start, end - start);
    if (line.empty()) {
      flush_paragraph();
      out += "\n";
    } else {
      paragraph += (paragraph.empty() ? "" : " ") + line;
    }
    start = end + 1;
  }
  flush_paragraph();

  // Help and version, which CLI11 makes first, come last.
  std::vector<const CLI::Option*> options = app->get_options();
  std::stable_partition(options.begin(), options.end(), [](const CLI::Option* option) {
    return option->get_name() != "--help" && option->get_name() != "--version";
  });
  std::vector<std::string> groups;
  std::size_t label_columns = 0;
  for (const CLI::Option* option : options) {
    if (std::find(groups.begin(), groups.end(), option->get_group()) == groups.end())
      groups.push_back(option->get_group());
    label_columns = std::max(label_columns, option_label(*option).size());
  }
  // The descriptions in a column of their own when it leaves them room
  // enough; under their option otherwise.
  int column = static_cast<int>(label_columns) + 4;
  const bool beside = width - column >= 30;
  if (!beside) column = 8;
  // Under one "Options:" heading, which help2man makes the manual's OPTIONS
  // section, each group its own subheading.
  out += "\nOptions:\n";
  for (const std::string& group : groups) {
    out += (&group == &groups.front() ? "" : "\n") + group + ":\n";
    for (const CLI::Option* option : options) {
      if (option->get_group() != group) continue;
      const std::string label = "  " + option_label(*option);
      out += label;
      if (beside) {
        out += std::string(static_cast<std::size_t>(column) - label.size(), ' ');
      } else {
        out += "\n" + std::string(static_cast<std::size_t>(column), ' ');
      }
      out += wrap(option->get_description(), width, column, column) + "\n";
    }
  }

  const std::string footer = app->get_footer();
  if (!footer.empty()) {
    out += "\n";
    for (std::size_t start = 0; start < footer.size();) {
      const std::size_t end = std::min(footer.find('\n', start), footer.size());
      out += wrap_footer_line(footer.substr(start, end - start), width) + "\n";
      start = end + 1;
    }
  }
  return out;
}

}  // namespace mess2rc
