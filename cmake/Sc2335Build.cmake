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
  target_compile_options(${name}_objects PRIVATE ${SC2335_WARNINGS} ${SC2335_LIB_FLAGS})
  if(combined)
    target_compile_definitions(${name}_objects PRIVATE SC2335_I2C_COMBINED_READ=1)
  endif()

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_options(${name} PRIVATE
    -Wl,--as-needed -static-libgcc
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/sc2335.map)
  set_target_properties(${name} PROPERTIES
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/sc2335.map
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

  if(name STREQUAL "sc2335")
    add_library(${name}_static STATIC $<TARGET_OBJECTS:${name}_objects>)
    set_target_properties(${name}_static PROPERTIES OUTPUT_NAME ${name})
    target_include_directories(${name}_static PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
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
