# exports.cmake: turns the module-definition file into the ELF export list.
# Run as a script: cmake -DDEF=... -DALIASES=... -DVERSION=... -P exports.cmake
# Each exported class-qualified name ("CAVIFILE::CF::OPEN") becomes a linker
# alias of the function's own symbol (CAVIFILE__CF__OPEN); plain names are kept.
file(STRINGS "${DEF}" lines)
set(aliases "/* generated from tgaseq.def: export aliases */\n")
set(globals "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]+([A-Za-z0-9_:]+)[ \t]+@([0-9]+)")
    set(name "${CMAKE_MATCH_1}")
    string(APPEND globals "    \"${name}\";\n")
    if(name MATCHES "::")
      string(REPLACE "::" "__" target "${name}")
      string(APPEND aliases "\"${name}\" = ${target};\n")
    endif()
  endif()
endforeach()
file(WRITE "${ALIASES}.tmp" "${aliases}")
file(WRITE "${VERSION}.tmp" "/* generated from tgaseq.def: nothing else is exported */\n{\n  global:\n${globals}  local: *;\n};\n")
file(COPY_FILE "${ALIASES}.tmp" "${ALIASES}" ONLY_IF_DIFFERENT)
file(COPY_FILE "${VERSION}.tmp" "${VERSION}" ONLY_IF_DIFFERENT)
