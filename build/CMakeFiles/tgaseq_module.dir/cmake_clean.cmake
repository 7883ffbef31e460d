file(REMOVE_RECURSE
  "CMakeFiles/tgaseq_module.dir/module/module_anchor.cpp.o"
  "CMakeFiles/tgaseq_module.dir/module/module_anchor.cpp.o.d"
  "tgaseq.pdb"
  "tgaseq.so"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tgaseq_module.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
