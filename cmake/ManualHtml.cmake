# Writes one manual page as HTML with mandoc, at build time, for the Windows zip (a Windows
# reader has no man):
#   cmake -DMANDOC=PATH -DPAGE=kalderex.1 -DOUTPUT=kalderex.1.html -P ManualHtml.cmake
# A page that mandoc warns about fails the build, as its lint fails CI on Linux. The links to
# other manual pages name the HTML beside it (kalderex-pack.1.html).
execute_process(COMMAND ${MANDOC} -W warning -Thtml -Oman=%N.%S.html ${PAGE}
                OUTPUT_FILE ${OUTPUT}.part
                ERROR_VARIABLE warnings
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "mandoc on ${PAGE} (status ${status}): ${warnings}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
