# SPDX-License-Identifier: MIT
# Runs the example application against the plug-in under the preloaded
# virtual sensor (under the emulator for a cross build) and checks its exit
# status, its last line and the sensor's registers at exit: the start-up
# table's stream-on and the last frame's exposure as the example's platform
# wrote them from the register update list.
# Usage: cmake -DEXAMPLE=... -DPLUGIN=... -DVSENSOR=... -DWORK_DIR=... [-DEMULATOR=...] -P example_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(dump ${WORK_DIR}/registers.txt)
if(EMULATOR)
  # The preload is the emulated program's, not the emulator's.
  set(cmd ${EMULATOR} -E LD_PRELOAD=${VSENSOR} ${EXAMPLE} ${PLUGIN} 3)
else()
  set(cmd ${CMAKE_COMMAND} -E env LD_PRELOAD=${VSENSOR} ${EXAMPLE} ${PLUGIN} 3)
endif()
set(ENV{SC2335_VSENSOR_DUMP} ${dump})
execute_process(COMMAND ${cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "all steps succeeded\n$" OR NOT out MATCHES "/dev/i2c-3")
  message(FATAL_ERROR "example failed (exit ${rc}):\n${err}")
endif()
if(NOT EXISTS ${dump})
  message(FATAL_ERROR "no register dump from the virtual sensor:\n${err}")
endif()
file(READ ${dump} regs)
# Register = value at exit: stream on; 25 fps (frame-length register 1350);
# integration time 1000 lines; analogue gain code 0x1f5d (11904);
# digital gain code 0x0180 (2048); 0x363c for a sensor reading 0 at 0x3040.
set(expected
  "0x0100 0x01" "0x320e 0x05" "0x320f 0x46" "0x3e00 0x00" "0x3e01 0x3e" "0x3e02 0x80"
  "0x3e08 0x1f" "0x3e09 0x5d" "0x3e06 0x01" "0x3e07 0x80" "0x363c 0x07")
foreach(line IN LISTS expected)
  string(FIND "${regs}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "register dump lacks \"${line}\":\n${regs}")
  endif()
endforeach()
