# Installation and the Debian package.
#
# `cmake --install build --prefix DIR` puts the tool in DIR/bin and its manual page in
# DIR/share/man/man1; `cpack --config build/CPackConfig.cmake -G DEB` packs the same files
# below /usr. The package version is the project version, the one that the banner shows.

include(GNUInstallDirs)

install(TARGETS kalderex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/kalderex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(KALDEREX_PACKAGE_MAINTAINER "The KALDEREX developers <kalderex@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalderex)
set(CPACK_PACKAGE_VENDOR "The KALDEREX developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian's extended description: one paragraph, lines below 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "KALDEREX unpacks one resource archive of the DOS game Starfleet Academy."
       "It re-creates the archive's directory tree below the current directory,"
       "writes every file of the archive into it (stored entries copied,"
       "compressed entries decoded) and reports every step on the console and in"
       "the log file KALDEREX.LOG. No path from the archive leaves the current"
       "directory, and no byte from the archive reaches a terminal as an escape"
       "sequence.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KALDEREX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is computed from the binary by dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
