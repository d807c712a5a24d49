# SPDX-License-Identifier: MIT
# korval_relocatable_rpath(target): with KORVAL_INSTALL_RPATH (the default)
# the installed program finds libkorval relative to its own place,
# $ORIGIN/<bindir to libdir>, so that a prefix can be moved or unpacked
# anywhere; without it the installed program gets no run path, as
# distribution packages want.
function(korval_relocatable_rpath target)
  if(NOT KORVAL_INSTALL_RPATH)
    return()
  endif()
  cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_LIBDIR BASE_DIRECTORY "${CMAKE_INSTALL_FULL_BINDIR}"
             OUTPUT_VARIABLE _korval_lib_from_bin)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN/${_korval_lib_from_bin}")
endfunction()
