# Third-party libraries of the program, added to QX_APP_EXTRA_LIBS.

# The update service checks the installer's Ed25519 signature.
find_package(OpenSSL REQUIRED)
list(APPEND QX_APP_EXTRA_LIBS OpenSSL::Crypto)

# The display's colour profile comes from the X server; the host link maps
# its segments with Boost.Interprocess.
find_package(X11 REQUIRED)
find_package(Boost 1.74 REQUIRED)
list(APPEND QX_APP_EXTRA_LIBS X11::X11 Boost::headers)

# Factory presets: installed read-only beside the program's data, and copied
# into the build tree so that a program run from there finds them too.
set(QX_PRESETS_SUBDIR "${CMAKE_INSTALL_DATADIR}/quillexhushmark5/presets")
add_compile_definitions(QX_PRESETS_INSTALL_DIR="${CMAKE_INSTALL_PREFIX}/${QX_PRESETS_SUBDIR}")
file(GLOB _factory_presets CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/presets/*.qpp)
file(COPY ${_factory_presets} DESTINATION ${CMAKE_BINARY_DIR}/share/quillexhushmark5/presets)
install(FILES ${_factory_presets} DESTINATION ${QX_PRESETS_SUBDIR})
