# Third-party libraries of the program, added to QX_APP_EXTRA_LIBS.

# The update service checks the installer's Ed25519 signature.
find_package(OpenSSL REQUIRED)
list(APPEND QX_APP_EXTRA_LIBS OpenSSL::Crypto)
