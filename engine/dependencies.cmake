# Third-party libraries of the engine areas.

# FFTs of the primitives layer: FFTW 3, single precision.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
target_link_libraries(qx_engine_usage INTERFACE PkgConfig::FFTW3F)

# Direct sparse solves of the core solvers: Eigen 3 (header only).
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
target_link_libraries(qx_engine_usage INTERFACE Eigen3::Eigen)

# Block matching of the 3-D DCT denoiser: FLANN's randomized kd-tree forest
# (header templates; its headers pull in LZ4 for index serialisation).
find_path(FLANN_INCLUDE_DIR flann/flann.hpp REQUIRED)
find_library(LZ4_LIBRARY lz4 REQUIRED)
target_include_directories(qx_engine_usage SYSTEM INTERFACE ${FLANN_INCLUDE_DIR})
target_link_libraries(qx_engine_usage INTERFACE ${LZ4_LIBRARY})

# Colour management of the display conversion.
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
target_link_libraries(qx_engine_usage INTERFACE PkgConfig::LCMS2)

# In-memory JPEG re-encoding of the artefact reduction: libjpeg-turbo through
# its libjpeg API, which can write an RGB-colourspace stream.
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(qx_engine_usage INTERFACE PkgConfig::LIBJPEG)
