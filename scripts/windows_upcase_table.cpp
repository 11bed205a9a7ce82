// Prints Windows' upper-case table of the Basic Multilingual Plane (that of
// RtlUpcaseUnicodeChar, by which CompareStringOrdinal ignores case) as the
// runs of base/file_name_case.cpp: first, last, stride, delta. Run once, on
// Windows or under Wine, to make that table:
//   x86_64-w64-mingw32-g++ -static scripts/windows_upcase_table.cpp -o upcase.exe
//   wine upcase.exe
#include <windows.h>

#include <cstdio>

int main() {
  using Upcase = WCHAR(WINAPI*)(WCHAR);
  const auto upcase = reinterpret_cast<Upcase>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar")));
  if (!upcase) return 1;
  long first = -1, last = -1, stride = 0, delta = 0;
  const auto flush = [&] {
    if (first >= 0)
      std::printf("    {0x%04lX, 0x%04lX, %ld, %ld},\n", first, last, stride ? stride : 1, delta);
  };
  for (long c = 0; c < 0x10000; ++c) {
    const long d = static_cast<long>(upcase(static_cast<WCHAR>(c))) - c;
    if (d == 0) continue;
    const long step = c - last;
    if (first >= 0 && d == delta && (stride ? step == stride : step <= 2)) {
      stride = step;
      last = c;
      continue;
    }
    flush();
    first = last = c;
    stride = 0;
    delta = d;
  }
  flush();
}
