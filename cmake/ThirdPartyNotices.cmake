# The notices of the libraries built into our programs, which their licences
# ask to go with the programs: each library's copyright record as Debian keeps
# it for its package, under a heading with the library's name and version.
#
# Included, it defines mess2rc_third_party_notices(). Run as a script, it
# writes the notices of the libraries in mess2rc-cli's Debian package:
#   cmake -DOUTPUT=FILE -P cmake/ThirdPartyNotices.cmake

# Where scripts/install-deps.sh puts Debian's source packages, unless the
# build was told otherwise.
if(NOT DEFINED MESS2RC_DEBIAN_SOURCES)
  set(MESS2RC_DEBIAN_SOURCES /usr/local/src/mess2rc)
endif()
if(NOT DEFINED MESS2RC_LIBXML2_SOURCE)
  set(MESS2RC_LIBXML2_SOURCE ${MESS2RC_DEBIAN_SOURCES}/libxml2)
endif()

# The version of a Debian package, from its source tree's changelog when
# `source` is a folder, else as dpkg has it installed.
function(mess2rc_debian_version source out)
  set(version "")
  if(IS_DIRECTORY "${source}")
    file(STRINGS "${source}/debian/changelog" first LIMIT_COUNT 1)
    if(first MATCHES "\\(([^)]+)\\)")
      set(version "${CMAKE_MATCH_1}")
    endif()
  else()
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${source}
                    OUTPUT_VARIABLE version ERROR_QUIET)
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# mess2rc_third_party_notices(OUTPUT file INTRO text [CRLF]
#                             LIBRARIES name source use ...)
# Each library is three values: its name, where its record is (a Debian
# source tree, or an installed package's name), and what it does for us.
function(mess2rc_third_party_notices)
  cmake_parse_arguments(PARSE_ARGV 0 arg "CRLF" "OUTPUT;INTRO" "LIBRARIES")
  set(rule "------------------------------------------------------------------------")
  set(list "")
  set(records "")
  set(libraries ${arg_LIBRARIES})
  list(LENGTH libraries count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 3)
    math(EXPR j "${i} + 1")
    math(EXPR k "${i} + 2")
    list(GET libraries ${i} name)
    list(GET libraries ${j} source)
    list(GET libraries ${k} use)
    mess2rc_debian_version("${source}" version)
    if(IS_DIRECTORY "${source}")
      set(record_file "${source}/debian/copyright")
    else()
      set(record_file "/usr/share/doc/${source}/copyright")
    endif()
    if(NOT EXISTS "${record_file}")
      message(FATAL_ERROR "No copyright record ${record_file}: run scripts/install-deps.sh")
    endif()
    file(READ "${record_file}" record)
    set(title "${name} ${version}")
    string(LENGTH "${title}" width)
    set(pad "  ")
    if(width LESS 34)
      math(EXPR fill "36 - ${width}")
      string(REPEAT " " ${fill} pad)
    endif()
    string(APPEND list "  ${title}${pad}${use}\n")
    string(APPEND records "\n${rule}\n${title}\n${rule}\n\n${record}")
  endforeach()
  set(text "${arg_INTRO}\n${list}${records}")
  if(arg_CRLF)
    # A byte order mark, so that every Notepad reads the names beyond ASCII
    # as UTF-8.
    string(REPLACE "\n" "\r\n" text "${text}")
    string(ASCII 239 187 191 byte_order_mark)
    string(PREPEND text "${byte_order_mark}")
  endif()
  file(WRITE "${arg_OUTPUT}" "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT OUTPUT)
    message(FATAL_ERROR "usage: cmake -DOUTPUT=FILE -P ThirdPartyNotices.cmake")
  endif()
  mess2rc_third_party_notices(
    OUTPUT "${OUTPUT}"
    INTRO "mess2rc-cli contains code of the libraries below, linked into it when it was
built. Their copyright records follow, as Debian keeps them for its packages.
"
    LIBRARIES
      libxml2 "${MESS2RC_LIBXML2_SOURCE}" "reads software lists"
      libarchive libarchive-dev "reads compressed listings"
      CLI11 libcli11-dev "reads the command line")
endif()
