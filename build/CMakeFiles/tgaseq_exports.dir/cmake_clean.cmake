file(REMOVE_RECURSE
  "CMakeFiles/tgaseq_exports"
  "generated/tgaseq.aliases.ld"
  "generated/tgaseq.version"
)

# Per-language clean rules from dependency scanning.
foreach(lang )
  include(CMakeFiles/tgaseq_exports.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
