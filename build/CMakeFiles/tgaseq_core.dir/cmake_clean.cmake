file(REMOVE_RECURSE
  "CMakeFiles/tgaseq_core.dir/avifile/stubs.cpp.o"
  "CMakeFiles/tgaseq_core.dir/avifile/stubs.cpp.o.d"
  "CMakeFiles/tgaseq_core.dir/module/entry.cpp.o"
  "CMakeFiles/tgaseq_core.dir/module/entry.cpp.o.d"
  "CMakeFiles/tgaseq_core.dir/module/handler.cpp.o"
  "CMakeFiles/tgaseq_core.dir/module/handler.cpp.o.d"
  "CMakeFiles/tgaseq_core.dir/naming/naming.cpp.o"
  "CMakeFiles/tgaseq_core.dir/naming/naming.cpp.o.d"
  "CMakeFiles/tgaseq_core.dir/platform/files.cpp.o"
  "CMakeFiles/tgaseq_core.dir/platform/files.cpp.o.d"
  "CMakeFiles/tgaseq_core.dir/platform/globalmem.cpp.o"
  "CMakeFiles/tgaseq_core.dir/platform/globalmem.cpp.o.d"
  "CMakeFiles/tgaseq_core.dir/platform/mmio.cpp.o"
  "CMakeFiles/tgaseq_core.dir/platform/mmio.cpp.o.d"
  "CMakeFiles/tgaseq_core.dir/platform/strings.cpp.o"
  "CMakeFiles/tgaseq_core.dir/platform/strings.cpp.o.d"
  "CMakeFiles/tgaseq_core.dir/resources/strings.cpp.o"
  "CMakeFiles/tgaseq_core.dir/resources/strings.cpp.o.d"
  "libtgaseq_core.a"
  "libtgaseq_core.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tgaseq_core.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
