# Empty custom commands generated dependencies file for tgaseq_exports.
# This may be replaced when dependencies are built.
