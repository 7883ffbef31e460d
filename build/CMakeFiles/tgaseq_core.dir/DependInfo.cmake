
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/avifile/stubs.cpp" "CMakeFiles/tgaseq_core.dir/avifile/stubs.cpp.o" "gcc" "CMakeFiles/tgaseq_core.dir/avifile/stubs.cpp.o.d"
  "/work/main/module/entry.cpp" "CMakeFiles/tgaseq_core.dir/module/entry.cpp.o" "gcc" "CMakeFiles/tgaseq_core.dir/module/entry.cpp.o.d"
  "/work/main/module/handler.cpp" "CMakeFiles/tgaseq_core.dir/module/handler.cpp.o" "gcc" "CMakeFiles/tgaseq_core.dir/module/handler.cpp.o.d"
  "/work/main/naming/naming.cpp" "CMakeFiles/tgaseq_core.dir/naming/naming.cpp.o" "gcc" "CMakeFiles/tgaseq_core.dir/naming/naming.cpp.o.d"
  "/work/main/platform/files.cpp" "CMakeFiles/tgaseq_core.dir/platform/files.cpp.o" "gcc" "CMakeFiles/tgaseq_core.dir/platform/files.cpp.o.d"
  "/work/main/platform/globalmem.cpp" "CMakeFiles/tgaseq_core.dir/platform/globalmem.cpp.o" "gcc" "CMakeFiles/tgaseq_core.dir/platform/globalmem.cpp.o.d"
  "/work/main/platform/mmio.cpp" "CMakeFiles/tgaseq_core.dir/platform/mmio.cpp.o" "gcc" "CMakeFiles/tgaseq_core.dir/platform/mmio.cpp.o.d"
  "/work/main/platform/strings.cpp" "CMakeFiles/tgaseq_core.dir/platform/strings.cpp.o" "gcc" "CMakeFiles/tgaseq_core.dir/platform/strings.cpp.o.d"
  "/work/main/resources/strings.cpp" "CMakeFiles/tgaseq_core.dir/resources/strings.cpp.o" "gcc" "CMakeFiles/tgaseq_core.dir/resources/strings.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
