#include "conversion/data_file.h"

#include <gtest/gtest.h>

namespace mess2rc {
namespace {

TEST(DataFile, HeaderIsTheTenFixedLines) {
  EXPECT_EQ(data_file_header(),
            "[CREDITS]\r\nAuthor=By Quorbel \r\nVersion =For RomCenter 2.61\r\n"
            "Comment= MESS v0.88 bios.\r\n[DAT]\r\nversion = 2.00\r\n[EMULATOR]\r\n"
            "refname =Mame\r\nversion=Mess\r\n[GAMES]\r\n");
}

TEST(DataFile, GameRowsPutTheFieldsInRomCenterOrder) {
  ListingEntry entry{"abc", "Abc Console", "abc.bin", "1024", "0f1e2d3c", "xyz.bin"};
  EXPECT_EQ(format_game_row(entry, LineKind::rom_without_merge),
            "\xAC" "abc\xAC" "Abc Console\xAC" "abc\xAC" "Abc Console\xAC" "abc.bin\xAC"
            "0f1e2d3c\xAC" "1024\xAC" "Abc Console\xAC\xAC");
  EXPECT_EQ(format_game_row(entry, LineKind::rom_with_merge),
            "\xAC" "abc\xAC" "Abc Console\xAC" "abc\xAC" "Abc Console\xAC" "abc.bin\xAC"
            "0f1e2d3c\xAC" "1024\xAC" "Abc Console\xAC" "xyz.bin\xAC");
  entry.rom_crc.clear();
  EXPECT_NE(format_game_row(entry, LineKind::rom_without_merge).find("abc.bin\xAC\xAC" "1024"),
            std::string::npos);

  std::string out = "x";
  append_game_row(out, entry, LineKind::rom_with_merge);
  std::string expected = "x";
  expected += format_game_row(entry, LineKind::rom_with_merge);
  expected += "\r\n";
  EXPECT_EQ(out, expected);
}

TEST(DataFile, PathsJoinTheTextsAsTyped) {
#ifdef _WIN32
  EXPECT_EQ(data_file_path("C:\\RomCenter"), "C:\\RomCenter\\datas\\Mess bios v0.88.dat");
  EXPECT_EQ(data_file_path("C:\\RomCenter\\"), "C:\\RomCenter\\\\datas\\Mess bios v0.88.dat");
  EXPECT_EQ(listing_path("D:\\tools"), "D:\\tools\\GameList.xml");
#else
  EXPECT_EQ(data_file_path("/opt/rc"), "/opt/rc/datas/Mess bios v0.88.dat");
  EXPECT_EQ(data_file_path("/opt/rc/"), "/opt/rc//datas/Mess bios v0.88.dat");
  EXPECT_EQ(listing_path("/tmp/w"), "/tmp/w/GameList.xml");
#endif
}

}  // namespace
}  // namespace mess2rc
