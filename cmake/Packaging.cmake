# Installation and the Debian package.
#
# `cmake --install build --prefix DIR` puts the tool in DIR/bin, its manual page (compressed) in
# DIR/share/man/man1, the copyright and changelog files in DIR/share/doc/kalderex;
# `cpack --config build/CPackConfig.cmake -G DEB` packs the same files below /usr. The package
# version is the project version, the one that the banner and the manual page show.

# The Windows build packs a zip instead.
if(KALDEREX_HOST STREQUAL "win32")
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWin64.cmake)
  return()
endif()

include(GNUInstallDirs)

set(KALDEREX_PACKAGE_MAINTAINER "KALDEREX developers <kalderex@users.noreply.invalid>"
    CACHE STRING "Maintainer of the Debian package, also named in its changelog")

install(TARGETS kalderex kalderex-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (CPack's) also drops the sections that only name the compiler, as
# Debian's own packages do.
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program kalderex kalderex-pack)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()

# The manual page carries the project version in its footer; it is installed compressed with
# gzip's highest level and no time stamp, so that the same sources make the same package.
set(KALDEREX_DOC_DIR ${CMAKE_CURRENT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/doc/kalderex.1.in ${KALDEREX_DOC_DIR}/kalderex.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/doc/kalderex-pack.1.in ${KALDEREX_DOC_DIR}/kalderex-pack.1 @ONLY)
find_program(KALDEREX_GZIP gzip)
if(KALDEREX_GZIP)
  # The package's changelog (from CHANGELOG.md) and machine-readable copyright file (from
  # LICENSE), made at build time by packaging/debian-docs.cmake.
  set(debian_docs ${PROJECT_SOURCE_DIR}/packaging/debian-docs.cmake)
  add_custom_command(
    OUTPUT ${KALDEREX_DOC_DIR}/kalderex.1.gz ${KALDEREX_DOC_DIR}/kalderex-pack.1.gz
           ${KALDEREX_DOC_DIR}/changelog.gz
           ${KALDEREX_DOC_DIR}/copyright
    COMMAND ${KALDEREX_GZIP} -9nkf ${KALDEREX_DOC_DIR}/kalderex.1
    COMMAND ${KALDEREX_GZIP} -9nkf ${KALDEREX_DOC_DIR}/kalderex-pack.1
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT_DIR=${KALDEREX_DOC_DIR}
            -DVERSION=${PROJECT_VERSION} "-DMAINTAINER=${KALDEREX_PACKAGE_MAINTAINER}"
            -P ${debian_docs}
    COMMAND ${KALDEREX_GZIP} -9nf ${KALDEREX_DOC_DIR}/changelog
    DEPENDS ${KALDEREX_DOC_DIR}/kalderex.1 ${KALDEREX_DOC_DIR}/kalderex-pack.1
            ${PROJECT_SOURCE_DIR}/CHANGELOG.md
            ${PROJECT_SOURCE_DIR}/LICENSE ${debian_docs}
    COMMENT "Compressing the manual page, writing the changelog and the copyright file"
    VERBATIM)
  add_custom_target(kalderex_docs ALL
                    DEPENDS ${KALDEREX_DOC_DIR}/kalderex.1.gz ${KALDEREX_DOC_DIR}/kalderex-pack.1.gz
                          ${KALDEREX_DOC_DIR}/changelog.gz
                            ${KALDEREX_DOC_DIR}/copyright)
  install(FILES ${KALDEREX_DOC_DIR}/kalderex.1.gz ${KALDEREX_DOC_DIR}/kalderex-pack.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${KALDEREX_DOC_DIR}/copyright ${KALDEREX_DOC_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  message(WARNING "gzip not found: the manual page is installed uncompressed, "
                  "without the changelog and the copyright file")
  install(FILES ${KALDEREX_DOC_DIR}/kalderex.1 ${KALDEREX_DOC_DIR}/kalderex-pack.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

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
       "sequence. The package also holds kalderex-pack, which puts changed files"
       "back into an archive or makes a new archive of a folder.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KALDEREX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is computed from the binary by dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
