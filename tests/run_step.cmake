# SPDX-License-Identifier: MIT
# run(WHAT COMMAND...): one step of a check script; a failure stops the check
# with the step's name and its output. The step's standard output is left in
# `out` for the caller.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (exit ${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
