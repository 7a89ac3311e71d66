# SPDX-License-Identifier: MIT
# The public headers, all of them in one translation unit, compile cleanly
# (-pedantic, warnings as errors) under every C and C++ standard an
# integrator may build with: C99 and later, C++11 and later.
# Usage: cmake -DCC=... -DCXX=... -DINCLUDE_DIR=... -DWORK_DIR=... -P headers_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(GLOB headers RELATIVE ${INCLUDE_DIR} ${INCLUDE_DIR}/sc2335/*.h)
set(source "")
foreach(h IN LISTS headers)
  string(APPEND source "#include <${h}>\n")
endforeach()
string(APPEND source "int main(void) { return (int)sizeof(SnsRegsInfo) == 0; }\n")
file(WRITE ${WORK_DIR}/all_headers.c "${source}")
file(WRITE ${WORK_DIR}/all_headers.cpp "${source}")

# compiler|standard|source
set(cases
    "${CC}|c99|c" "${CC}|c11|c" "${CC}|c17|c"
    "${CXX}|c++11|cpp" "${CXX}|c++17|cpp" "${CXX}|c++20|cpp")
set(failed "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 compiler)
  list(GET case 1 std)
  list(GET case 2 ext)
  execute_process(COMMAND ${compiler} -std=${std} -pedantic -Wall -Wextra -Werror -fsyntax-only
                          -I${INCLUDE_DIR} ${WORK_DIR}/all_headers.${ext}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(APPEND failed "-std=${std}:\n${err}\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the public headers do not compile under\n${failed}")
endif()
