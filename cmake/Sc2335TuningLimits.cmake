# SPDX-License-Identifier: MIT
# The tuning file's limits (tools/tuning_limits.json) as a header for the C++ tools: target
# sc2335_tuning_limits, header "tuning_limits.h", namespace tuning_limits. Member `max` of
# `colour_temperature` becomes kColourTemperatureMax; a string names a constant of include/sc2335/.
# Configure runs again when the file changes, and the header is rewritten only when its text does.
set(SC2335_TUNING_LIMITS_FILE ${PROJECT_SOURCE_DIR}/tools/tuning_limits.json)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SC2335_TUNING_LIMITS_FILE})

# snake_case to CamelCase.
function(sc2335_camel out name)
  string(REPLACE "_" ";" words "${name}")
  set(camel "")
  foreach(w IN LISTS words)
    string(SUBSTRING "${w}" 0 1 first)
    string(SUBSTRING "${w}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND camel "${first}${rest}")
  endforeach()
  set(${out} "${camel}" PARENT_SCOPE)
endfunction()

file(READ ${SC2335_TUNING_LIMITS_FILE} limits_json)
set(limits_lines "")
string(JSON limits_keys LENGTH "${limits_json}")
math(EXPR limits_last "${limits_keys} - 1")
foreach(i RANGE ${limits_last})
  string(JSON key MEMBER "${limits_json}" ${i})
  string(JSON type TYPE "${limits_json}" ${key})
  if(NOT type STREQUAL "OBJECT")
    continue()
  endif()
  sc2335_camel(key_camel ${key})
  string(JSON members LENGTH "${limits_json}" ${key})
  math(EXPR members_last "${members} - 1")
  foreach(k RANGE ${members_last})
    string(JSON member MEMBER "${limits_json}" ${key} ${k})
    string(JSON value GET "${limits_json}" ${key} ${member})
    string(JSON value_type TYPE "${limits_json}" ${key} ${member})
    if(value_type STREQUAL "STRING" AND NOT value MATCHES "^[A-Z][A-Z0-9_]*$")
      message(FATAL_ERROR "${SC2335_TUNING_LIMITS_FILE}: ${key}.${member}: expected a number or a constant's name, got \"${value}\"")
    elseif(NOT value_type MATCHES "^(STRING|NUMBER)$")
      message(FATAL_ERROR "${SC2335_TUNING_LIMITS_FILE}: ${key}.${member}: expected a number or a constant's name")
    endif()
    sc2335_camel(member_camel ${member})
    string(APPEND limits_lines "constexpr long long k${key_camel}${member_camel} = ${value};\n")
  endforeach()
endforeach()

set(SC2335_TUNING_LIMITS_DIR ${PROJECT_BINARY_DIR}/generated/tuning_limits)
file(CONFIGURE OUTPUT ${SC2335_TUNING_LIMITS_DIR}/tuning_limits.h CONTENT
"// SPDX-License-Identifier: MIT
// The tuning file's limits, generated from tools/tuning_limits.json by cmake/Sc2335TuningLimits.cmake; do
// not edit, change that file.
#ifndef SC2335_TUNING_LIMITS_H
#define SC2335_TUNING_LIMITS_H

#include \"sc2335/awb_default.h\"

namespace tuning_limits {

@limits_lines@
} // namespace tuning_limits

#endif // SC2335_TUNING_LIMITS_H
" @ONLY)

add_library(sc2335_tuning_limits INTERFACE)
target_include_directories(sc2335_tuning_limits INTERFACE ${SC2335_TUNING_LIMITS_DIR} ${PROJECT_SOURCE_DIR}/include)
