# Third-party libraries of the engine areas.

# FFTs of the primitives layer: FFTW 3, single precision.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
target_link_libraries(qx_engine_usage INTERFACE PkgConfig::FFTW3F)

# Direct sparse solves of the core solvers: Eigen 3 (header only).
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
target_link_libraries(qx_engine_usage INTERFACE Eigen3::Eigen)

# Colour management of the display conversion.
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
target_link_libraries(qx_engine_usage INTERFACE PkgConfig::LCMS2)

# In-memory JPEG re-encoding of the artefact reduction: libjpeg-turbo through
# its libjpeg API, which can write an RGB-colourspace stream.
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(qx_engine_usage INTERFACE PkgConfig::LIBJPEG)
