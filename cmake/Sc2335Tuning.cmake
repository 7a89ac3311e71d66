# SPDX-License-Identifier: MIT
# The tuning file the ISP tables and the AWB constants are built from: -DSC2335_TUNING=FILE.
#
# Without SC2335_TUNING the library takes the fragments committed in
# src/defaults/tuning/, made from src/defaults/tuning.json. With it, the
# generator checks the file at configure time (one line per broken rule, and
# configure fails) and writes the fragments into the build folder at build
# time, ahead of the committed ones on the include path. The tuning's name
# and the SHA-256 of its file end up in the .pc and CMake package files and
# in sc2335-sim.

set(SC2335_TUNING "" CACHE FILEPATH
    "Tuning file to build the ISP tables and the AWB constants from (empty: src/defaults/tuning.json, as committed)")
set(SC2335_DEFAULT_TUNING_FILE ${PROJECT_SOURCE_DIR}/src/defaults/tuning.json)
set(SC2335_TUNING_GENERATOR ${PROJECT_SOURCE_DIR}/tools/gen_isp_tables.py)
# The host's python3, also in a cross build.
find_program(SC2335_PYTHON3 python3 NO_CMAKE_FIND_ROOT_PATH)

# A tuning file's path goes into the build's rules: control characters,
# '"', '\' and ';', which CMake's lists and the build files cannot carry,
# are refused.
function(sc2335_check_tuning_path file)
  string(ASCII 1 first_control)
  string(ASCII 31 last_control)
  string(ASCII 127 delete)
  if("${file}" MATCHES "[${first_control}-${last_control}${delete}\"\\;]")
    message(FATAL_ERROR "sc2335: the tuning file's path must not hold control characters, '\"', '\\' or ';'")
  endif()
endfunction()

# Checks FILE against every rule; a broken file stops the configure.
function(sc2335_check_tuning file)
  sc2335_check_tuning_path("${file}")
  if(NOT SC2335_PYTHON3)
    message(FATAL_ERROR "sc2335: building from a tuning file needs python3 (Debian package python3)")
  endif()
  execute_process(COMMAND ${SC2335_PYTHON3} ${SC2335_TUNING_GENERATOR} --tuning ${file} --validate
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sc2335: the tuning file ${file} breaks the rules listed above")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()

# Sets <prefix>_NAME and <prefix>_SHA256 from a checked tuning file. The
# name reaches the .pc file, the CMake package file and a compiler define:
# it is taken only in its alphabet (docs/tuning.md), which needs no quoting
# in any of them, and matched whole here too, since the committed default
# file is read without the generator.
function(sc2335_tuning_identity file prefix)
  file(READ ${file} text)
  string(JSON name ERROR_VARIABLE err GET "${text}" name)
  string(LENGTH "${name}" length)
  if(err OR NOT name MATCHES "^[A-Za-z0-9][-A-Za-z0-9._]*$" OR length GREATER 64)
    message(FATAL_ERROR "sc2335: ${file}: the tuning's name must be 1 to 64 letters, digits, '.', '_' or '-', "
                        "starting with a letter or digit")
  endif()
  file(SHA256 ${file} hash)
  set(${prefix}_NAME ${name} PARENT_SCOPE)
  set(${prefix}_SHA256 ${hash} PARENT_SCOPE)
endfunction()

# Refuses a folder that would reach the .pc file, the CMake package files
# or a compiler define unquotable: it must be printable ASCII without
# spaces, quotes, backslashes, '$', '#', ';' or '`' (pkg-config has no
# quoting that every reader of a .pc file undoes).
function(sc2335_check_package_path var)
  if(NOT "${${var}}" MATCHES "^[-A-Za-z0-9_./+,=@~:]*$")
    message(FATAL_ERROR "sc2335: ${var} must be printable ASCII without spaces, quotes, backslashes, '$', "
                        "'#', ';' or '`', since it is written into the .pc file and the tools")
  endif()
endfunction()

# Names tuning FILE in library NAME's note (.note.sc2335.tuning, never
# loaded): the one source the library has beyond the objects it shares.
function(sc2335_tuning_note name file)
  sc2335_tuning_identity(${file} NOTE)
  set(note ${CMAKE_CURRENT_BINARY_DIR}/${name}_tuning_note.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tuning_note.cpp.in ${note} @ONLY)
  target_sources(${name} PRIVATE ${note})
endfunction()

# Builds library NAME (made by sc2335_add_library) from tuning FILE, checked
# already: the fragments, the same files as the committed ones, go to
# OUT/defaults/tuning/ at build time; its note names FILE's tuning.
function(sc2335_use_tuning name file out)
  file(GLOB committed RELATIVE ${PROJECT_SOURCE_DIR}/src/defaults/tuning
       ${PROJECT_SOURCE_DIR}/src/defaults/tuning/*.inc)
  list(TRANSFORM committed PREPEND ${out}/defaults/tuning/ OUTPUT_VARIABLE frags)
  add_custom_command(OUTPUT ${frags}
    COMMAND ${SC2335_PYTHON3} ${SC2335_TUNING_GENERATOR} --tuning ${file} --out ${out}/defaults/tuning
    DEPENDS ${file} ${SC2335_TUNING_GENERATOR} ${PROJECT_SOURCE_DIR}/tools/tuning_limits.json
    COMMENT "Generating the ISP tuning tables of ${name} from ${file}"
    VERBATIM)
  add_custom_target(${name}_tuning DEPENDS ${frags})
  add_dependencies(${name}_objects ${name}_tuning)
  target_include_directories(${name}_objects BEFORE PRIVATE ${out})
  sc2335_tuning_note(${name} ${file})
endfunction()

foreach(var CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
  sc2335_check_package_path(${var})
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  sc2335_check_package_path(CMAKE_INSTALL_PREFIX)
endif()

if(SC2335_TUNING)
  sc2335_check_tuning_path("${SC2335_TUNING}")
  get_filename_component(SC2335_TUNING_FILE "${SC2335_TUNING}" ABSOLUTE)
  sc2335_check_tuning(${SC2335_TUNING_FILE})
else()
  set(SC2335_TUNING_FILE ${SC2335_DEFAULT_TUNING_FILE})
endif()
sc2335_tuning_identity(${SC2335_TUNING_FILE} SC2335_TUNING)
sc2335_tuning_identity(${SC2335_DEFAULT_TUNING_FILE} SC2335_DEFAULT_TUNING)
message(STATUS "sc2335: tuning ${SC2335_TUNING_NAME} (${SC2335_TUNING_FILE}, sha256 ${SC2335_TUNING_SHA256})")
