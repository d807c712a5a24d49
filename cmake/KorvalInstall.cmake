# SPDX-License-Identifier: MIT
# Installs the shared library, the public headers, a CMake package
# (find_package(korval) giving korval::korval) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS korval EXPORT korvalTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/korval DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/include/korval/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korval)

set(KORVAL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/korval)
install(EXPORT korvalTargets NAMESPACE korval:: DESTINATION ${KORVAL_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/korvalConfig.cmake.in
  ${PROJECT_BINARY_DIR}/korvalConfig.cmake INSTALL_DESTINATION ${KORVAL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korvalConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korvalConfig.cmake ${PROJECT_BINARY_DIR}/korvalConfigVersion.cmake
  DESTINATION ${KORVAL_CMAKE_DIR})

# The .pc finds its prefix from its own place (${pcfiledir}), so the package
# stays usable wherever `cmake --install --prefix` puts it; paths are joined
# so that absolute install dirs stay correct.
set(KORVAL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  string(REGEX REPLACE "[^/]+" ".." _korval_up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(KORVAL_PC_PREFIX "\${pcfiledir}/${_korval_up}")
endif()
cmake_path(APPEND KORVAL_PC_LIBDIR "\${exec_prefix}" "${CMAKE_INSTALL_LIBDIR}")
cmake_path(APPEND KORVAL_PC_INCLUDEDIR "\${prefix}" "${CMAKE_INSTALL_INCLUDEDIR}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KORVAL_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(KORVAL_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/korval.pc.in ${PROJECT_BINARY_DIR}/korval.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korval.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
