# SPDX-License-Identifier: MIT
# See CMakeLists.txt next to this file.
#   MODE=this-build: BUILD_DIR installed into a prefix (LIBRARY_TYPE, LIBDIR,
#                    BINDIR, DATADIR, WITH_TOOL, WITH_RPATH, VERSION_MAJOR;
#                    WITH_SANE, SCANIMAGE, SYSTEMD_ANALYZE, UNIT_DIR optional)
#   MODE=packager: builds SOURCE_DIR itself, static, for /usr, staged with
#                  DESTDIR; DEVICE (optional) for the device example
# Both: SOURCE_DIR, CONSUMER_DIR, WORK_DIR, CXX, GENERATOR.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "ok: ${ARGN}")
endfunction()

# Runs a program as a user would, without LD_LIBRARY_PATH.
function(run_plain)
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${ARGN})
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

if(MODE STREQUAL "this-build")
  set(prefix ${WORK_DIR}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  # Every file, the configuration included, went below the prefix.
  file(STRINGS ${BUILD_DIR}/install_manifest.txt installed)
  list(FILTER installed EXCLUDE REGEX "^${prefix}/")
  if(installed)
    message(FATAL_ERROR "installed outside the prefix ${prefix}: ${installed}")
  endif()
  if(LIBRARY_TYPE STREQUAL "STATIC")
    set(link_flags "")
    set(pkg_config_args --static --cflags --libs)
  else()
    set(link_flags -Wl,-rpath,${prefix}/${LIBDIR})
    set(pkg_config_args --cflags --libs)
    # The SONAME and the symbol version node follow the major version.
    execute_process(COMMAND objdump -p ${prefix}/${LIBDIR}/libkorval.so OUTPUT_VARIABLE headers
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT headers MATCHES "SONAME +libkorval\\.so\\.${VERSION_MAJOR}\n"
       OR NOT headers MATCHES "Version definitions:[^\n]*\n[^\n]*\n[^\n]* KORVAL_${VERSION_MAJOR}\n")
      message(FATAL_ERROR "libkorval.so: SONAME or version node does not follow major ${VERSION_MAJOR}:\n${headers}")
    endif()
  endif()
  if(WITH_TOOL)
    # The installed tool finds the library through its relative run path.
    if(WITH_RPATH)
      run_plain(${prefix}/${BINDIR}/korval --version)
      run_plain(${prefix}/${BINDIR}/korval scan --pages 1 --out ${WORK_DIR}/scans --quiet)
      if(NOT EXISTS ${WORK_DIR}/scans/page-001.bmp)
        message(FATAL_ERROR "the installed tool delivered no page")
      endif()
      include(${CMAKE_CURRENT_LIST_DIR}/check_tool_modules.cmake)
    endif()
    set(device ${prefix}/${DATADIR}/korval/devices/korval_ds1.ipm)
    # The service unit names the installed command and passes systemd's
    # checks (man pages are not looked up: the prefix is not on MANPATH).
    set(unit ${prefix}/${UNIT_DIR}/korval-serve.service)
    if(EXISTS ${unit})
      file(READ ${unit} text)
      if(NOT text MATCHES "\nExecStart=${prefix}/${BINDIR}/korval serve ")
        message(FATAL_ERROR "${unit} does not start the installed korval:\n${text}")
      endif()
      if(SYSTEMD_ANALYZE)
        # The template unit, as one instance.
        configure_file(${prefix}/${UNIT_DIR}/korval-serve@.service ${WORK_DIR}/korval-serve@check.service COPYONLY)
        run(${SYSTEMD_ANALYZE} verify --man=no ${unit} ${WORK_DIR}/korval-serve@check.service)
        # The sandbox stays tight: systemd's exposure figure at most 1.5 of 10.
        run(${SYSTEMD_ANALYZE} security --offline=yes --man=no --threshold=15 ${unit})
      endif()
    endif()
  endif()
  if(WITH_SANE)
    include(${CMAKE_CURRENT_LIST_DIR}/check_sane_prefix.cmake)
  endif()
elseif(MODE STREQUAL "packager")
  # A packager's build: static, for /usr, staged with DESTDIR.
  set(build ${WORK_DIR}/build)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_BUILD_TYPE=Debug -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX=/usr
      -DKORVAL_BUILD_TESTS=OFF -DKORVAL_BUILD_TOOLS=OFF -DKORVAL_BUILD_BENCHMARKS=OFF -DKORVAL_BUILD_EXAMPLES=OFF)
  run(${CMAKE_COMMAND} --build ${build} -j 2)
  set(stage ${WORK_DIR}/stage)
  string(TIMESTAMP started "%s" UTC)
  run(${CMAKE_COMMAND} -E env DESTDIR=${stage} ${CMAKE_COMMAND} --install ${build})
  # Every installed file is below the stage, and none was written at its
  # final place.
  file(STRINGS ${build}/install_manifest.txt installed)
  foreach(file IN LISTS installed)
    if(NOT EXISTS ${stage}${file})
      message(FATAL_ERROR "not below DESTDIR: ${file}")
    endif()
    if(EXISTS ${file})
      file(TIMESTAMP ${file} written "%s" UTC)
      if(NOT written LESS started)
        message(FATAL_ERROR "installed outside DESTDIR: ${file}")
      endif()
    endif()
  endforeach()
  file(READ ${build}/CMakeCache.txt cache)
  string(REGEX MATCH "CMAKE_INSTALL_LIBDIR:PATH=([^\n]*)" _ "${cache}")
  set(LIBDIR ${CMAKE_MATCH_1})
  set(prefix ${stage}/usr)
  if(NOT EXISTS ${prefix}/${LIBDIR}/libkorval.a OR EXISTS ${prefix}/${LIBDIR}/libkorval.so)
    message(FATAL_ERROR "expected only libkorval.a in ${prefix}/${LIBDIR}")
  endif()
  set(link_flags "")
  set(pkg_config_args --static --cflags --libs)
  set(device ${DEVICE})
