# Third-party libraries of the program, added to QX_APP_EXTRA_LIBS.

# The update service checks the installer's Ed25519 signature.
find_package(OpenSSL REQUIRED)
list(APPEND QX_APP_EXTRA_LIBS OpenSSL::Crypto)

# The display's colour profile comes from the X server; the host link maps
# its segments with Boost.Interprocess.
find_package(X11 REQUIRED)
find_package(Boost 1.74 REQUIRED)
list(APPEND QX_APP_EXTRA_LIBS X11::X11 Boost::headers)
