// Which systems and ROM images of a listing go into the data file: the kinds
// a collector leaves out (--skip) and the names kept (--systems), and what
// each rule left out, for the run's last lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/listing_reader.h"

namespace mess2rc {

// The rules, in the order a system is told against them: a system left out
// by several counts under the first.
enum class SelectionRule { devices, bios, mechanical, clones, systems, nodump, count };

struct Selection {
  std::array<bool, static_cast<std::size_t>(SelectionRule::count)> skip{};
  // Shell-style patterns (*, ?, [abc], [a-z], [!a]) on a system's name: a
  // system that matches none is left out. Empty: every system is kept.
  std::vector<std::string> systems;

  bool skips(SelectionRule rule) const { return skip[static_cast<std::size_t>(rule)]; }
  bool leaves_out_anything() const;
};

// Adds to selection the kinds of "devices,nodump" (the names --skip takes:
// devices, bios, mechanical, clones, nodump). Throws Error naming a kind it
// does not know, and the ones it does.
void add_skipped_kinds(Selection& selection, std::string_view kinds);

// Whether text matches the shell-style pattern, byte for byte.
bool matches_pattern(std::string_view pattern, std::string_view text);

// The rule that leaves the system of the entry's values out (its machine
// line's), or SelectionRule::count when it is kept.
SelectionRule rule_leaving_out(const Selection& selection, const ListingEntry& system);

// A ROM image never dumped: status "nodump", or no CRC to check it by.
bool never_dumped(const ListingEntry& rom);

struct LeftOut {
  std::int64_t systems = 0;
  std::int64_t roms = 0;
};
using LeftOutCounts = std::array<LeftOut, static_cast<std::size_t>(SelectionRule::count)>;

}  // namespace mess2rc
