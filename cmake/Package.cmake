# `cmake --build --preset windows-x86 --target package`: a zip with the
# programs and the README.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME mess2rc)
set(CPACK_PACKAGE_VENDOR mess2rc)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
if(WIN32)
  set(CPACK_SYSTEM_NAME "windows-${CMAKE_SYSTEM_PROCESSOR}")
endif()
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION .)
include(CPack)
