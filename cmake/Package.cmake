# What an install holds besides the programs. On Windows it is the release
# zip's folder: the programs, README.txt (docs/README-windows.txt, written
# for Windows users) and LICENSE.txt with the line ends Notepad expects
# (`cmake --build --preset windows-x86 --target package`, or
# scripts/package.sh). Elsewhere the README and the licence go to
# share/doc/mess2rc; scripts/package.sh makes the Debian package from it.
if(WIN32)
  configure_file(docs/README-windows.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(MESS2RC_PACKAGE_ARCH x64)
  else()
    set(MESS2RC_PACKAGE_ARCH x86)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-windows-${MESS2RC_PACKAGE_ARCH}")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the mess2rc developers")
include(CPack)
