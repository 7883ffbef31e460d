// module_anchor.cpp: the loadable module's own translation unit; everything it
// exports comes from the core library linked in whole.
