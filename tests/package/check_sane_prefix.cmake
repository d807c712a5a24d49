# SPDX-License-Identifier: MIT
# Part of run_consumer.cmake (this build installed into ${prefix}): the
# SANE backend as installed. Only libsane-korval.so.1 is in the SANE
# folder; its run path leads to libkorval ($ORIGIN/..) or is absent; and
# with the run path, scanimage lists and scans korval:sim from the prefix
# with LD_LIBRARY_PATH naming only the SANE folder, as SANE's loader needs
# for a prefix it was not built for.
set(sane_dir ${prefix}/${LIBDIR}/sane)
if(NOT EXISTS ${sane_dir}/libsane-korval.so.1 OR EXISTS ${sane_dir}/libsane-korval.so)
  file(GLOB listed RELATIVE ${sane_dir} ${sane_dir}/*)
  message(FATAL_ERROR "expected libsane-korval.so.1 and no unversioned link in ${sane_dir}: ${listed}")
endif()
execute_process(COMMAND objdump -p ${sane_dir}/libsane-korval.so.1 OUTPUT_VARIABLE headers)
string(REGEX MATCH "R(UN)?PATH +([^\n]*)" _ "${headers}")
set(expected_rpath "")
if(WITH_RPATH)
  set(expected_rpath "$ORIGIN/..")
endif()
if(NOT "${CMAKE_MATCH_2}" STREQUAL "${expected_rpath}")
  message(FATAL_ERROR "libsane-korval.so.1: run path '${CMAKE_MATCH_2}', expected '${expected_rpath}'")
endif()

if(NOT WITH_RPATH OR NOT SCANIMAGE)
  return()
endif()
set(config ${WORK_DIR}/sane-config)
file(WRITE ${config}/dll.conf "korval\n")
set(scan_env ${CMAKE_COMMAND} -E env SANE_CONFIG_DIR=${config} LD_LIBRARY_PATH=${sane_dir} TMPDIR=${WORK_DIR})
execute_process(COMMAND ${scan_env} ${SCANIMAGE} -L OUTPUT_VARIABLE listed ERROR_VARIABLE err)
if(NOT listed MATCHES "device `korval:sim'")
  message(FATAL_ERROR "scanimage -L from ${prefix} does not list korval:sim:\n${listed}\n${err}")
endif()
run(${scan_env} ${SCANIMAGE} -d korval:sim --mode Gray --resolution 75 -x 50.8 -y 25.4 --format=pnm
    -o ${WORK_DIR}/sane-page.pnm)
# 2 x 1 inches at 75 dpi, 8-bit gray.
file(READ ${WORK_DIR}/sane-page.pnm header LIMIT 64)
if(NOT header MATCHES "^P5\n(#[^\n]*\n)*150 75\n255\n")
  message(FATAL_ERROR "scanimage wrote no 150 x 75 gray page: '${header}'")
endif()
