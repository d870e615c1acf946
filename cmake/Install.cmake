# Where `cmake --install` lays everything.
#
#   <prefix>/lib/tolvar/        the console, Kelvo and Pingra with the data files
#                               they read beside themselves (org201.xml, AniRead,
#                               SrcTemplate.asp, TolvarTest.asp, their .php
#                               twins, help/)
#   <prefix>/bin/               the command-line tools, and symbolic links to the
#                               programs of lib/tolvar (each finds its folder by
#                               its resolved path, so a link is enough)
#   <prefix>/<libdir>/          the shared component libraries, with sonames
#   <prefix>/share/...          man pages, desktop entries, icons
#   <prefix>/sbin/tolvar-supervisor and its unit in <prefix>/lib/systemd/system
#   <prefix>/share/tolvar/web/  the status page's files that tolvar-web serves;
#                               its unit beside the supervisor's
include(GNUInstallDirs)

set(TOLVAR_INSTALL_APPDIR lib/tolvar CACHE STRING "Folder of the console, Kelvo and their data, under the prefix")

# The programs find the component libraries relative to themselves, so one
# installation works in any prefix and may be moved.
function(tolvar_install_rpath target folder)
  file(RELATIVE_PATH toLibs "${CMAKE_INSTALL_PREFIX}/${folder}" "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${toLibs}")
endfunction()

# The component libraries that are shared.
if(TARGET QXMARQ)
  get_target_property(soversion QXMARQ SOVERSION)
  if(NOT soversion)
    set_target_properties(QXMARQ PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 1)
  endif()
endif()
foreach(library TarnXml102 mail QXMARQ)
  if(TARGET ${library})
    tolvar_install_rpath(${library} ${CMAKE_INSTALL_LIBDIR})
    # No headers are installed, so the development link would be of no use.
    install(TARGETS ${library} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
  endif()
endforeach()

# Command-line tools: straight into bin. A tool not built in this tree is left out.
set(TOLVAR_TOOLS tarnxml quillo-conv mailsend mailfetch tolvar-reg tolvar-sc tolvar-notify tolvar-testweb tolvar-runonce tolvar-web)
set(installedTools)
foreach(tool ${TOLVAR_TOOLS})
  if(TARGET ${tool})
    tolvar_install_rpath(${tool} ${CMAKE_INSTALL_BINDIR})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND installedTools ${tool})
  endif()
endforeach()
# The install test starts each of them from the prefix.
set(TOLVAR_INSTALLED_TOOLS "${installedTools}" CACHE INTERNAL "Tools that cmake --install lays in bin")

# Programs that find their data beside themselves.
foreach(program TolvarConsole Kelvo Pingra TolvarTest)
  if(TARGET ${program})
    tolvar_install_rpath(${program} ${TOLVAR_INSTALL_APPDIR})
    install(TARGETS ${program} RUNTIME DESTINATION ${TOLVAR_INSTALL_APPDIR})
    file(RELATIVE_PATH target "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_PREFIX}/${TOLVAR_INSTALL_APPDIR}/${program}")
    install(CODE "
      set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      message(STATUS \"Installing: \${link} -> ${target}\")
      file(CREATE_LINK \"${target}\" \"\${link}\" SYMBOLIC)")
  endif()
endforeach()

# The machine's supervisor, and its unit, which names it by its installed
# path, known only at install time: a package is laid for /usr from a build
# configured for another prefix.
if(TARGET tolvar-supervisor)
  tolvar_install_rpath(tolvar-supervisor ${CMAKE_INSTALL_SBINDIR})
  install(TARGETS tolvar-supervisor RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
  set(unit ${PROJECT_SOURCE_DIR}/platform/systemd/tolvar.service.in)
  install(CODE "
    file(READ \"${unit}\" unit)
    string(REPLACE \"@TOLVAR_SUPERVISOR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}/tolvar-supervisor\" unit \"\${unit}\")
    string(REPLACE \"@TOLVAR_RUNONCE@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tolvar-runonce\" unit \"\${unit}\")
    set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/tolvar.service\")
    message(STATUS \"Installing: \${path}\")
    file(WRITE \"\${path}\" \"\${unit}\")")
endif()

# tolvar-web's unit names the installed tool the same way; the page's files
# lie where it looks for them (../share/tolvar/web from bin), the alerting
# rules among the examples.
if(TARGET tolvar-web)
  set(unit ${PROJECT_SOURCE_DIR}/platform/systemd/tolvar-web.service.in)
  install(CODE "
    file(READ \"${unit}\" unit)
    string(REPLACE \"@TOLVAR_WEB@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tolvar-web\" unit \"\${unit}\")
    set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/tolvar-web.service\")
    message(STATUS \"Installing: \${path}\")
    file(WRITE \"\${path}\" \"\${unit}\")")
  set(webData ${PROJECT_SOURCE_DIR}/monitor/web/data)
  install(FILES ${webData}/status.css ${webData}/status.js DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/tolvar/web)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/prometheus/tolvar-alerts.yml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tolvar/examples)
endif()

set(built ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
if(TARGET console_data)
  install(FILES ${built}/org201.xml DESTINATION ${TOLVAR_INSTALL_APPDIR})
endif()
if(TARGET Kelvo_data)
  install(FILES ${built}/AniRead DESTINATION ${TOLVAR_INSTALL_APPDIR})
endif()
# Files the console opens beside itself when they are part of the build.
foreach(file SrcTemplate.asp TolvarTest.asp SrcTemplate.php TolvarTest.php)
  install(FILES ${built}/${file} DESTINATION ${TOLVAR_INSTALL_APPDIR} OPTIONAL)
endforeach()
install(DIRECTORY ${built}/help DESTINATION ${TOLVAR_INSTALL_APPDIR} OPTIONAL)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tolvar)

include(ManPages)
include(DesktopFiles)
include(Package)

if(TOLVAR_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${PROJECT_BINARY_DIR}/tests/install)
endif()
