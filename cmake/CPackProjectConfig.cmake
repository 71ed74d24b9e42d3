# Read by cpack: each package's first description line is its own summary
# (cmake/Packaging.cmake), not one shared by all of them.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
