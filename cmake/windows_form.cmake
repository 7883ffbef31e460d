# windows_form.cmake: tgaseq.dll, the handler in the Win32 form of the
# interfaces, and the Windows programs that test it under Wine. Included by the
# top level when cross-compiling for Windows (scripts/build-windows.sh).
set(TGASEQ_WIN32_SOURCES
  platform/win32_sys.cpp platform/wide_names.cpp platform/mmio_win32.cpp platform/files_win32.cpp
  platform/globalmem_win32.cpp platform/replace_win32.cpp platform/strings_win32.cpp platform/folder_list_win32.cpp
  resources/instance_win32.cpp resources/tgaseq.rc
  module/entry_win32.cpp module/handler_win32.cpp module/register_win32.cpp
  ${TGASEQ_SHARED_SOURCES} ${TGASEQ_FACE32_SOURCES})

# One file to copy: the C and C++ run times are linked in, and the DLL needs
# nothing but the system's own DLLs.
set(TGASEQ_WIN32_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

add_library(tgaseq_dll SHARED ${TGASEQ_WIN32_SOURCES} module/tgaseq_win32.def)
set_target_properties(tgaseq_dll PROPERTIES OUTPUT_NAME tgaseq PREFIX "" SUFFIX ".dll")
target_include_directories(tgaseq_dll PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
target_compile_options(tgaseq_dll PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
# The exports are the .def file's undecorated names, on 32-bit Windows too.
target_link_options(tgaseq_dll PRIVATE ${TGASEQ_WIN32_STATIC_RUNTIME} -Wl,--kill-at -Wl,--enable-stdcall-fixup -Wl,--no-undefined)
target_link_libraries(tgaseq_dll PRIVATE ole32 advapi32 uuid)

if(TGASEQ_TESTS)
  # The test host: plain C, the AVIFile library's public functions only.
  add_executable(tgaseq_avifile_host tests/wine/avifile_host.c)
  target_link_options(tgaseq_avifile_host PRIVATE ${TGASEQ_WIN32_STATIC_RUNTIME} -municode)
  target_link_libraries(tgaseq_avifile_host PRIVATE vfw32 ole32)
endif()
