# A Debian package of everything `cmake --install` puts in place:
#   cpack -G DEB          (scripts/package.sh does the whole road)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelgar)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "the Pelgar authors")
set(CPACK_PACKAGE_CONTACT "the Pelgar authors <pelgar@pelgar.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "five in a row for two players over the network")
set(CPACK_PACKAGE_DESCRIPTION
  "Pelgar is the game of five in a row for two people on two computers, or on one.\n\
One player hosts a game, the other joins it by the host's address, and they\n\
take turns on a 15 x 15 board; the first to line up five marks wins the round.\n\
The players can chat while they play. Its texts are in Russian.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The libraries come from what the binaries link (dpkg-shlibdeps). What they
# load by name at run time it cannot see: Qt's platform plugins and the faces
# the window's captions are set in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts (socket errors, the buttons of message boxes) are part of
# the game's face: without them they read in English, so they are a
# dependency, not a recommendation.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2, qt6-translations-l10n")
# A native window on Wayland desktops.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
