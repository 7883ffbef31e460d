# mingw-w64-common.cmake: what both Windows toolchain files share: the
# compilers of the triplet, its resource compiler, and its system root.
# The win32 thread model's compilers: the DLL then needs no threading DLL.
find_program(CMAKE_C_COMPILER NAMES ${TGASEQ_MINGW_TRIPLET}-gcc-win32 ${TGASEQ_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TGASEQ_MINGW_TRIPLET}-g++-win32 ${TGASEQ_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TGASEQ_MINGW_TRIPLET}-windres REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${TGASEQ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
