# The image kit's savers live in a library of their own (libpng, libjpeg, libtiff); the anchor,
# Pillow, runs in Debian's own python3 during the same run.
target_link_libraries(${name} PRIVATE lumet_imagekit)
