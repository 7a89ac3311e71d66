# SPDX-License-Identifier: MIT
# The installed package as an integrator uses it. Installs the build into a
# throwaway prefix, moves the prefix elsewhere (nothing may point back at
# the install location), checks the files, then builds and runs consumers
# against it, for the build's own target (under the emulator for a cross
# build):
# - the example application built by hand with `pkg-config --cflags`;
# - a CMake project (install_consumer) that finds the package, checks its
#   read variant, links the shared and the static library and builds the
#   example with sc2335::headers. A cross build finds the package through
#   the installed toolchain file and CMAKE_PREFIX_PATH, as a native one.
# Both examples run the plug-in named by the .pc file's plugin variable
# under the preloaded virtual sensor.
# Usage: cmake -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=... -DCC=... -DPKG_CONFIG=...
#              -DI2C_READ=plain|combined -DVSENSOR=... [-DCROSS=ON -DEMULATOR=...] [-DPC_PREFIX=/usr]
#              -P install_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(staged ${WORK_DIR}/staged)
set(prefix ${WORK_DIR}/prefix)

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staged})
file(RENAME ${staged} ${prefix})

# The library folder, lib, lib64 or lib/<multiarch>: where the .pc file went.
file(GLOB_RECURSE pc_file ${prefix}/lib*/sc2335.pc)
if(NOT pc_file MATCHES "^([^;]*)/pkgconfig/sc2335.pc$")
  message(FATAL_ERROR "not installed once: ${prefix}/lib*/pkgconfig/sc2335.pc (found: '${pc_file}')")
endif()
set(libdir ${CMAKE_MATCH_1})
foreach(f libsc2335.so libsc2335.a pkgconfig/sc2335.pc cmake/sc2335/sc2335Config.cmake)
  if(NOT EXISTS ${libdir}/${f})
    message(FATAL_ERROR "not installed: ${libdir}/${f}")
  endif()
endforeach()
foreach(f include/sc2335/sc2335.h include/sc2335/sns_platform.h include/sc2335/sns_regs.h
          include/sc2335/sns_types.h share/sc2335/toolchain-armhf.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${prefix}/${f}")
  endif()
endforeach()

# pkg-config: the prefix comes from the file's own place; a .pc written for
# a fixed prefix (PC_PREFIX, -DSC2335_PC_RELOCATABLE=OFF) names that prefix,
# and is pointed at the moved tree with --define-variable.
set(ENV{PKG_CONFIG_LIBDIR} ${libdir}/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
set(pc_args)
if(PC_PREFIX)
  run("pkg-config --variable=prefix" ${PKG_CONFIG} --variable=prefix sc2335)
  string(STRIP "${out}" pc_prefix)
  if(NOT pc_prefix STREQUAL PC_PREFIX)
    message(FATAL_ERROR "pkg-config prefix is '${pc_prefix}', the build's install prefix is '${PC_PREFIX}'")
  endif()
  set(pc_args --define-variable=prefix=${prefix})
endif()
run("pkg-config --cflags" ${PKG_CONFIG} ${pc_args} --cflags sc2335)
string(STRIP "${out}" cflags)
string(REGEX REPLACE "^-I" "" incdir "${cflags}")
file(REAL_PATH "${incdir}" incdir)
if(NOT incdir STREQUAL "${prefix}/include")
  message(FATAL_ERROR "pkg-config --cflags points at ${incdir}, not ${prefix}/include")
endif()
foreach(var i2c_read plugin)
  run("pkg-config --variable=${var}" ${PKG_CONFIG} ${pc_args} --variable=${var} sc2335)
  string(STRIP "${out}" pc_${var})
endforeach()
if(NOT pc_i2c_read STREQUAL I2C_READ)
  message(FATAL_ERROR "pkg-config i2c_read is '${pc_i2c_read}', the build's is '${I2C_READ}'")
endif()
if(NOT EXISTS "${pc_plugin}")
  message(FATAL_ERROR "pkg-config plugin names a missing file: ${pc_plugin}")
endif()
run("pkg-config --libs" ${PKG_CONFIG} ${pc_args} --libs sc2335)
if(NOT out MATCHES "-lsc2335")
  message(FATAL_ERROR "pkg-config --libs without the library: ${out}")
endif()

# The example by hand: headers from pkg-config, the platform functions
# exported with -rdynamic, dlopen from the C library (-ldl for older ones).
set(pc_example ${WORK_DIR}/pc_example)
run("example build with pkg-config" ${CC} ${cflags} -o ${pc_example}
    ${SOURCE_DIR}/examples/sc2335_example.c -rdynamic -ldl)

# The CMake consumer.
set(args -S ${SOURCE_DIR}/tests/install_consumer -B ${WORK_DIR}/consumer
    -DSC2335_EXAMPLES_DIR=${SOURCE_DIR}/examples -DEXPECTED_I2C_READ=${I2C_READ})
list(APPEND args -DCMAKE_PREFIX_PATH=${prefix})
if(CROSS)
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${prefix}/share/sc2335/toolchain-armhf.cmake)
endif()
run("consumer configure" ${CMAKE_COMMAND} ${args})
run("consumer build" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)

# Run them: the linked consumers, then both examples under the virtual sensor.
foreach(program consumer consumer_static)
  run("${program}" ${EMULATOR} ${WORK_DIR}/consumer/${program})
endforeach()
foreach(example ${pc_example} ${WORK_DIR}/consumer/examples/sc2335_example)
  if(CROSS)
    set(cmd ${EMULATOR} -E LD_PRELOAD=${VSENSOR} ${example} ${pc_plugin})
  else()
    set(cmd ${CMAKE_COMMAND} -E env LD_PRELOAD=${VSENSOR} ${example} ${pc_plugin})
  endif()
  run("${example}" ${cmd})
  if(NOT out MATCHES "all steps succeeded\n$")
    message(FATAL_ERROR "${example} did not finish:\n${out}")
  endif()
endforeach()
message(STATUS "installed package builds and runs its consumers: ${prefix}")
