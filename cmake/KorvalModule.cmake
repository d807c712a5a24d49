# SPDX-License-Identifier: MIT
# korval_add_module(target FILE name COMPONENT component SOURCES ...): one
# of KORVAL's own modules (util/module_loader.h), FILE without ".so". It is
# built into the build tree's module folder and installed into
# <libdir>/korval with the install component given; it exports only its
# entry point (korval_*), so loading it binds nothing but that.
#
# The build tree keeps every module in one folder, beside the SANE backend.
set(KORVAL_MODULE_BUILD_DIR ${PROJECT_BINARY_DIR}/sane)

function(korval_add_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILE;COMPONENT" "SOURCES")
  add_library(${target} MODULE ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${arg_FILE}
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${KORVAL_MODULE_BUILD_DIR})
  korval_relocatable_rpath(${target} INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/korval)
  target_link_options(${target} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/korval-module.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/korval-module.map)
  target_link_libraries(${target} PRIVATE korval_warnings)
  if(KORVAL_INSTALL)
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/korval COMPONENT ${arg_COMPONENT})
  endif()
endfunction()
