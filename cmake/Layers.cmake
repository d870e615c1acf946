# Dependencies point down: checks of the order of the top-level folders.

# tolvar_check_layers(COMPONENTS a b c): a test that fails when a folder, its
# tests or a benchmark include a folder listed after it or another folder's
# tests, and one that shows on a fixture tree what the check refuses.
function(tolvar_check_layers)
  cmake_parse_arguments(L "" "" "COMPONENTS" ${ARGN})
  if(NOT TOLVAR_TESTS)
    return()
  endif()
  list(JOIN L_COMPONENTS "|" components)
  set(script ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
  add_test(NAME layers_include_only_folders_below
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} "-DCOMPONENTS=${components}" -P ${script})
  add_test(NAME layers_check_refuses_an_include_upward
    COMMAND ${CMAKE_COMMAND} -DFIXTURE_DIR=${PROJECT_SOURCE_DIR}/cmake/layers_fixture "-DCOMPONENTS=lower|upper|bench"
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layers_test.cmake)
endfunction()

# tolvar_forbid_links(TARGET name PATTERNS regex...): configuring fails when
# the target links, directly or through another target, a library whose name
# matches one of the patterns.
function(tolvar_forbid_links)
  cmake_parse_arguments(F "" "TARGET" "PATTERNS" ${ARGN})
  if(NOT TARGET ${F_TARGET})
    return()
  endif()
  set(pending ${F_TARGET})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    foreach(pattern IN LISTS F_PATTERNS)
      if(current MATCHES "${pattern}")
        message(FATAL_ERROR "${F_TARGET} must not link ${current}")
      endif()
    endforeach()
    if(TARGET ${current})
      get_target_property(aliased ${current} ALIASED_TARGET)
      if(aliased)
        list(APPEND pending ${aliased})
        continue()
      endif()
      get_target_property(type ${current} TYPE)
      set(links "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${current} LINK_LIBRARIES)
        if(direct)
          list(APPEND links ${direct})
        endif()
      endif()
      get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND links ${interface})
      endif()
      foreach(link IN LISTS links)
        # $<LINK_ONLY:x> and other generator expressions: the names inside.
        string(REGEX REPLACE "\\$<[A-Z_]+:([^>]*)>" "\\1" link "${link}")
        if(link AND NOT link MATCHES "^-|^\\$<")
          list(APPEND pending ${link})
        endif()
      endforeach()
    endif()
  endwhile()
endfunction()
