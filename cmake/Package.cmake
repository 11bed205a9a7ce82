# What an install holds besides the programs. On Windows it is the release
# zip's folder: the programs, README.txt (docs/README-windows.txt, written
# for Windows users), LICENSE.txt and THIRD-PARTY.txt (the notices of the
# libraries built into the programs) with the line ends Notepad expects
# (`cmake --build --preset windows-x86 --target package`, or
# scripts/package.sh). Elsewhere the README and the licence go to
# share/doc/mess2rc; scripts/package.sh makes the Debian package from it,
# with the notices of the libraries linked into mess2rc-cli.
include(cmake/ThirdPartyNotices.cmake)
if(WIN32)
  configure_file(docs/README-windows.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  mess2rc_third_party_notices(
    OUTPUT ${PROJECT_BINARY_DIR}/THIRD-PARTY.txt CRLF
    INTRO "The libraries below are built into mess2rc.exe and mess2rc-cli.exe. Their
licences ask that their copyright notices and terms go with the programs:
here they are, as Debian keeps them for its packages of these libraries.
"
    LIBRARIES
      libxml2 "${MESS2RC_LIBXML2_SOURCE}" "reads software lists"
      libarchive "${MESS2RC_DEBIAN_SOURCES}/libarchive" "reads compressed files"
      "XZ Utils" "${MESS2RC_DEBIAN_SOURCES}/xz-utils" ".xz and .7z data, for libarchive"
      bzip2 "${MESS2RC_DEBIAN_SOURCES}/bzip2" ".bz2 data, for libarchive"
      zlib libz-mingw-w64-dev ".gz and .zip data, for libarchive"
      CLI11 libcli11-dev "the command line of mess2rc-cli.exe"
      MinGW-w64 mingw-w64-common "the C runtime's start-up code and threads")
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
                ${PROJECT_BINARY_DIR}/THIRD-PARTY.txt DESTINATION .)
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
  # The pages the README links to for users; the developers' page stays in
  # the sources.
  install(FILES docs/details.md docs/data-file.md docs/reliability.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the mess2rc developers")
include(CPack)
