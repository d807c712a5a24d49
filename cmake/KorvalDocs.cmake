# SPDX-License-Identifier: MIT
# `docs`: the HTML API reference of the public headers, built by Doxygen
# when it is present (not part of the default build; it runs afresh each
# time, a few seconds). Any Doxygen warning, an undocumented public member
# in particular, fails the target. The install step (component doc) copies
# the reference when it has been built.
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  if("docs" IN_LIST KORVAL_REQUIRE)
    korval_part_missing(docs "Doxygen not found: no API reference")
  endif()
  return()
endif()
set(KORVAL_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${KORVAL_DOCS_DIR}/Doxyfile @ONLY)
add_custom_target(docs
  COMMAND ${CMAKE_COMMAND} -E remove_directory ${KORVAL_DOCS_DIR}/html
  COMMAND Doxygen::doxygen ${KORVAL_DOCS_DIR}/Doxyfile
  WORKING_DIRECTORY ${KORVAL_DOCS_DIR}
  COMMENT "Building the API reference with Doxygen"
  VERBATIM)
if(KORVAL_INSTALL)
  install(DIRECTORY ${KORVAL_DOCS_DIR}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html OPTIONAL
          COMPONENT doc)
endif()
