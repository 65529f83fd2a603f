# The tools parse their command lines with CLI11 (Debian's libcli11-dev, header-only). The
# Windows build must not search the host's /usr/include, so both builds reach the headers
# through a folder of the build tree that holds nothing but a link to them.
find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT CLI11_INCLUDE_DIR)
  message(FATAL_ERROR "CLI11 not found: run scripts/install-deps.sh (package libcli11-dev)")
endif()
set(cli11_folder ${CMAKE_BINARY_DIR}/cli11)
file(MAKE_DIRECTORY ${cli11_folder})
file(CREATE_LINK ${CLI11_INCLUDE_DIR}/CLI ${cli11_folder}/CLI SYMBOLIC)
add_library(cli11 INTERFACE)
target_include_directories(cli11 SYSTEM INTERFACE ${cli11_folder})
