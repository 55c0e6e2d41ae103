# The Windows package, from the cross build (cmake/mingw-w64-x86_64.cmake):
# `cpack --config build-win64/CPackConfig.cmake` makes kalderex-VERSION-win64.zip,
# a folder of that name holding kalderex.exe (stripped), README.md and LICENSE.
# kalderex.exe is linked statically, so the folder runs on any 64-bit Windows.

install(TARGETS kalderex RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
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
