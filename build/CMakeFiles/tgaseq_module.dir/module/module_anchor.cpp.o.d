CMakeFiles/tgaseq_module.dir/module/module_anchor.cpp.o: \
 /work/main/module/module_anchor.cpp /usr/include/stdc-predef.h
