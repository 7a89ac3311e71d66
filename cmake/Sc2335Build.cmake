# SPDX-License-Identifier: MIT
# The plug-in's compiler and linker settings and the function that adds the library.
#
# The library is C++20 without exceptions, RTTI or thread-safe statics, so it
# needs neither libstdc++ nor libgcc_s at run time: its only NEEDED entry is
# the C library. Only the names of sc2335.map are exported.

set(SC2335_WARNINGS -Wall -Wextra -Wconversion -Wshadow)
if(SC2335_WERROR)
  list(APPEND SC2335_WARNINGS -Werror)
endif()
set(SC2335_LIB_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fvisibility=hidden -fvisibility-inlines-hidden)

# Adds the shared library NAME and, for the main build, its static twin
# NAME_static (output name NAME). COMBINED selects the combined-transfer read.
function(sc2335_add_library name combined)
  add_library(${name}_objects OBJECT ${SC2335_SOURCES})
  target_include_directories(${name}_objects PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  target_link_libraries(${name}_objects PRIVATE sc2335_private)
  set_property(GLOBAL APPEND PROPERTY SC2335_PRIVATE_TARGETS ${name}_objects)
  target_compile_options(${name}_objects PRIVATE ${SC2335_WARNINGS} ${SC2335_LIB_FLAGS})
  if(combined)
    target_compile_definitions(${name}_objects PRIVATE SC2335_I2C_COMBINED_READ=1)
  endif()

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  set_property(GLOBAL APPEND PROPERTY SC2335_PLUGIN_TARGETS ${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_options(${name} PRIVATE
    -Wl,--as-needed -static-libgcc
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/sc2335.map)
  set_target_properties(${name} PROPERTIES
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/sc2335.map
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # Built from the committed default tuning until sc2335_use_tuning says otherwise.
  sc2335_tuning_note(${name} ${SC2335_DEFAULT_TUNING_FILE})

  if(name STREQUAL "sc2335")
    add_library(${name}_static STATIC $<TARGET_OBJECTS:${name}_objects>)
    set_target_properties(${name}_static PROPERTIES OUTPUT_NAME ${name})
    set_property(GLOBAL APPEND PROPERTY SC2335_PLUGIN_TARGETS ${name}_static)
    target_include_directories(${name}_static PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  endif()
endfunction()

# Compiles the workbench's TARGETS in batches of up to 8 sources, one
# translation unit each: their sources share header-only libraries (JSON for
# Modern C++, CLI11, Eigen) that cost more to parse and instantiate than the
# sources themselves, and a batch does that once. Generated sources (embedded
# files) stay apart. SC2335_BATCH_BUILD=OFF compiles one file at a time.
function(sc2335_batch_build)
  if(SC2335_BATCH_BUILD)
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# Adds SC2335_PIXEL_CODE_FLAGS to the TARGETS that hold the workbench's
# pixel loops and matrix algebra (the colour library, the calibration, the
# simulator's core). The host-asan preset gives -O1 there: unoptimised and
# sanitized, that code (Eigen's above all) runs ten times slower, and the
# tests that capture and calibrate whole frames with it would take most of
# the suite's time. Its -Wno-maybe-uninitialized answers GCC 12, which warns
# falsely of std::regex's std::function members when it optimises sanitized
# code.
function(sc2335_pixel_code)
  if(SC2335_PIXEL_CODE_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${SC2335_PIXEL_CODE_FLAGS}")
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE ${flags})
    endforeach()
  endif()
endfunction()

# Gives a workbench TARGET the plug-in's private headers. Only the white-box
# users named in ARCHITECTURE.md take them; the architecture check
# (tests/architecture_check.py) allows a private include only in their
# sources and in what the build lists with FILES (a check compiled by hand).
function(sc2335_white_box)
  cmake_parse_arguments(W "" "" "TARGETS;FILES" ${ARGN})
  foreach(t IN LISTS W_TARGETS)
    target_link_libraries(${t} PRIVATE sc2335_private)
    set_property(GLOBAL APPEND PROPERTY SC2335_PRIVATE_TARGETS ${t})
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    foreach(s IN LISTS sources)
      if(NOT s MATCHES "^\\$<")
        get_filename_component(s ${s} ABSOLUTE BASE_DIR ${dir})
        set_property(GLOBAL APPEND PROPERTY SC2335_WHITE_BOX_FILES ${s})
      endif()
    endforeach()
  endforeach()
  foreach(f IN LISTS W_FILES)
    get_filename_component(f ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY SC2335_WHITE_BOX_FILES ${f})
  endforeach()
endfunction()

# Sets OUT to the targets of the build below DIR.
function(sc2335_targets_below dir out)
  set(dirs ${dir})
  set(found "")
  while(dirs)
    list(POP_FRONT dirs d)
    get_property(subs DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subs})
    get_property(targets DIRECTORY ${d} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND found ${targets})
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Writes FILE: one line "target folder" for every target of the build below
# DIR that has the private headers in reach (src/ among its include folders,
# or sc2335_private linked) without being the plug-in's own or a white-box
# user. The architecture check fails on each.
function(sc2335_list_private_reach dir file)
  get_property(allowed GLOBAL PROPERTY SC2335_PRIVATE_TARGETS)
  sc2335_targets_below(${dir} targets)
  set(lines "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(t STREQUAL "sc2335_private" OR type STREQUAL "UTILITY" OR ${t} IN_LIST allowed)
      continue()
    endif()
    set(reach "")
    foreach(prop INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      if(type STREQUAL "INTERFACE_LIBRARY" AND NOT prop MATCHES "^INTERFACE_")
        continue()
      endif()
      get_target_property(v ${t} ${prop})
      if(v)
        string(APPEND reach ";${v};")
      endif()
    endforeach()
    string(FIND "${reach}" "${PROJECT_SOURCE_DIR}/src;" a)
    string(FIND "${reach}" "${PROJECT_SOURCE_DIR}/src>" b)
    string(FIND "${reach}" "${PROJECT_SOURCE_DIR}/src/" c)
    string(FIND "${reach}" "sc2335_private" e)
    if(a GREATER -1 OR b GREATER -1 OR c GREATER -1 OR e GREATER -1)
      string(APPEND lines "${t} ${where}/\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${lines}")
endfunction()

# Writes FILE: one line "target folder/ how" for every program (executable
# target) of the build below DIR, how it takes the plug-in: "links" (a
# build of the plug-in among its link libraries), "dlopen" (it depends on a
# build of the plug-in, which it loads at run time, or its own sources call
# dlopen) or "none". The architecture check holds ARCHITECTURE.md's table
# of them to it.
function(sc2335_list_plugin_users dir file)
  get_property(plugins GLOBAL PROPERTY SC2335_PLUGIN_TARGETS)
  list(TRANSFORM plugins PREPEND "sc2335::" OUTPUT_VARIABLE aliases)
  list(APPEND plugins ${aliases})
  sc2335_targets_below(${dir} targets)
  set(lines "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    set(how none)
    foreach(prop MANUALLY_ADDED_DEPENDENCIES LINK_LIBRARIES)
      get_target_property(v ${t} ${prop})
      foreach(dep IN LISTS v)
        if(dep IN_LIST plugins)
          set(how ${prop})
        endif()
      endforeach()
    endforeach()
    get_target_property(source_dir ${t} SOURCE_DIR)
    if(how STREQUAL "none")
      get_target_property(sources ${t} SOURCES)
      foreach(src IN LISTS sources)
        get_filename_component(src ${src} ABSOLUTE BASE_DIR ${source_dir})
        if(EXISTS ${src} AND NOT IS_DIRECTORY ${src})
          file(STRINGS ${src} calls REGEX "dlopen\\(")
          if(calls)
            set(how MANUALLY_ADDED_DEPENDENCIES)
          endif()
        endif()
      endforeach()
    endif()
    string(REPLACE "MANUALLY_ADDED_DEPENDENCIES" "dlopen" how "${how}")
    string(REPLACE "LINK_LIBRARIES" "links" how "${how}")
    file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${source_dir})
    string(APPEND lines "${t} ${where}/ ${how}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${lines}")
endfunction()
