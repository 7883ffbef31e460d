# mingw-w64-x86_64.cmake: cross-compiles for 64-bit Windows with Debian's mingw-w64
# (g++-mingw-w64-x86-64), e.g. into build-win64/.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TGASEQ_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
