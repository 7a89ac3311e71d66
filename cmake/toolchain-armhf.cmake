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
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
foreach(root /usr/arm-linux-gnueabihf ${CMAKE_PREFIX_PATH})
  if(NOT root IN_LIST CMAKE_FIND_ROOT_PATH)
    list(APPEND CMAKE_FIND_ROOT_PATH ${root})
  endif()
endforeach()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf)
