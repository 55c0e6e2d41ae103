# The Windows package, from the cross build (cmake/mingw-w64-x86_64.cmake):
# `cpack --config build-win64/CPackConfig.cmake` makes kalderex-VERSION-win64.zip,
# a folder of that name holding kalderex.exe and kalderex-pack.exe (stripped), SAMPLE.ARC (so
# that the walk-through of doc/packing.md runs from the zip alone), README.md, CHANGELOG.md, the
# pages the README links (in doc/), the two manual pages as HTML (doc/kalderex.1.html,
# doc/kalderex-pack.1.html) and LICENSE.
# Both programs are linked statically, so the folder runs on any 64-bit Windows.

install(TARGETS kalderex kalderex-pack RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/examples/SAMPLE.ARC
        DESTINATION .)
# The pages that the README links, in a folder doc/ beside it, so that its links hold there too.
install(FILES ${PROJECT_SOURCE_DIR}/doc/safety.md ${PROJECT_SOURCE_DIR}/doc/exit-status.md
              ${PROJECT_SOURCE_DIR}/doc/windows.md ${PROJECT_SOURCE_DIR}/doc/browser.md
              ${PROJECT_SOURCE_DIR}/doc/install.md ${PROJECT_SOURCE_DIR}/doc/development.md
              ${PROJECT_SOURCE_DIR}/doc/packing.md ${PROJECT_SOURCE_DIR}/doc/parallel-extraction.md
              ${PROJECT_SOURCE_DIR}/doc/browser-desktop.png ${PROJECT_SOURCE_DIR}/doc/browser-phone.png
              ${PROJECT_SOURCE_DIR}/doc/browser-dark.png ${PROJECT_SOURCE_DIR}/doc/browser-large.png
              ${PROJECT_SOURCE_DIR}/doc/browser-replace.png
        DESTINATION doc)

# The manual pages as HTML, made at build time from their sources (the version filled in, as for
# the Debian package) by mandoc, which the zip cannot do without.
find_program(KALDEREX_MANDOC mandoc)
if(NOT KALDEREX_MANDOC OR NOT EXISTS "${KALDEREX_MANDOC}")
  message(FATAL_ERROR "The Windows zip holds the manual pages as HTML, made by mandoc, which is "
                      "not installed (KALDEREX_MANDOC: ${KALDEREX_MANDOC}): apt-get install mandoc")
endif()
set(KALDEREX_DOC_DIR ${CMAKE_CURRENT_BINARY_DIR}/doc)
set(manual_html)
foreach(page kalderex kalderex-pack)
  configure_file(${PROJECT_SOURCE_DIR}/doc/${page}.1.in ${KALDEREX_DOC_DIR}/${page}.1 @ONLY)
  add_custom_command(
    OUTPUT ${KALDEREX_DOC_DIR}/${page}.1.html
    COMMAND ${CMAKE_COMMAND} -DMANDOC=${KALDEREX_MANDOC} -DPAGE=${KALDEREX_DOC_DIR}/${page}.1
            -DOUTPUT=${KALDEREX_DOC_DIR}/${page}.1.html -P ${CMAKE_CURRENT_LIST_DIR}/ManualHtml.cmake
    DEPENDS ${KALDEREX_DOC_DIR}/${page}.1 ${CMAKE_CURRENT_LIST_DIR}/ManualHtml.cmake
    COMMENT "Writing the manual page ${page}(1) as HTML"
    VERBATIM)
  list(APPEND manual_html ${KALDEREX_DOC_DIR}/${page}.1.html)
endforeach()
add_custom_target(kalderex_manual_html ALL DEPENDS ${manual_html})
install(FILES ${manual_html} DESTINATION doc)

if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kalderex)
set(CPACK_PACKAGE_VENDOR "The KALDEREX developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME kalderex-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)

include(CPack)
