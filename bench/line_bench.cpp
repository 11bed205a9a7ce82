// The per-line work of the pass: the tag test and the ROM line's values, on
// lines shaped like a current emulator listing's.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "conversion/data_file.h"
#include "conversion/listing_reader.h"

namespace {

// Two of the nine are ROM lines, one with a merge attribute and one without. Literals with no
// comma between them join into one line, so a comma added there would split a ROM line in two and
// change the item count.
const std::vector<std::string> listing_lines = {
    "\t<machine name=\"pacman\" sourcefile=\"namco/pacman.cpp\">",
    "\t\t<description>Pac-Man (Midway)</description>",
    "\t\t<year>1980</year>",
    "\t\t<rom name=\"pacman.6e\" size=\"4096\" crc=\"c1e6ab10\" "
    "sha1=\"e87e059c5be45753f7e9f33dff851f16d6751181\" region=\"maincpu\" offset=\"0\"/>",
    "\t\t<rom name=\"bios.bin\" bios=\"v1\" merge=\"bios.bin\" size=\"8192\" crc=\"aabbccdd\" "
    "sha1=\"00\" region=\"bios\" offset=\"0\"/>",
    "\t\t<device_ref name=\"z80\"/>",
    "\t\t<chip type=\"cpu\" tag=\"maincpu\" name=\"Zilog Z80\" clock=\"3072000\"/>",
    "\t\t\t<dipvalue name=\"Off\" value=\"0\" default=\"yes\"/>",
    "\t</machine>",
};

void BM_ReadListingLine(benchmark::State& state) {
  // One entry serves all lines and iterations, so making it stays outside the timed loop.
  mess2rc::ListingEntry entry;
  for (auto _ : state) {
    for (const std::string& line : listing_lines)
      benchmark::DoNotOptimize(mess2rc::read_listing_line(line, entry));
  }
  // An item is one line, not one pass over the list: 1000 iterations count as 9000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(listing_lines.size()));
}
BENCHMARK(BM_ReadListingLine);

void BM_AppendGameRow(benchmark::State& state) {
  mess2rc::ListingEntry entry{"pacman", "Pac-Man (Midway)", "pacman.6e", "4096", "c1e6ab10", ""};
  std::string out;
  // Reserved before timing starts; clear() keeps the capacity, so the loop times the appending and
  // not the allocation.
  out.reserve(1 << 20);
  for (auto _ : state) {
    out.clear();
    mess2rc::append_game_row(out, entry, mess2rc::LineKind::rom_without_merge);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendGameRow);

}  // namespace
