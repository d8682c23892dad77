# The MinGW-w64 cross toolchain of the edition named by KELPA_EDITION (each Windows preset names
# its edition): the compilers, windres and the processor are those of its row of the edition
# table (cmake/editions.table).
if(NOT KELPA_EDITION)
    message(FATAL_ERROR "Name the edition to build: -DKELPA_EDITION=<a row of cmake/editions.table>")
endif()
# The test projects CMake builds to check the compilers read this file too: they get the edition.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELPA_EDITION)
include(${CMAKE_CURRENT_LIST_DIR}/editions.cmake)
kelpa_edition_field(${KELPA_EDITION} triple kelpa_triple)
kelpa_edition_field(${KELPA_EDITION} processor CMAKE_SYSTEM_PROCESSOR)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${kelpa_triple}-gcc)
set(CMAKE_CXX_COMPILER ${kelpa_triple}-g++)
set(CMAKE_RC_COMPILER ${kelpa_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${kelpa_triple})
