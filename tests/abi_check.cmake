# SPDX-License-Identifier: MIT
# Checks the dynamic interface of the built plug-in:
# - the defined dynamic symbols are exactly the exported names below, none
#   of them C++-mangled;
# - the undefined ones are only C-library functions and data (versioned
#   against the C library) and the seven platform functions, which the host
#   process provides;
# - the only NEEDED entry is the C library.
# Usage: cmake -DLIB=<libsc2335.so> [-DREADELF=<readelf>] -P abi_check.cmake

if(NOT READELF)
  set(READELF readelf)
endif()

set(expected
  stSnsSC2335Obj g_pastSc2335 g_aunSc2335BusInfo
  sc2335_i2c_addr sc2335_addr_byte sc2335_data_byte
  sc2335_i2c_init sc2335_i2c_exit sc2335_read_register sc2335_write_register
  sc2335_init sc2335_exit sc2335_linear_1080P30_init sc2335_standby sc2335_restart)
set(platform
  QZ_API_ISP_SensorRegCallBack QZ_API_AE_SensorRegCallBack QZ_API_AWB_SensorRegCallBack
  QZ_API_ISP_SensorUnRegCallBack QZ_API_AE_SensorUnRegCallBack QZ_API_AWB_SensorUnRegCallBack
  QZ_API_ISP_QueryExposureInfo)
# Weak references the C runtime start files leave in every shared object.
set(runtime_weak __gmon_start__ _ITM_deregisterTMCloneTable _ITM_registerTMCloneTable __cxa_finalize)

execute_process(COMMAND ${READELF} --dyn-syms -W ${LIB} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIB}")
endif()
execute_process(COMMAND ${READELF} -d -W ${LIB} OUTPUT_VARIABLE dyn)

set(errors "")
set(defined "")
string(REPLACE "\n" ";" lines "${syms}")
foreach(line IN LISTS lines)
  # Num: Value Size Type Bind Vis Ndx Name
  if(NOT line MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9x]+ +([A-Z_]+) +([A-Z_]+) +([A-Z_]+) +([A-Z0-9]+) *(.*)$")
    continue()
  endif()
  set(type ${CMAKE_MATCH_1})
  set(bind ${CMAKE_MATCH_2})
  set(ndx ${CMAKE_MATCH_4})
  set(name "${CMAKE_MATCH_5}")
  string(REGEX REPLACE " \\([0-9]+\\)$" "" name "${name}")
  if(name STREQUAL "" OR bind STREQUAL "LOCAL")
    continue()
  endif()
  string(REGEX REPLACE "@.*$" "" base "${name}")
  if(base MATCHES "^_Z")
    string(APPEND errors "  C++ name in the dynamic symbol table: ${name}\n")
  endif()
  if(ndx STREQUAL "UND")
    list(FIND platform "${base}" p)
    list(FIND runtime_weak "${base}" w)
    if(p GREATER -1)
      continue()
    elseif(w GREATER -1 AND bind STREQUAL "WEAK")
      continue()
    elseif(name MATCHES "@GLIBC_")
      continue()
    endif()
    string(APPEND errors "  unexpected undefined symbol: ${name}\n")
  else()
    list(APPEND defined "${base}")
    list(FIND expected "${base}" e)
    if(e EQUAL -1)
      string(APPEND errors "  unexpected exported symbol: ${name} (${type})\n")
    endif()
  endif()
endforeach()

foreach(name IN LISTS expected)
  list(FIND defined "${name}" d)
  if(d EQUAL -1)
    string(APPEND errors "  missing exported symbol: ${name}\n")
  endif()
endforeach()

string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]]*)\\]" needed_lines "${dyn}")
set(needed "")
foreach(l IN LISTS needed_lines)
  string(REGEX REPLACE ".*\\[([^]]*)\\].*" "\\1" lib "${l}")
  list(APPEND needed "${lib}")
  if(NOT lib MATCHES "^libc\\.so\\.[0-9]+$")
    string(APPEND errors "  unexpected NEEDED entry: ${lib}\n")
  endif()
endforeach()

list(LENGTH defined ndefined)
if(errors)
  message(FATAL_ERROR "ABI check of ${LIB} failed:\n${errors}")
endif()
message(STATUS "ABI of ${LIB}: ${ndefined} exported names, NEEDED: ${needed}")
