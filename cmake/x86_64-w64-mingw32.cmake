# Cross toolchain for the shipping 64-bit Windows DLLs (MetaTrader 5).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KELPA_MINGW_TARGET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-cross.cmake)
