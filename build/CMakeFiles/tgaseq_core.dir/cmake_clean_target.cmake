file(REMOVE_RECURSE
  "libtgaseq_core.a"
)
