# The version every program reports and every stub carries in its mark, from the project
# version: a header of its own, seen by every target (programs built from the sources
# directly, such as the tests' plain stub, too).
configure_file(${CMAKE_CURRENT_LIST_DIR}/zubsfx_version.h.in
               ${CMAKE_BINARY_DIR}/generated/zubsfx_version.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
