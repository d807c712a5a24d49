# SPDX-License-Identifier: MIT
# KORVAL_REQUIRE: configure fails, naming the part and the missing library,
# when a part it names cannot be built (the library hidden from CMake's
# search), and refuses a name it does not know. Each case configures a
# fresh tree with the extras off.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -P require_test.cmake
cmake_policy(SET CMP0007 NEW)
set(cases
  # KORVAL_REQUIRE (commas for ;) | what hides the library | expected in the
  # error, which also names the part
  "docs|-DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON|Doxygen not found: no API reference"
  "documents|-DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON|libvips, poppler-glib or cairo not found: the front ends scan the test page only"
  "serve|-DCMAKE_DISABLE_FIND_PACKAGE_pugixml=ON|pugixml not found: `korval serve` and the eSCL pieces are not built"
  "sane,bogus||KORVAL_REQUIRE: unknown part 'bogus'")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 require)
  list(GET fields 1 hide)
  list(GET fields 2 expected)
  string(REPLACE "," ";" require "${require}")
  separate_arguments(hide UNIX_COMMAND "${hide}")
  math(EXPR index "${index} + 1")
  set(build ${WORK_DIR}/case-${index})
  file(REMOVE_RECURSE ${build})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR} "-DKORVAL_REQUIRE=${require}" ${hide}
            -DKORVAL_BUILD_TESTS=OFF -DKORVAL_BUILD_BENCHMARKS=OFF -DKORVAL_BUILD_EXAMPLES=OFF
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps its error text: compare with the line breaks as spaces.
  string(REGEX REPLACE "[ \n]+" " " err_flat "${err}")
  string(FIND "${err_flat}" "${expected}" found)
  if(NOT require MATCHES "bogus")
    string(FIND "${err_flat}" "KORVAL_REQUIRE asks for ${require}" found_part)
    if(found_part EQUAL -1)
      set(found -1)
    endif()
  endif()
  if(status EQUAL 0 OR found EQUAL -1)
    message(FATAL_ERROR "KORVAL_REQUIRE=${require} ${hide}: expected a configure error with\n  ${expected}\n"
                        "got status ${status}:\n${err}")
  endif()
  message(STATUS "ok: KORVAL_REQUIRE=${require} ${hide} fails: ${expected}")
endforeach()
# Naming every part where all libraries are there configures.
set(build ${WORK_DIR}/case-all)
file(REMOVE_RECURSE ${build})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
          "-DKORVAL_REQUIRE=serve;announce;sane;sane-device;documents;docs"
          -DKORVAL_BUILD_TESTS=OFF -DKORVAL_BUILD_BENCHMARKS=OFF -DKORVAL_BUILD_EXAMPLES=OFF
  RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "KORVAL_REQUIRE with every part failed where the libraries are there:\n${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
