# Checks the shape of src/: the folders stand in layers, format and text at
# the bottom (the archive format as a library; code page 437, UTF-8 and the
# name mappings, pure text that calls no operating system), then host,
# report, archive, extract and driver, and a file includes only its own
# layer's headers and those below. Three rules besides:
# - no file under src/format includes another folder's header (a host header
#   least of all) or calls AbortRun: the format library reports failures and
#   never ends the process;
# - no file under src/pack includes a header of src/extract or src/driver:
#   the packer shares format, text, host, report and archive with kalderex,
#   never the extraction pass or its run;
# - only a host's own folder (src/host/posix, src/host/win32, src/host/web)
#   includes operating-system headers.
#
# Usage: cmake -DSOURCE_DIR=<repository> -P check_layers.cmake

set(layers format text host report archive extract driver pack)
# The C++ standard library's headers: the only ones allowed outside a host
# folder are the names without an extension, <cstdio> and the like.
set(failures "")
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*.h"
     "${SOURCE_DIR}/src/*.cpp")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" layer "${source}")
  list(FIND layers "${layer}" rank)
  if(rank LESS 0)
    continue()
  endif()
  set(in_host_folder OFF)
  if(source MATCHES "^host/(posix|win32|web)/")
    set(in_host_folder ON)
  endif()
  if(layer STREQUAL "format")
    file(STRINGS "${SOURCE_DIR}/src/${source}" aborts REGEX "AbortRun")
    if(aborts)
      list(APPEND failures "src/${source}: calls AbortRun (the format library returns its failures)")
    endif()
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${source}" includes REGEX "^#include ")
  foreach(line IN LISTS includes)
    if(line MATCHES "^#include \"([^/\"]+)/")
      list(FIND layers "${CMAKE_MATCH_1}" included)
      if(layer STREQUAL "format" AND NOT CMAKE_MATCH_1 STREQUAL "format")
        list(APPEND failures "src/${source}: ${line}: the format library includes only its own headers")
      elseif(layer STREQUAL "pack" AND CMAKE_MATCH_1 MATCHES "^(extract|driver)$")
        list(APPEND failures "src/${source}: ${line}: the packer links no part of the extraction pass")
      elseif(included GREATER rank)
        list(APPEND failures "src/${source}: ${line} runs upward")
      endif()
    elseif(line MATCHES "^#include <([^>]+)>" AND NOT in_host_folder)
      if(CMAKE_MATCH_1 MATCHES "[./]")
        list(APPEND failures "src/${source}: ${line} is an operating-system header")
      endif()
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH sources count)
message(STATUS "layers hold in ${count} files")
