# mingw-w64-i686.cmake: cross-compiles for 32-bit Windows with Debian's mingw-w64
# (g++-mingw-w64-i686), e.g. into build-win32/.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TGASEQ_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
