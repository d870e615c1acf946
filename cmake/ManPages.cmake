# A man page for each command-line tool, written by help2man from the built
# tool's own --help and --version, so the two never disagree.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(STATUS "help2man not found: no man pages (scripts/packages/install.txt)")
  return()
endif()

# One line of description per tool for the NAME section.
set(tolvar_man_tarnxml "read, check and rewrite XML documents")
set(tolvar_man_quillo-conv "convert text files between Japanese character codes")
set(tolvar_man_mailsend "send a mail through an SMTP server")
set(tolvar_man_mailfetch "fetch mail from a POP3 server")
set(tolvar_man_tolvar-reg "read and write the Tolvar registry")
set(tolvar_man_tolvar-sc "create, start, stop and query Tolvar services")
set(tolvar_man_tolvar-notify "send notices to the Tolvar real-time monitor")
set(tolvar_man_tolvar-testweb "a trial web server for the Tolvar environment test, not for production")
set(tolvar_man_tolvar-runonce "carry out the one-time start-up entries of the Tolvar registry")
set(tolvar_man_TolvarTest "check this machine's setup for Tolvar monitoring")
set(tolvar_man_tolvar-web "serve Tolvar metrics, a status page and push heartbeats over HTTP")
set(tolvar_man_tolvar-supervisor "the machine's supervisor of the Tolvar monitoring engines")
set(tolvar_man_TolvarConsole "the administrator's console of Tolvar monitoring")
set(tolvar_man_Kelvo "show the journals of Tolvar monitoring")
set(tolvar_man_Pingra "the Tolvar monitoring engine of one application")

set(pages)
# The programs beside the console answer --help and --version before they
# reach the window system, so they get their pages the same way.
foreach(tool ${TOLVAR_TOOLS} TolvarTest TolvarConsole Kelvo Pingra)
  if(NOT TARGET ${tool})
    continue()
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${tool}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E env TOLVAR_REGISTRY_DIR=${PROJECT_BINARY_DIR}/man
      ${PROJECT_SOURCE_DIR}/scripts/man-page.sh ${HELP2MAN} $<TARGET_FILE:${tool}> ${tolvar_man_${tool}} ${page}
    DEPENDS ${tool} ${PROJECT_SOURCE_DIR}/scripts/man-page.sh
    COMMENT "Writing the man page of ${tool}"
    VERBATIM)
  list(APPEND pages ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
endforeach()
# The supervisor is a system program (sbin): section 8.
if(TARGET tolvar-supervisor)
  set(page ${PROJECT_BINARY_DIR}/man/tolvar-supervisor.8.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E env TOLVAR_REGISTRY_DIR=${PROJECT_BINARY_DIR}/man
      ${PROJECT_SOURCE_DIR}/scripts/man-page.sh ${HELP2MAN} $<TARGET_FILE:tolvar-supervisor>
      ${tolvar_man_tolvar-supervisor} ${page} 8
    DEPENDS tolvar-supervisor ${PROJECT_SOURCE_DIR}/scripts/man-page.sh
    COMMENT "Writing the man page of tolvar-supervisor"
    VERBATIM)
  list(APPEND pages ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 OPTIONAL)
endif()
add_custom_target(man_pages ALL DEPENDS ${pages})
