# SPDX-License-Identifier: MIT
# A chart capture read back by LibRaw's own tools: raw-identify sees the
# size, the CFA pattern, the black level, the as-shot white balance, the
# exposure and the ISO speed; dcraw_emu renders it.
#
#   -DSIM=<emulator|...|program>  -DWORK=<folder>
#   -DRAW_IDENTIFY=<path>  -DDCRAW_EMU=<path>
string(REPLACE "|" ";" sim "${SIM}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(tool RAW_IDENTIFY DCRAW_EMU)
  if(NOT EXISTS "${${tool}}")
    message(FATAL_ERROR "LibRaw's tools are missing (Debian: libraw-bin; scripts/ensure-packages.sh colour)")
  endif()
endforeach()

execute_process(COMMAND ${sim} --scene chart --illuminant 3213 --lux 300 --chart 900,600,800,-20 --target 32
                        --frames 40 --every 0 --capture chart.dng
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "capture written to chart.dng")
  message(FATAL_ERROR "capture: status ${rc}\n${out}\n${err}")
endif()
execute_process(COMMAND ${RAW_IDENTIFY} -v chart.dng WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc
                OUTPUT_VARIABLE id ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "raw-identify: status ${rc}\n${err}")
endif()
foreach(want "Full size: +1920 x 1080" "Filter pattern: RGGBRGGB" "\nblack: 260\n" "Shutter: 1/[0-9]"
             "ISO speed: [1-9]" "UniqueCameraModel: =sc2335-sim virtual camera="
             "As shot +1\\.[0-9]+ 1 [0-9.]+ 0")
  if(NOT id MATCHES "${want}")
    message(FATAL_ERROR "raw-identify -v does not show '${want}':\n${id}")
  endif()
endforeach()
execute_process(COMMAND ${DCRAW_EMU} -T -w chart.dng WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS "${WORK}/chart.dng.tiff")
  message(FATAL_ERROR "dcraw_emu: status ${rc}\n${err}")
endif()
file(SIZE "${WORK}/chart.dng.tiff" size)
if(size LESS 1920)
  message(FATAL_ERROR "dcraw_emu wrote ${size} bytes")
endif()
