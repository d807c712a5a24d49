# SPDX-License-Identifier: MIT
# korval_relocatable_rpath(target [INSTALL_DIR dir]): with
# KORVAL_INSTALL_RPATH (the default) the installed binary finds libkorval
# relative to its own place, $ORIGIN/<dir to libdir>, so that a prefix can
# be moved or unpacked anywhere; without it the installed binary gets no run
# path at all, as distribution packages want. INSTALL_DIR is where the
# target is installed, relative to the prefix (default: the bindir).
function(korval_relocatable_rpath target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "INSTALL_DIR" "")
  if(NOT KORVAL_INSTALL_RPATH)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "")
    return()
  endif()
  set(_korval_from "${CMAKE_INSTALL_FULL_BINDIR}")
  if(arg_INSTALL_DIR)
    cmake_path(ABSOLUTE_PATH arg_INSTALL_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" OUTPUT_VARIABLE _korval_from)
  endif()
  cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_LIBDIR BASE_DIRECTORY "${_korval_from}"
             OUTPUT_VARIABLE _korval_lib_from_here)
  # A binary installed into the libdir itself gets plain $ORIGIN.
  if(_korval_lib_from_here STREQUAL "." OR _korval_lib_from_here STREQUAL "")
    set(_korval_rpath "\$ORIGIN")
  else()
    string(REGEX REPLACE "/$" "" _korval_lib_from_here "${_korval_lib_from_here}")
    set(_korval_rpath "\$ORIGIN/${_korval_lib_from_here}")
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${_korval_rpath}")
endfunction()
