# Fails when a pattern of labels.cmake matches none of the tests that
# kalderex_tests lists: a label that lost its tests would leave them out of
# `ctest -L` without a word.
#
# Usage: cmake -DTESTS=<kalderex_tests> -P check.cmake
include("${CMAKE_CURRENT_LIST_DIR}/labels.cmake")

execute_process(COMMAND "${TESTS}" --gtest_list_tests OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TESTS} --gtest_list_tests failed: ${status}")
endif()
# "Suite." lines, then "  Name" lines (a "  # GetParam() = ..." comment may
# follow either).
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+\\.)$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)$")
    list(APPEND names "${suite}${CMAKE_MATCH_1}")
  endif()
endforeach()

set(failures "")
foreach(label IN LISTS KALDEREX_TEST_LABELS)
  foreach(pattern IN LISTS KALDEREX_LABEL_${label})
    kalderex_label_regex("${pattern}" regex)
    set(found OFF)
    foreach(name IN LISTS names)
      if(name MATCHES "${regex}")
        set(found ON)
        break()
      endif()
    endforeach()
    if(NOT found)
      list(APPEND failures "label ${label}: \"${pattern}\" matches no test")
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
