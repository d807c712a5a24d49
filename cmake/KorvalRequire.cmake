# SPDX-License-Identifier: MIT
# KORVAL_REQUIRE: the optional parts a build must have, for builds that
# must not quietly lose one (a distribution package). A part left out
# because its libraries are missing is then a configure error instead of a
# status line:
#   serve        korval serve (pugixml, libmicrohttpd, libuuid, cairo)
#   announce     its DNS-SD announcement (libavahi-client)
#   sane         the SANE backend (libsane-dev)
#   sane-device  --sane-device of korval scan and serve (libsane-dev)
#   documents    scanning the user's documents (libvips, poppler-glib, cairo)
#   docs         the API reference (Doxygen)
#   tests        the tests (GoogleTest)
set(KORVAL_REQUIRE "" CACHE STRING
    "Optional parts whose missing libraries fail configure: serve, announce, sane, sane-device, documents, docs, tests")
set(_korval_require_parts serve announce sane sane-device documents docs tests)
foreach(_korval_part IN LISTS KORVAL_REQUIRE)
  if(NOT _korval_part IN_LIST _korval_require_parts)
    string(REPLACE ";" ", " _korval_require_parts "${_korval_require_parts}")
    message(FATAL_ERROR "KORVAL_REQUIRE: unknown part '${_korval_part}' (known: ${_korval_require_parts})")
  endif()
endforeach()

# The one place that says a part is left out: a status line, or the
# configure error when KORVAL_REQUIRE names the part.
function(korval_part_missing part message)
  if(part IN_LIST KORVAL_REQUIRE)
    message(FATAL_ERROR "${message}; KORVAL_REQUIRE asks for ${part}")
  endif()
  message(STATUS "${message}")
endfunction()
