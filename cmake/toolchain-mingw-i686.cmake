set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLE i686-w64-mingw32)
# SSE2 is the baseline: Windows 8 and later refuse to install on a CPU
# without it, and the line splitter's vector path needs it. Floating point
# stays on the x87 unit (-mfpmath is left as it is), so results match
# whatever the compiler would produce without it.
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
