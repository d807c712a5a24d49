# SPDX-License-Identifier: MIT
# See CMakeLists.txt next to this file: configures the parent project in
# PARENT_DIR with SOURCE_DIR as its subproject, without a build type.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${PARENT_DIR} -B ${WORK_DIR} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
          -DKORVAL_SOURCE_DIR=${SOURCE_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "embedding failed:\n${out}\n${err}")
endif()
