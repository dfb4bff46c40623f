# SPDX-License-Identifier: MIT
# What `cmake --install` puts where, and the Debian package (cpack -G DEB).
# The programs install themselves (qlog_program); here the rest.

# The shipped help texts, and the script that gives a log folder its first copy.
file(GLOB QLOG_HELP_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/share/help/*.hlp)
install(FILES ${QLOG_HELP_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/qlog/help)
install(FILES ${PROJECT_SOURCE_DIR}/share/qlog/contests.tab DESTINATION ${CMAKE_INSTALL_DATADIR}/qlog)
# Run by the launcher, beside the programs it starts: nothing executable under share/.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/install-help.sh DESTINATION ${QLOG_PROGRAM_DIR})
# The country file used when no newer one is found, and where it comes from.
install(FILES ${PROJECT_SOURCE_DIR}/share/qlog/cty.dat ${PROJECT_SOURCE_DIR}/share/qlog/cty.dat.source
        DESTINATION ${CMAKE_INSTALL_DATADIR}/qlog)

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

# The launcher finds the programs relative to itself, so that an installed
# tree can be moved (a package root, a staging folder).
file(RELATIVE_PATH QLOG_PROGRAMS_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${QLOG_PROGRAM_DIR})
configure_file(${PROJECT_SOURCE_DIR}/scripts/logbook.in ${PROJECT_BINARY_DIR}/logbook @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/logbook DESTINATION ${CMAKE_INSTALL_BINDIR})

# The documentation: README, the docs, the licence in Debian's form, and the
# changelog and NEWS (the one-way conversions), compressed as Debian has them.
set(QLOG_MAINTAINER "QSO logbook authors <qsolog@example.org>" CACHE STRING
  "The package's maintainer, also in its changelog and NEWS")
set(QLOG_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/qsolog)
file(GLOB QLOG_DOCS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${QLOG_DOCS} DESTINATION ${QLOG_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${QLOG_DOC_DIR})
set(QLOG_DOC_GZ)
foreach(name changelog NEWS)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${name}.in ${PROJECT_BINARY_DIR}/packaging/${name} @ONLY)
  set(gz ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND sh -c "gzip -9 -n -c '${PROJECT_BINARY_DIR}/packaging/${name}' > '${gz}'"
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/${name} VERBATIM)
  list(APPEND QLOG_DOC_GZ ${gz})
endforeach()
add_custom_target(package_docs ALL DEPENDS ${QLOG_DOC_GZ})
# A native package: changelog.gz; its NEWS is NEWS.Debian.gz, which
# apt-listchanges shows before an upgrade.
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${QLOG_DOC_DIR})
install(FILES ${PROJECT_BINARY_DIR}/packaging/NEWS.gz DESTINATION ${QLOG_DOC_DIR} RENAME NEWS.Debian.gz)

# The digital-mode listener as a user service (systemctl --user).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/qlog-listen.service DESTINATION lib/systemd/user)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qsolog)
set(CPACK_PACKAGE_VENDOR "the QSO logbook authors")
set(CPACK_PACKAGE_CONTACT "${QLOG_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QLOG_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard-driven QSO logbook for amateur-radio operators")
set(CPACK_PACKAGE_DESCRIPTION
  "Record, find, change and report amateur-radio contacts in an 80 x 24
terminal, with F1 help you can write yourself. The log is kept in SQLite,
or on a PostgreSQL server shared by several stations. ADIF import and
export, the contacts of digital-mode programs as they are logged, and the
radio's frequency and mode through hamlib's rigctld.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Stripped programs; the versioned library dependencies from dpkg-shlibdeps.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libhamlib-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-bsd | lpr, postgresql")
# Folders as Debian has them, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
