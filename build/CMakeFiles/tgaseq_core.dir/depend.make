# Empty dependencies file for tgaseq_core.
# This may be replaced when dependencies are built.
