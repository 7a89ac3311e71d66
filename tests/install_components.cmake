# SPDX-License-Identifier: MIT
# Each install component installs after building the library alone (the
# sc2335 target), into a prefix of its own, with exactly its own files:
# runtime the shared library, development the headers and package files,
# tools nothing (none of its programs was built).
# Usage: cmake -DSOURCE_DIR=... -DWORK_DIR=... -P install_components.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)
set(build ${WORK_DIR}/build)
run("configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_LIBDIR=lib
    -DSC2335_BUILD_TESTS=OFF -DSC2335_BUILD_BENCHMARKS=OFF -DSC2335_BUILD_EXAMPLES=OFF -DSC2335_BUILD_SIM=OFF)
run("build of the sc2335 target" ${CMAKE_COMMAND} --build ${build} --target sc2335)

# component|files it must install, relative to its prefix, comma-separated
set(cases
    "runtime|lib/libsc2335.so.1,lib/libsc2335.so.${VERSION}"
    "development|include/sc2335/sc2335.h,lib/libsc2335.a,lib/libsc2335.so,lib/pkgconfig/sc2335.pc,lib/cmake/sc2335/sc2335Config.cmake,share/sc2335/toolchain-armhf.cmake"
    "tools|")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  string(REPLACE "," ";" case "${case}")
  list(POP_FRONT case component)
  set(prefix ${WORK_DIR}/${component})
  run("install of ${component}" ${CMAKE_COMMAND} --install ${build} --component ${component} --prefix ${prefix})
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
  foreach(f IN LISTS case)
    if(NOT f IN_LIST installed)
      message(FATAL_ERROR "component ${component} did not install ${f}; it installed: ${installed}")
    endif()
  endforeach()
  if(NOT component STREQUAL "development")
    list(REMOVE_ITEM installed ${case})
    if(installed)
      message(FATAL_ERROR "component ${component} installed files of another: ${installed}")
    endif()
  endif()
endforeach()
