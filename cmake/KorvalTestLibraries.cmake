# SPDX-License-Identifier: MIT
# Finds GoogleTest and Google Benchmark for the tests and benchmarks that
# are asked for. When one is missing its extra is switched off for this
# configuration (the library, the tool and the examples still build) and
# one status line says what is left out (a configure error when
# KORVAL_REQUIRE names tests).
set(_korval_missing "")
if(KORVAL_BUILD_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    if("tests" IN_LIST KORVAL_REQUIRE)
      korval_part_missing(tests "GoogleTest not found: no tests")
    endif()
    set(KORVAL_BUILD_TESTS OFF)
    list(APPEND _korval_missing "GoogleTest (tests)")
  endif()
endif()
if(KORVAL_BUILD_BENCHMARKS)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(KORVAL_BUILD_BENCHMARKS OFF)
    list(APPEND _korval_missing "Google Benchmark (benchmarks)")
  endif()
endif()
if(_korval_missing)
  list(JOIN _korval_missing " and " _korval_missing)
  message(STATUS "korval: building without ${_korval_missing}: not found; scripts/test installs them")
endif()
