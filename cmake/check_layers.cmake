# cmake -DSOURCE_DIR=... -DCOMPONENTS="a|b|c" -P check_layers.cmake
# Fails when a source file of a folder includes a header of a folder listed
# after it: every folder may depend only on the folders below it.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" components "${COMPONENTS}")
set(failures "")
set(later ${components})
foreach(component IN LISTS components)
  list(REMOVE_ITEM later ${component})
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
    "${SOURCE_DIR}/${component}/*.h" "${SOURCE_DIR}/${component}/*.hpp"
    "${SOURCE_DIR}/${component}/*.c" "${SOURCE_DIR}/${component}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"([^\"/]+)/" ignored "${line}")
      if(CMAKE_MATCH_1 IN_LIST later)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        string(STRIP "${line}" line)
        list(APPEND failures "${shown}: ${line} (${CMAKE_MATCH_1} is listed after ${component})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " shown)
  message(FATAL_ERROR "Includes that point up:\n  ${shown}")
endif()
