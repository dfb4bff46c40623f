# What `cmake --install` puts where, and the Debian package (cpack -G DEB).
# The programs install themselves (qlog_program); here the rest.

# The shipped help texts, and the script that gives a log folder its first copy.
file(GLOB QLOG_HELP_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/share/help/*.hlp)
install(FILES ${QLOG_HELP_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/qlog/help)
# A data file, run with bash by the launcher: nothing executable under share/.
install(FILES ${PROJECT_SOURCE_DIR}/scripts/install-help.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/qlog)

# Man pages: every docs/man/*.1, compressed as Debian installs them (-n: no
# time stamp, so the package is the same from build to build).
file(GLOB QLOG_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
set(QLOG_MAN_GZ)
foreach(page ${QLOG_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  set(gz ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "gzip -9 -n -c '${page}' > '${gz}'"
    DEPENDS ${page} VERBATIM)
  list(APPEND QLOG_MAN_GZ ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${QLOG_MAN_GZ})
install(FILES ${QLOG_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The launcher finds the help texts relative to itself, so that an installed
# tree can be moved (a package root, a staging folder).
file(RELATIVE_PATH QLOG_DATA_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_DATADIR}/qlog)
configure_file(${PROJECT_SOURCE_DIR}/scripts/logbook.in ${PROJECT_BINARY_DIR}/logbook @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/logbook DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qsolog)
set(CPACK_PACKAGE_VENDOR "qsolog developers")
set(CPACK_PACKAGE_CONTACT "qsolog developers <qsolog@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard-driven QSO logbook for amateur-radio operators")
set(CPACK_PACKAGE_DESCRIPTION
  "Record, find, change and report amateur-radio contacts in an 80 x 25
terminal, with F1 help you can write yourself. The log is kept in SQLite,
or on a PostgreSQL server shared by several stations.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
# What the programs link (ldd): the three libraries and the base system.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libtinfo6, libncursesw6, libsqlite3-0, libexpat1")
if(LIBPQ_FOUND)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libpq5")
endif()
include(CPack)
