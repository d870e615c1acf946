# cmake -DSOURCE_DIR=... -DCOMPONENTS="a|b|c" -P check_layers.cmake
# Fails on an include that points up or sideways into another folder's tests.
# The folders are listed bottom first, and:
# - a folder's code includes only its own folder and the folders listed
#   before it;
# - its test code (under a tests/ or fuzz/ folder) keeps that order too, may
#   include tests/support, and includes the test headers of its own folder
#   only: what the tests of several folders share lives in tests/support;
# - bench/ is listed last, as it includes what it measures, and may include
#   tests/support, but no folder's test headers;
# - tests/ (the shared support and the whole-system tests) sits above every
#   folder: it includes their public headers, never their test headers;
# - nothing else includes tests/.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" components "${COMPONENTS}")
set(test_folder "(^|/)(tests|fuzz)/")
set(failures "")

# Appends to failures why source (in folder owner) may not include path.
function(check_include owner source_is_test path)
  string(REGEX MATCH "^[^/]+" folder "${path}")
  if(folder STREQUAL "tests")
    if(NOT source_is_test AND NOT owner STREQUAL "bench")
      set(why "only tests and benchmarks include tests/")
    endif()
  elseif(NOT folder IN_LIST components)
    return()
  elseif(path MATCHES "${test_folder}" AND NOT (source_is_test AND owner STREQUAL folder))
    set(why "a test header of ${folder}, not of tests/support")
  elseif(NOT owner STREQUAL "tests")
    list(FIND components "${owner}" owner_rank)
    list(FIND components "${folder}" folder_rank)
    if(folder_rank GREATER owner_rank)
      set(why "${folder} is listed after ${owner}")
    endif()
  endif()
  if(why)
    set(failures "${failures};${shown}: #include \"${path}\" (${why})" PARENT_SCOPE)
  endif()
endfunction()

foreach(owner IN LISTS components ITEMS tests)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
    "${SOURCE_DIR}/${owner}/*.h" "${SOURCE_DIR}/${owner}/*.hpp"
    "${SOURCE_DIR}/${owner}/*.c" "${SOURCE_DIR}/${owner}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
    set(source_is_test FALSE)
    if(owner STREQUAL "tests" OR shown MATCHES "${test_folder}")
      set(source_is_test TRUE)
    endif()
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"([^\"]+)\"" ignored "${line}")
      check_include("${owner}" ${source_is_test} "${CMAKE_MATCH_1}")
    endforeach()
  endforeach()
endforeach()
list(FILTER failures EXCLUDE REGEX "^$")
if(failures)
  list(JOIN failures "\n  " shown)
  message(FATAL_ERROR "Includes that point up or into another folder's tests:\n  ${shown}")
endif()
