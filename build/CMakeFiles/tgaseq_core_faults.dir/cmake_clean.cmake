file(REMOVE_RECURSE
  "CMakeFiles/tgaseq_core_faults.dir/avifile/stubs.cpp.o"
  "CMakeFiles/tgaseq_core_faults.dir/avifile/stubs.cpp.o.d"
  "CMakeFiles/tgaseq_core_faults.dir/module/entry.cpp.o"
  "CMakeFiles/tgaseq_core_faults.dir/module/entry.cpp.o.d"
  "CMakeFiles/tgaseq_core_faults.dir/module/handler.cpp.o"
  "CMakeFiles/tgaseq_core_faults.dir/module/handler.cpp.o.d"
  "CMakeFiles/tgaseq_core_faults.dir/naming/naming.cpp.o"
  "CMakeFiles/tgaseq_core_faults.dir/naming/naming.cpp.o.d"
  "CMakeFiles/tgaseq_core_faults.dir/platform/faults.cpp.o"
  "CMakeFiles/tgaseq_core_faults.dir/platform/faults.cpp.o.d"
  "CMakeFiles/tgaseq_core_faults.dir/platform/files.cpp.o"
  "CMakeFiles/tgaseq_core_faults.dir/platform/files.cpp.o.d"
  "CMakeFiles/tgaseq_core_faults.dir/platform/globalmem.cpp.o"
  "CMakeFiles/tgaseq_core_faults.dir/platform/globalmem.cpp.o.d"
  "CMakeFiles/tgaseq_core_faults.dir/platform/mmio.cpp.o"
  "CMakeFiles/tgaseq_core_faults.dir/platform/mmio.cpp.o.d"
  "CMakeFiles/tgaseq_core_faults.dir/platform/strings.cpp.o"
  "CMakeFiles/tgaseq_core_faults.dir/platform/strings.cpp.o.d"
  "CMakeFiles/tgaseq_core_faults.dir/resources/strings.cpp.o"
  "CMakeFiles/tgaseq_core_faults.dir/resources/strings.cpp.o.d"
  "libtgaseq_core_faults.a"
  "libtgaseq_core_faults.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tgaseq_core_faults.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
