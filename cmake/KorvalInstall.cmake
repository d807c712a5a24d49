# SPDX-License-Identifier: MIT
# Installs the shared library, the public headers, a CMake package
# (find_package(korval) giving korval::korval) and a pkg-config file.
#
# Every install rule names one of six components, one per binary package
# (`cmake --install BUILD --component NAME` installs only its files):
#   library      the shared library's run-time files (libkorval.so.0*)
#   development  headers, the .so link or static library, CMake package,
#                .pc file
#   tool         the korval command, its manual page and completion, the
#                device files, the service units, their configuration and
#                the USB drop-in
#   sane         the SANE backend, korval.conf, its dll.d entry, manual page
#   documents    the document module korval-documents.so (libvips, poppler)
#   doc          the API reference (when built: target docs), the host
#                examples with the example device file they read
include(CMakePackageConfigHelpers)

install(TARGETS korval EXPORT korvalTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/korval DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/include/korval/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korval
        COMPONENT development)

set(KORVAL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/korval)
install(EXPORT korvalTargets NAMESPACE korval:: DESTINATION ${KORVAL_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/korvalConfig.cmake.in
  ${PROJECT_BINARY_DIR}/korvalConfig.cmake INSTALL_DESTINATION ${KORVAL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korvalConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korvalConfig.cmake ${PROJECT_BINARY_DIR}/korvalConfigVersion.cmake
  DESTINATION ${KORVAL_CMAKE_DIR} COMPONENT development)

# The .pc names the prefix it is installed to in plain paths, so that
# pkg-config drops /usr/include and the multiarch libdir as system folders.
# It is written at install time (`cmake --install --prefix P` gets P); a
# tree staged with DESTDIR is used through PKG_CONFIG_SYSROOT_DIR.
korval_install_configured(${PROJECT_SOURCE_DIR}/cmake/korval.pc.in ${CMAKE_INSTALL_LIBDIR}/pkgconfig
                          COMPONENT development)

# The host examples as sources, buildable on their own against the
# installed package (examples/CMakeLists.txt); devices/ adds the device file.
file(GLOB _korval_example_sources ${PROJECT_SOURCE_DIR}/examples/*.cc)
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt ${_korval_example_sources}
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT doc)
