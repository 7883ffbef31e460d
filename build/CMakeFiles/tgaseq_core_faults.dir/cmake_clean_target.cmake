file(REMOVE_RECURSE
  "libtgaseq_core_faults.a"
)
