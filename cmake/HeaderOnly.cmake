# Header-only libraries (CLI11) are reached through a folder of the build tree
# that holds only them: in the cross builds the host's /usr/include must not be
# on the include path, since its headers would shadow mingw's.
set(MESS2RC_HEADER_ONLY_DIR "${CMAKE_BINARY_DIR}/header-only")
file(MAKE_DIRECTORY "${MESS2RC_HEADER_ONLY_DIR}")
find_path(MESS2RC_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT MESS2RC_CLI11_DIR)
  message(FATAL_ERROR "CLI11 not found: apt-get install libcli11-dev")
endif()
if(NOT EXISTS "${MESS2RC_HEADER_ONLY_DIR}/CLI")
  file(CREATE_LINK "${MESS2RC_CLI11_DIR}/CLI" "${MESS2RC_HEADER_ONLY_DIR}/CLI" SYMBOLIC)
endif()
add_library(mess2rc_cli11 INTERFACE)
target_include_directories(mess2rc_cli11 SYSTEM INTERFACE "${MESS2RC_HEADER_ONLY_DIR}")
