# The PackBits anchor of the codec benchmark is libtiff's own encoder.
find_package(TIFF REQUIRED)
target_link_libraries(${name} PRIVATE TIFF::TIFF)
