# SPDX-License-Identifier: MIT
# korval_man_page(NAME.SECTION COMPONENT component): the manual page NAME in
# the current source folder, configured into the current build folder
# (@PROJECT_VERSION@ for its footer, @KORVAL_MAN_DATE@, and the installed
# paths @KORVAL_MAN_DATADIR@, @KORVAL_MAN_SYSCONFDIR@ and
# @KORVAL_MAN_LIBDIR@), installed to man<SECTION> by the component. The date follows SOURCE_DATE_EPOCH when it
# is set, so that a package build is reproducible.
string(TIMESTAMP KORVAL_MAN_DATE "%Y-%m-%d" UTC)
set(KORVAL_MAN_DATADIR ${CMAKE_INSTALL_FULL_DATADIR})
set(KORVAL_MAN_SYSCONFDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR})
set(KORVAL_MAN_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})

function(korval_man_page name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT" "")
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${name} ${CMAKE_CURRENT_BINARY_DIR}/${name} @ONLY)
  if(KORVAL_INSTALL)
    string(REGEX MATCH "[^.]+$" section "${name}")
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
            COMPONENT ${arg_COMPONENT})
  endif()
endfunction()
