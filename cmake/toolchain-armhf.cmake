# SPDX-License-Identifier: MIT
# Toolchain file for the 32-bit ARM Linux target.
#
# 32-bit ARM Linux (hard-float) through the Debian cross toolchain; programs
# built here run under qemu-arm with the cross sysroot.
#
# Libraries and packages are searched in the sysroot only. A package
# installed elsewhere for this target (for example this plug-in, installed
# with `cmake --install <build> --prefix <dir>`) is found by naming its prefix
# as one more root: -DCMAKE_FIND_ROOT_PATH=<dir> (a list is allowed), or by
# pointing at its CMake folder: -Dsc2335_DIR=<dir>/lib/cmake/sc2335.
# CMAKE_PREFIX_PATH alone does not reach it: every prefix is re-rooted.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
if(NOT "/usr/arm-linux-gnueabihf" IN_LIST CMAKE_FIND_ROOT_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf)
