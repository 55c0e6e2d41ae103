# Run by ctest after the tests of kalderex_tests are discovered (their names
# in kalderex_tests_TESTS): gives each test the labels whose patterns match
# its name (labels.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/labels.cmake")

foreach(label IN LISTS KALDEREX_TEST_LABELS)
  set(regexes_${label} "")
  foreach(pattern IN LISTS KALDEREX_LABEL_${label})
    kalderex_label_regex("${pattern}" regex)
    list(APPEND regexes_${label} "${regex}")
  endforeach()
endforeach()

foreach(test IN LISTS kalderex_tests_TESTS)
  # A parameterized row's ctest name may end in "  # GetParam() = ...".
  string(REGEX REPLACE "  # .*$" "" name "${test}")
  set(labels "")
  foreach(label IN LISTS KALDEREX_TEST_LABELS)
    foreach(regex IN LISTS regexes_${label})
      if(name MATCHES "${regex}")
        list(APPEND labels ${label})
        break()
      endif()
    endforeach()
  endforeach()
  if(labels)
    set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
  endif()
endforeach()
