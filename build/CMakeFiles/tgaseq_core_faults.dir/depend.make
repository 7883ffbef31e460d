# Empty dependencies file for tgaseq_core_faults.
# This may be replaced when dependencies are built.
