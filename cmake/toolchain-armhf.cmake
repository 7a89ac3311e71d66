# SPDX-License-Identifier: MIT
# Toolchain file for the 32-bit ARM Linux target.
#
# 32-bit ARM Linux (hard-float) through the Debian cross toolchain; programs
# built here run under qemu-arm with the cross sysroot.
#
# Libraries and packages are searched in the sysroot and in the prefixes
# named by CMAKE_PREFIX_PATH or CMAKE_FIND_ROOT_PATH (lists are allowed),
# each taken as one more root. So a package installed elsewhere for this
# target is found with -DCMAKE_PREFIX_PATH=<dir> (for example this plug-in,
# installed with `cmake --install <build> --prefix <dir>`), and Debian's
# armhf packages, installed with multiarch into /usr/lib/arm-linux-gnueabihf,
# with -DCMAKE_PREFIX_PATH=/usr. -Dsc2335_DIR=<dir>/lib/cmake/sc2335 also
# works.
#
# A board's own toolchain: -DSC2335_CROSS=<dir>/bin/<triplet> names its
# compilers (<triplet>-gcc, <triplet>-g++; a bare <triplet> is taken from
# PATH) and -DCMAKE_SYSROOT=<dir> its sysroot, with whatever C library it
# holds (glibc, musl, uClibc-ng); programs run under qemu-arm with it.
#
# -DSC2335_LIBC=musl builds against Debian's musl for armhf (musl-dev:armhf)
# with the cross compiler and musl's gcc specs file: musl's headers and
# libc, the cross compiler's own C++ headers (the plug-in takes only
# templates and C wrappers from them), and the kernel's headers from the
# cross sysroot. Programs run under qemu-arm with musl's loader.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
# The compile checks of project() read this file again: they get the choices too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SC2335_CROSS SC2335_LIBC)
if(NOT SC2335_CROSS)
  set(SC2335_CROSS arm-linux-gnueabihf)
endif()
set(CMAKE_C_COMPILER ${SC2335_CROSS}-gcc)
set(CMAKE_CXX_COMPILER ${SC2335_CROSS}-g++)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

foreach(root ${CMAKE_PREFIX_PATH})
  if(NOT root IN_LIST CMAKE_FIND_ROOT_PATH)
    list(APPEND CMAKE_FIND_ROOT_PATH ${root})
  endif()
endforeach()
if(CMAKE_SYSROOT)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${CMAKE_SYSROOT})
elseif(SC2335_LIBC STREQUAL "musl")
  set(sc2335_musl_arch arm-linux-musleabihf)
  set(sc2335_musl_specs /usr/lib/${sc2335_musl_arch}/musl-gcc.specs)
  if(NOT EXISTS ${sc2335_musl_specs})
    message(FATAL_ERROR "toolchain: no ${sc2335_musl_specs}: install the Debian package musl-dev:armhf")
  endif()
  set(CMAKE_LIBRARY_ARCHITECTURE ${sc2335_musl_arch})
  # The kernel's headers alone, without the cross sysroot's C library, and
  # the one macro of glibc that the C++ headers' configuration asks for.
  set(sc2335_musl_inc ${CMAKE_BINARY_DIR}/musl-include)
  file(MAKE_DIRECTORY ${sc2335_musl_inc}/kernel)
  foreach(dir linux asm asm-generic)
    file(CREATE_LINK /usr/arm-linux-gnueabihf/include/${dir} ${sc2335_musl_inc}/kernel/${dir} SYMBOLIC)
  endforeach()
  file(WRITE ${sc2335_musl_inc}/glibc-version.h
       "/* musl is no glibc: the C++ headers' glibc version checks all fail. */\n"
       "#define __GLIBC_PREREQ(maj, min) 0\n")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion OUTPUT_VARIABLE sc2335_gxx_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(sc2335_cxx_inc /usr/arm-linux-gnueabihf/include/c++/${sc2335_gxx_version})
  set(CMAKE_C_FLAGS_INIT "-specs=${sc2335_musl_specs} -isystem ${sc2335_musl_inc}/kernel")
  set(CMAKE_CXX_FLAGS_INIT
      "-specs=${sc2335_musl_specs} -include ${sc2335_musl_inc}/glibc-version.h -isystem ${sc2335_cxx_inc} -isystem ${sc2335_cxx_inc}/arm-linux-gnueabihf -isystem ${sc2335_musl_inc}/kernel")
  # There is no C++ library for musl here, so a C++ program does not link
  # (the plug-in needs none): the compiler checks build a static library.
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  # musl's loader, which is its libc, is the machine's /lib/ld-musl-armhf.so.1.
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
else()
  set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
  if(NOT /usr/arm-linux-gnueabihf IN_LIST CMAKE_FIND_ROOT_PATH)
    list(PREPEND CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf)
endif()