else()
  message(FATAL_ERROR "MODE must be this-build or packager")
endif()

# 0. The tool's manual page and bash completion, where the tool is built.
if(EXISTS ${prefix}/${BINDIR}/korval)
  foreach(installed ${DATADIR}/man/man1/korval.1 ${DATADIR}/bash-completion/completions/korval)
    if(NOT EXISTS ${prefix}/${installed})
      message(FATAL_ERROR "not installed: ${installed}")
    endif()
  endforeach()
endif()

# 1. CMake package (the consumer asks for C++14; the package raises it to 17).
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run_plain(${WORK_DIR}/cmake-build/korval_host)

# 2. pkg-config, looking only where the configured libdir put the .pc file.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
  # The .pc names its prefix in plain paths: the one installed to, or /usr
  # below the stage, which pkg-config finds as a sysroot.
  execute_process(COMMAND ${PKG_CONFIG} --variable=prefix korval OUTPUT_VARIABLE pc_prefix
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(MODE STREQUAL "packager")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} ${stage})
    set(expected_prefix /usr)
  else()
    set(expected_prefix ${prefix})
  endif()
  if(NOT pc_prefix STREQUAL expected_prefix)
    message(FATAL_ERROR "korval.pc: prefix '${pc_prefix}', expected '${expected_prefix}'")
  endif()
  execute_process(COMMAND ${PKG_CONFIG} ${pkg_config_args} korval OUTPUT_VARIABLE flags RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know korval in ${prefix}/${LIBDIR}/pkgconfig")
  endif()
  if(NOT flags MATCHES "-I${prefix}/include( |$)" OR flags MATCHES "\\.\\.")
    message(FATAL_ERROR "pkg-config gives no plain include folder below ${prefix}: ${flags}")
  endif()
  if(pkg_config_args MATCHES "--static" AND NOT flags MATCHES "-pthread")
    message(FATAL_ERROR "pkg-config --static gives no -pthread: ${flags}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX} -std=c++17 ${CONSUMER_DIR}/host.cc -o ${WORK_DIR}/pc_host ${flags} ${link_flags})
  run_plain(${WORK_DIR}/pc_host)
else()
  message(STATUS "pkg-config not found; only the CMake package was checked")
endif()

# 3. The examples, built on their own against the package, and run.
set(examples ${WORK_DIR}/examples)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${examples} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${examples})
file(MAKE_DIRECTORY ${WORK_DIR}/out)
run_plain(${examples}/core_tiff_example ${WORK_DIR}/out/core.tif)
run_plain(${examples}/transfer_queue_example ${WORK_DIR}/out)
run_plain(${examples}/ring_stream_example)
# Pillow, an independent reader, opens what they wrote.
run(/usr/bin/python3 -c "from PIL import Image
for name, size in (('core.tif', (640, 480)), ('page-1.bmp', (320, 200))):
    image = Image.open('${WORK_DIR}/out/' + name)
    image.load()
    assert image.size == size, (name, image.size)")
if(device)
  run_plain(${examples}/device_capabilities_example ${device})
endif()
