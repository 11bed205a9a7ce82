# 32-bit x86 Linux from the host's own gcc (-m32, Debian's gcc-multilib): the
# portable code as the 32-bit Windows release runs it, with its 32-bit size_t
# and pointers. The kernel need not run 32-bit programs, so the build's
# programs run under qemu-i386-static (Debian's qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# SSE2 as in the Windows i686 build (toolchain-mingw-i686.cmake).
set(CMAKE_C_FLAGS_INIT "-m32 -msse2")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
find_program(MESS2RC_QEMU_I386 qemu-i386-static
             DOC "qemu-user-static's runner of 32-bit x86 Linux programs")
if(NOT MESS2RC_QEMU_I386)
  message(FATAL_ERROR "qemu-i386-static not found: run scripts/install-deps.sh")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${MESS2RC_QEMU_I386})
# What the host runs itself: the stand-in emulator that the tests have the
# 32-bit programs start. A program these start is run by the kernel, not by
# qemu, as the real emulator is (often a 64-bit program beside a 32-bit
# mess2rc on 64-bit Windows).
set(MESS2RC_HOST_PROGRAM_OPTIONS -m64)
