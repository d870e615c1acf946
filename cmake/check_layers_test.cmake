# cmake -DFIXTURE_DIR=... -DCOMPONENTS="a|b|c" -P check_layers_test.cmake
# Runs check_layers.cmake on a fixture tree whose files each say on their
# first line whether the check must accept their includes ("// allowed") or
# refuse them ("// refused: why"), and fails unless it does exactly that.
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE_DIR} "-DCOMPONENTS=${COMPONENTS}"
          -P ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake
  RESULT_VARIABLE result ERROR_VARIABLE report OUTPUT_VARIABLE output)
string(APPEND report "${output}")

set(mistakes "")
set(refused 0)
file(GLOB_RECURSE fixtures LIST_DIRECTORIES false RELATIVE "${FIXTURE_DIR}" "${FIXTURE_DIR}/*")
foreach(fixture IN LISTS fixtures)
  file(STRINGS "${FIXTURE_DIR}/${fixture}" expectation LIMIT_COUNT 1)
  string(FIND "${report}" "${fixture}: #include" found)
  if(expectation MATCHES "^// refused")
    math(EXPR refused "${refused} + 1")
    if(found EQUAL -1)
      list(APPEND mistakes "${fixture} passed the check (${expectation})")
    endif()
  elseif(expectation STREQUAL "// allowed")
    if(NOT found EQUAL -1)
      list(APPEND mistakes "${fixture} was refused")
    endif()
  else()
    list(APPEND mistakes "${fixture} says neither allowed nor refused on its first line")
  endif()
endforeach()
if(refused GREATER 0 AND result EQUAL 0)
  list(APPEND mistakes "the check succeeded despite the refused includes")
endif()
if(mistakes)
  list(JOIN mistakes "\n  " shown)
  message(FATAL_ERROR "The layer check is wrong about its fixture:\n  ${shown}\nIts report:\n${report}")
endif()
