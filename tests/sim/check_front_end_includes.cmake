# SPDX-License-Identifier: MIT
# The SANE backend and the eSCL server reach the library's image database
# only through the scan session (sim/session.h): no source file of theirs
# includes <korval/image_db.h>. Run with -DSOURCE_DIR=<project root>.
set(offenders "")
foreach(folder sane server)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.cc" "${SOURCE_DIR}/${folder}/*.h")
  if(NOT sources)
    message(FATAL_ERROR "no sources found under ${SOURCE_DIR}/${folder}")
  endif()
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]korval/image_db\\.h[>\"]")
    if(includes)
      list(APPEND offenders "${source}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "front ends include <korval/image_db.h> instead of using sim::Session:\n  ${listed}")
endif()
message(STATUS "sane/ and server/ include no image database header")
