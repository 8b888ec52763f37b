# The benchmark writes the page as an 8-bit grey TIFF for tiffdither, its anchor, with libtiff;
# Pillow, the other anchor, runs in Debian's own python3 during the same run.
find_package(TIFF REQUIRED)
target_link_libraries(${name} PRIVATE TIFF::TIFF)
