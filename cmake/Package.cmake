# `cpack -G DEB` in the build folder makes the Debian package of what
# `cmake --install` lays, for the prefix /usr.
set(CPACK_PACKAGE_NAME tolvar)
set(CPACK_PACKAGE_VENDOR "Tolvar")
set(CPACK_PACKAGE_CONTACT "Tolvar maintainers <tolvar@tolvar.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor of web applications, with its console and log viewer")
set(CPACK_PACKAGE_DESCRIPTION "Tolvar watches web applications for hangs and restarts them.\nIt brings the administrator's console TolvarConsole, the log viewer\nKelvo, the machine-wide service supervisor with its boot unit, and the\ncomponent libraries for XML, mail and the marquee.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies are computed from the programs' and libraries' needs (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts make accounts (passwd) and end processes (procps).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd, procps")
# The package's own libraries get a shlibs file and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Settings and logs the programs write at run time stay on remove, go on purge.
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/postrm.in ${PROJECT_BINARY_DIR}/packaging/postrm @ONLY)
# The ldconfig trigger takes the place of ldconfig calls in the scripts.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/postrm
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
  ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
# The changelog of a native package, compressed without a time stamp.
string(TIMESTAMP TOLVAR_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tolvar)

include(CPack)
