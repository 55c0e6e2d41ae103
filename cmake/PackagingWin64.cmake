# The Windows package, from the cross build (cmake/mingw-w64-x86_64.cmake):
# `cpack --config build-win64/CPackConfig.cmake` makes kalderex-VERSION-win64.zip,
# a folder of that name holding kalderex.exe and kalderex-pack.exe (stripped), README.md, the
# pages it links (in doc/) and LICENSE.
# Both are linked statically, so the folder runs on any 64-bit Windows.

install(TARGETS kalderex kalderex-pack RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
# The pages that the README links, in a folder doc/ beside it, so that its links hold there too.
install(FILES ${PROJECT_SOURCE_DIR}/doc/safety.md ${PROJECT_SOURCE_DIR}/doc/exit-status.md
              ${PROJECT_SOURCE_DIR}/doc/windows.md ${PROJECT_SOURCE_DIR}/doc/browser.md
              ${PROJECT_SOURCE_DIR}/doc/install.md ${PROJECT_SOURCE_DIR}/doc/development.md
              ${PROJECT_SOURCE_DIR}/doc/packing.md ${PROJECT_SOURCE_DIR}/doc/parallel-extraction.md
              ${PROJECT_SOURCE_DIR}/doc/browser-desktop.png ${PROJECT_SOURCE_DIR}/doc/browser-phone.png
              ${PROJECT_SOURCE_DIR}/doc/browser-dark.png
        DESTINATION doc)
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
