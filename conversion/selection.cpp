/*
 * Decides what a selection leaves out of the data file. add_skipped_kinds turns the user's text
 * into flags in a Selection, and rule_leaving_out then holds one system against those flags and
 * the name patterns, which matches_pattern compares. ROM images are judged apart, by never_dumped,
 * which does not look at the selection.
 */
#include "conversion/selection.h"

#include <algorithm>

#include "base/error.h"

namespace mess2rc {

namespace {

struct KindName {
  SelectionRule rule;
  std::string_view name;
};
// "systems" is missing because that rule is set by patterns, not by a kind's name. The message in
// add_skipped_kinds lists these names by hand, so a new kind must be added there too.
constexpr KindName kKinds[] = {
    {SelectionRule::devices, "devices"},       {SelectionRule::bios, "bios"},
    {SelectionRule::mechanical, "mechanical"}, {SelectionRule::clones, "clones"},
    {SelectionRule::nodump, "nodump"},
};

// One character of a pattern against c, at pattern[at]; at moves past it.
// A "[" without its "]" is a plain character, as the shells take it.
bool matches_one(std::string_view pattern, std::size_t& at, char c) {
  // Needs at to be inside the pattern. at can move even when the character does not match, which
  // is why matches_pattern passes a copy.
  if (pattern[at] == '?') {
    ++at;
    return true;
  }
  if (pattern[at] == '[') {
    std::size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    // A "]" in first place is a member, not the end: "[]a]" matches "]" or "a".
    const std::size_t first = i;
    bool found = false;
    for (; i < pattern.size() && (pattern[i] != ']' || i == first); ++i) {
      // A "-" makes a range only with a member after it, so "[a-]" matches "a" or "-".
      if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
        found |= c >= pattern[i] && c <= pattern[i + 2];
        i += 2;
      } else {
        found |= c == pattern[i];
      }
    }
    // Without a closing "]", at has not moved and the "[" is compared as itself below.
    if (i < pattern.size()) {
      at = i + 1;
      return found != negated;
    }
  }
  return pattern[at++] == c;
}

}  // namespace

bool Selection::leaves_out_anything() const {
  return !systems.empty() || std::find(skip.begin(), skip.end(), true) != skip.end();
}

void add_skipped_kinds(Selection& selection, std::string_view kinds) {
  // With <=, an empty item at the end is looked at too, so "devices," and an empty text are
  // refused.
  for (std::size_t at = 0; at <= kinds.size();) {
    std::size_t end = kinds.find(',', at);
    if (end == std::string_view::npos) end = kinds.size();
    const std::string_view kind = kinds.substr(at, end - at);
    const auto known = std::find_if(std::begin(kKinds), std::end(kKinds),
                                    [&](const KindName& k) { return k.name == kind; });
    if (known == std::end(kKinds)) {
      throw Error(
          "--skip takes devices, bios, mechanical, clones or nodump, separated by commas, "
          "not \"" +
          std::string(kind) + "\"");
    }
    selection.skip[static_cast<std::size_t>(known->rule)] = true;
    at = end + 1;
  }
}

// Backtracks only to the last "*": linear enough for a system's name.
bool matches_pattern(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // star is the place after the "*", and star_text the first byte it has not swallowed.
      star = ++p;
      star_text = t;
    } else if (std::size_t at = p; p < pattern.size() && matches_one(pattern, at, text[t])) {
      p = at;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the "*" take one more byte and tries again. For "*ab" on "aab", "b" fails against the
      // second "a"; the retry from there matches.
      p = star;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so whatever is left of the pattern must have been stars.
  return p == pattern.size();
}

SelectionRule rule_leaving_out(const Selection& selection, const ListingEntry& system) {
  // The first rule that fits is returned, so a device that is also a clone counts as a device when
  // both are skipped.
  if (selection.skips(SelectionRule::devices) && system.is_device) return SelectionRule::devices;
  if (selection.skips(SelectionRule::bios) && system.is_bios) return SelectionRule::bios;
  if (selection.skips(SelectionRule::mechanical) && system.is_mechanical)
    return SelectionRule::mechanical;
  if (selection.skips(SelectionRule::clones) && !system.clone_of.empty())
    return SelectionRule::clones;
  if (!selection.systems.empty() && std::none_of(selection.systems.begin(), selection.systems.end(),
                                                 [&](const std::string& pattern) {
                                                   return matches_pattern(pattern,
                                                                          system.machine_name);
                                                 }))
    return SelectionRule::systems;
  return SelectionRule::count;
}

bool never_dumped(const ListingEntry& rom) {
  return rom.rom_status == "nodump" || rom.rom_crc.empty();
}

}  // namespace mess2rc
