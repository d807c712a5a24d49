# SPDX-License-Identifier: MIT
# Applies KORVAL_SANITIZE (a comma list such as "address,undefined" or
# "thread") to every target of this project.
if(KORVAL_SANITIZE)
  set(_korval_sanitize_flags -fsanitize=${KORVAL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_korval_sanitize_flags})
  add_link_options(${_korval_sanitize_flags})
  message(STATUS "korval: sanitizers ${KORVAL_SANITIZE}")
endif()

# Packagers and fuzzing services pass sanitizers in CXXFLAGS or LDFLAGS
# instead (OSS-Fuzz: -fsanitize=address -fsanitize=fuzzer-no-link). Such a
# library leaves the sanitizer runtime to the executable, so it cannot be
# linked with --no-undefined.
string(TOUPPER "${CMAKE_BUILD_TYPE}" _korval_build_type)
set(_korval_flags_in_effect "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_korval_build_type}} ${CMAKE_SHARED_LINKER_FLAGS}")
if(_korval_flags_in_effect MATCHES "-fsanitize")
  set(KORVAL_SANITIZER_FLAGS_IN_EFFECT ON)
else()
  set(KORVAL_SANITIZER_FLAGS_IN_EFFECT OFF)
endif()
