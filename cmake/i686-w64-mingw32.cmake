# Cross toolchain for the shipping 32-bit Windows DLLs (MetaTrader 4).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KELPA_MINGW_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-cross.cmake)
