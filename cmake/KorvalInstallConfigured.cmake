# SPDX-License-Identifier: MIT
# korval_install_configured(TEMPLATE DESTINATION COMPONENT component
#                           [RENAME name]): installs TEMPLATE (NAME.in)
# as NAME into DESTINATION (relative to the prefix, or absolute), with
# @VARIABLES@ replaced at install time, when the final prefix is known: so
# `cmake --install --prefix P` writes paths below P. DESTDIR applies as to
# every other file. Plain files use it too when their folder must follow
# the prefix installed to, such as the configuration folder (/etc for the
# prefix /usr, P/etc for any other). The template may use
#   @KORVAL_PREFIX@, @KORVAL_FULL_BINDIR@, @KORVAL_FULL_LIBDIR@,
#   @KORVAL_FULL_DATADIR@, @KORVAL_FULL_SYSCONFDIR@  plain absolute paths
#   @KORVAL_PC_LIBDIR@, @KORVAL_PC_INCLUDEDIR@       the same below ${prefix}
#                                                    (for pkg-config files)
#   @PROJECT_VERSION@
function(korval_install_configured template destination)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "COMPONENT;RENAME" "")
  cmake_path(GET template FILENAME name)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  if(arg_RENAME)
    set(name ${arg_RENAME})
  endif()
  cmake_path(ABSOLUTE_PATH template BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
             OUTPUT_VARIABLE KORVAL_CONFIGURED_TEMPLATE)
  set(KORVAL_CONFIGURED_OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/installed/${name})
  set(KORVAL_CONFIGURED_DESTINATION ${destination})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/install-${name}.cmake)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/KorvalInstallConfigured.cmake.in ${script} @ONLY)
  install(SCRIPT ${script} COMPONENT ${arg_COMPONENT})
endfunction()
