# `make package`: a Debian package of what `make install` puts in place, under /usr. The
# binary is stripped (debug information makes it about 35 times larger), Depends comes from the
# shared libraries it links (dpkg-shlibdeps), the version from project().
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "debug retrieval before you blame the model")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "korvane maintainers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
