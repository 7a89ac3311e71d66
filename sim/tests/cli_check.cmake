# SPDX-License-Identifier: MIT
# Runs sc2335-sim once (or twice, for CHECK=same) and checks its exit status
# and output, as a person at the shell would see them.
#
#   -DSIM=<emulator|...|program>   the program, '|' between the words
#   -DARGS=<a|b|...>               its arguments
#   -DWORK=<folder>                a scratch folder of this test
#   -DRC=<status>                  the exit status wanted
#   -DOUT=<regex> / -DERR=<regex>  what standard output / error must match
#   -DONE_LINE_ERR=1               standard error is exactly one line
#   -DCHECK=same                   run twice into WORK/a and WORK/b; the files
#                                  must be byte-identical and complete, and
#                                  standard output the same but for the folder
#   -DSTDOUT=<file>                standard output into this file (/dev/full)
#   -DABSENT=<name>                after the run, WORK/<name> must not exist
#                                  and no temporary file be left in WORK
string(REPLACE "|" ";" sim "${SIM}")
string(REPLACE "|" ";" args "${ARGS}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run_sim dir)
  string(REPLACE "@DIR@" "${dir}" a "${args}")
  if(DEFINED STDOUT)
    execute_process(COMMAND ${sim} ${a} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc
                    OUTPUT_FILE "${STDOUT}" ERROR_VARIABLE err)
  else()
    execute_process(COMMAND ${sim} ${a} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "same")
  file(MAKE_DIRECTORY "${WORK}/a" "${WORK}/b")
  run_sim("${WORK}/a")
  string(REPLACE "${WORK}/a" "@DIR@" out_a "${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "first run: status ${rc}\n${err}")
  endif()
  run_sim("${WORK}/b")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "second run: status ${rc}\n${err}")
  endif()
  string(REPLACE "${WORK}/b" "@DIR@" out "${out}")
  if(NOT out_a STREQUAL out)
    message(FATAL_ERROR "standard output differs between the runs")
  endif()
  file(GLOB files RELATIVE "${WORK}/a" "${WORK}/a/*")
  list(LENGTH files n)
  if(n LESS 4)
    message(FATAL_ERROR "expected four files, got: ${files}")
  endif()
  foreach(f IN LISTS files)
    if(f MATCHES "tmp")
      message(FATAL_ERROR "temporary file left: ${f}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/a/${f}" "${WORK}/b/${f}"
                    RESULT_VARIABLE diff)
    if(NOT diff EQUAL 0)
      message(FATAL_ERROR "${f} differs between two runs with the same options")
    endif()
  endforeach()
  return()
endif()

run_sim("${WORK}")
if(NOT rc STREQUAL "${RC}")
  message(FATAL_ERROR "exit status ${rc}, wanted ${RC}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(DEFINED OUT AND NOT out MATCHES "${OUT}")
  message(FATAL_ERROR "standard output does not match '${OUT}':\n${out}")
endif()
if(DEFINED ERR AND NOT err MATCHES "${ERR}")
  message(FATAL_ERROR "standard error does not match '${ERR}':\n${err}")
endif()
if(ONE_LINE_ERR)
  string(REGEX MATCHALL "\n" nl "${err}")
  list(LENGTH nl lines)
  if(NOT lines EQUAL 1 OR NOT err MATCHES "\n$")
    message(FATAL_ERROR "standard error is not one line:\n${err}")
  endif()
endif()
if(DEFINED ABSENT)
  file(GLOB left "${WORK}/*")
  foreach(f IN LISTS left)
    if(f MATCHES "${ABSENT}")
      message(FATAL_ERROR "file left behind: ${f}")
    endif()
  endforeach()
endif()
