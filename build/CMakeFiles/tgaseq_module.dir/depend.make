# Empty dependencies file for tgaseq_module.
# This may be replaced when dependencies are built.
