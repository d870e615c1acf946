# Desktop entries and icons for the console and Kelvo. Kelvo's entry offers it
# for .log files (text/x-log) without making it the default. The entries start
# the programs by name, found on PATH (/usr/bin for the package).
foreach(entry console:TolvarConsole kelvo:Kelvo)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 program)
  if(TARGET ${program})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/desktop/tolvar-${name}.desktop
      DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/tolvar-${name}.svg
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()
endforeach()
