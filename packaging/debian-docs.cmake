# Writes the two documents of the Debian package into OUTPUT_DIR:
#
#   cmake -DSOURCE_DIR=DIR -DOUTPUT_DIR=DIR -DVERSION=X.Y.Z -DMAINTAINER="Name <mail>"
#         -P packaging/debian-docs.cmake
#
# - changelog: CHANGELOG.md in Debian's changelog format, one entry per version, newest first,
#   every line below 80 columns. The newest version must be VERSION, so the package never
#   carries a changelog that stops before it.
# - copyright: LICENSE in Debian's machine-readable copyright format.
cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE_DIR OUTPUT_DIR VERSION MAINTAINER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "debian-docs.cmake: -D${variable}=... is missing")
  endif()
endforeach()

# Reads FILE into a list of lines. CMake lists split at ';', a backslash escapes it and bracket
# pairs keep it inside them, so ';', '\', '[' and ']' travel as the control characters 1 to 4
# (one character each, so that lengths stay right) until Restore puts them back.
string(ASCII 1 semicolon_mark)
string(ASCII 2 backslash_mark)
string(ASCII 3 open_mark)
string(ASCII 4 close_mark)

function(ReadLines file out)
  file(READ "${file}" text)
  string(REPLACE ";" "${semicolon_mark}" text "${text}")
  string(REPLACE "\\" "${backslash_mark}" text "${text}")
  string(REPLACE "[" "${open_mark}" text "${text}")
  string(REPLACE "]" "${close_mark}" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(Restore text out)
  string(REPLACE "${semicolon_mark}" ";" text "${text}")
  string(REPLACE "${backslash_mark}" "\\" text "${text}")
  string(REPLACE "${open_mark}" "[" text "${text}")
  string(REPLACE "${close_mark}" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# ---- changelog ----------------------------------------------------------------------------------

set(changelog "")
set(item "")
set(entries 0)
set(newest "")

# Appends the pending bullet to the changelog as "  * " and words, wrapped at 79 columns with
# continuation lines indented by four blanks. Markdown's code quotes are dropped.
macro(FlushItem)
  if(NOT item STREQUAL "")
    string(REPLACE "`" "" item "${item}")
    string(REGEX REPLACE "  +" " " item "${item}")
    string(REPLACE " " ";" words "${item}")
    set(wrapped "  *")
    foreach(word IN LISTS words)
      string(LENGTH "${wrapped} ${word}" length)
      if(length GREATER 79 AND NOT wrapped MATCHES "^ +\\*?$")
        string(APPEND changelog "${wrapped}\n")
        set(wrapped "   ")
      endif()
      string(APPEND wrapped " ${word}")
    endforeach()
    string(APPEND changelog "${wrapped}\n")
    set(item "")
  endif()
endmacro()

macro(FlushEntry)
  FlushItem()
  if(entries GREATER 0)
    string(APPEND changelog "\n -- ${MAINTAINER}  ${date}\n")
  endif()
endmacro()

# RFC 5322 date of a day and time in UTC, with its day of the week (Sakamoto's method).
function(DebianDate year month day hour minute out)
  math(EXPR y "${year}")
  math(EXPR m "${month}")
  math(EXPR d "${day}")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${m} - 1")
  list(GET offsets ${index} offset)
  if(m LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${d}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${index} month_name)
  set(${out} "${weekday_name}, ${day} ${month_name} ${year} ${hour}:${minute}:00 +0000"
      PARENT_SCOPE)
endfunction()

ReadLines("${SOURCE_DIR}/CHANGELOG.md" lines)
set(number 0)
string(CONCAT heading_form "^## ([0-9][0-9A-Za-z.+~]*) "
       "\\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9]) ([0-9][0-9]):([0-9][0-9]) UTC\\)$")
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "^## ")
    if(NOT line MATCHES "${heading_form}")
      message(FATAL_ERROR "CHANGELOG.md:${number}: a version heading is "
                          "'## X.Y.Z (YYYY-MM-DD HH:MM UTC)', not '${line}'")
    endif()
    set(version "${CMAKE_MATCH_1}")
    DebianDate(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} ${CMAKE_MATCH_5}
               ${CMAKE_MATCH_6} next_date)
    FlushEntry()
    set(date "${next_date}")
    if(entries GREATER 0)
      string(APPEND changelog "\n")
    else()
      set(newest "${version}")
    endif()
    string(APPEND changelog "kalderex (${version}) unstable; urgency=medium\n\n")
    math(EXPR entries "${entries} + 1")
  elseif(entries EQUAL 0)
    # The title and the introduction above the first version.
  elseif(line MATCHES "^- (.*)$")
    set(text "${CMAKE_MATCH_1}")
    FlushItem()
    set(item "${text}")
  elseif(line MATCHES "^  +(.*)$" AND NOT item STREQUAL "")
    string(APPEND item " ${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    FlushItem()
  else()
    message(FATAL_ERROR "CHANGELOG.md:${number}: a line of a version is a bullet ('- ') or "
                        "its indented continuation, not '${line}'")
  endif()
endforeach()
FlushEntry()

if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "CHANGELOG.md: the newest version is '${newest}', the project's is "
                      "${VERSION}: add a heading for ${VERSION} at the top")
endif()
Restore("${changelog}" changelog)
file(WRITE "${OUTPUT_DIR}/changelog" "${changelog}")

# ---- copyright ----------------------------------------------------------------------------------

# The license text starts at "Permission"; its title and copyright line become fields.
ReadLines("${SOURCE_DIR}/LICENSE" lines)
set(copyright "")
set(text "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(copyright "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^Permission " OR NOT text STREQUAL "")
    if(line STREQUAL "")
      string(APPEND text " .\n")
    else()
      string(APPEND text " ${line}\n")
    endif()
  endif()
endforeach()
if(copyright STREQUAL "" OR text STREQUAL "")
  message(FATAL_ERROR "LICENSE: no 'Copyright (c)' line or no text from 'Permission' on")
endif()
Restore("${text}" text)
file(WRITE "${OUTPUT_DIR}/copyright"
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: KALDEREX\n"
     "\n"
     "Files: *\n"
     "Copyright: ${copyright}\n"
     "License: Expat\n"
     "${text}")
