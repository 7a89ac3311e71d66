# SPDX-License-Identifier: MIT
# The workbench's user-facing lists (scenes, options, outputs) are const
# tables in the tools' own C++ files, one row a line:
#
#     const SceneRow kScenes[] = {
#         {"ramp", "", "what it is", SceneKind::Generated, ramp},
#     };
#
# The build reads the same rows for what cannot be compiled: the manual
# pages and the tables' JSON, which the tests compare with the README, the
# manual and the programs' --help. A row is `{` and its leading string
# columns (C literals with at most \" and \\ in them), then any other
# columns, then `},`; lines of `//` comments are skipped; anything else
# between the array's first line and its `};` stops the configure step with
# the file and line.

# sc2335_read_table(<out-var> FILE <file> ARRAY <name> COLUMNS <col>...):
# the rows of array <name> of <file> as a JSON array of objects, one member
# per string column, in order. A change of <file> configures the build again.
function(sc2335_read_table out)
  cmake_parse_arguments(T "" "FILE;ARRAY" "COLUMNS" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${T_FILE})
  string(ASCII 1 bs)
  string(ASCII 2 qt)
  string(ASCII 3 sc)
  string(ASCII 4 lb)
  string(ASCII 5 rb)
  # One list item a line: the list's own ; [ and ] stand aside until a
  # value is taken.
  file(READ ${T_FILE} text)
  string(REPLACE ";" "${sc}" text "${text}")
  string(REPLACE "[" "${lb}" text "${text}")
  string(REPLACE "]" "${rb}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(LENGTH T_COLUMNS ncol)
  # C's two escapes stand aside while the line is matched (a regular
  # expression here holds nine groups at most: one a column).
  set(str [["([^"]*)"]])
  set(pattern "^ *{${str}")
  math(EXPR last "${ncol} - 1")
  foreach(i RANGE 1 ${last})
    string(APPEND pattern ", ${str}")
  endforeach()
  string(APPEND pattern "(, [^\"]*)?},$")
  set(json "[]")
  set(state before)
  set(lineno 0)
  set(nrows 0)
  foreach(line IN LISTS lines)
    math(EXPR lineno "${lineno} + 1")
    if(state STREQUAL before)
      if(line MATCHES "[ *]${T_ARRAY}${lb}${rb} = {$")
        set(state rows)
      endif()
      continue()
    endif()
    if(line MATCHES "^}${sc}$")
      set(state after)
      break()
    endif()
    if(line MATCHES "^ *(//.*)?$")
      continue()
    endif()
    string(REPLACE "\\\\" "${bs}" line "${line}")
    string(REPLACE "\\\"" "${qt}" line "${line}")
    if(NOT line MATCHES "${pattern}")
      message(FATAL_ERROR "${T_FILE}:${lineno}: not a row of ${T_ARRAY} (`{`, ${ncol} strings, the rest, `},` "
                          "on one line)")
    endif()
    set(row "{}")
    foreach(i RANGE 0 ${last})
      math(EXPR group "${i} + 1")
      set(v "${CMAKE_MATCH_${group}}")
      list(GET T_COLUMNS ${i} col)
      # C's escapes as JSON writes them.
      string(REPLACE "${bs}" "\\\\" v "${v}")
      string(REPLACE "${qt}" "\\\"" v "${v}")
      string(REPLACE "${sc}" ";" v "${v}")
      string(REPLACE "${lb}" "[" v "${v}")
      string(REPLACE "${rb}" "]" v "${v}")
      string(JSON row SET "${row}" "${col}" "\"${v}\"")
    endforeach()
    string(JSON json SET "${json}" ${nrows} "${row}")
    math(EXPR nrows "${nrows} + 1")
  endforeach()
  if(NOT state STREQUAL after OR nrows EQUAL 0)
    message(FATAL_ERROR "${T_FILE}: no rows of ${T_ARRAY} (its first line `... ${T_ARRAY}[] = {`, its last `};`)")
  endif()
  set(${out} "${json}" PARENT_SCOPE)
endfunction()

# Text for a manual page: roff's backslash and hyphen escaped, and nothing
# read as a request at a line's start.
function(sc2335_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "\\&${text}" PARENT_SCOPE)
endfunction()

# sc2335_roff_entries(<out-var> <json> KEY <col> WHAT <col> [MORE <col>]
#                     [ARGUMENT <col> SEPARATOR <text>] [BEFORE <text>]):
# a manual's .TP entries, one a row: its KEY in bold (after BEFORE in
# italics; before SEPARATOR and its ARGUMENT in italics, when it has one),
# then its WHAT as a sentence and its MORE.
function(sc2335_roff_entries out json)
  cmake_parse_arguments(E "" "KEY;WHAT;MORE;ARGUMENT;SEPARATOR;BEFORE" "" ${ARGN})
  set(text "")
  string(JSON n LENGTH "${json}")
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last})
    string(JSON key GET "${json}" ${i} ${E_KEY})
    string(JSON what GET "${json}" ${i} ${E_WHAT})
    set(more "")
    set(argument "")
    if(E_MORE)
      string(JSON more GET "${json}" ${i} ${E_MORE})
    endif()
    if(E_ARGUMENT)
      string(JSON argument GET "${json}" ${i} ${E_ARGUMENT})
    endif()
    string(REPLACE "-" "\\-" key "${key}")
    string(REPLACE "-" "\\-" argument "${argument}")
    if(DEFINED E_BEFORE)
      string(APPEND text ".TP\n.IB ${E_BEFORE} ${key}\n")
    elseif(argument STREQUAL "")
      string(APPEND text ".TP\n.B ${key}\n")
    else()
      string(APPEND text ".TP\n.BI ${key} \"${E_SEPARATOR}${argument}\"\n")
    endif()
    sc2335_sentence(sentence "${what}")
    if(NOT more STREQUAL "")
      string(APPEND sentence " ${more}")
    endif()
    sc2335_roff(sentence "${sentence}")
    string(APPEND text "${sentence}\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A help text as a sentence: its first letter capital, a stop at its end.
function(sc2335_sentence out text)
  string(SUBSTRING "${text}" 0 1 first)
  string(SUBSTRING "${text}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(text "${first}${rest}")
  if(NOT text MATCHES "\\.$")
    string(APPEND text ".")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
