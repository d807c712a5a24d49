# SPDX-License-Identifier: MIT
# Part of run_consumer.cmake (this build installed into ${prefix}, with its
# relative run paths): the installed tool's modules. The program links none
# of the libraries of documents, PDF output, the server or SANE; a moved prefix finds
# its modules beside itself (nothing outside the prefix, no environment);
# a missing module gives one message naming what to install.
execute_process(COMMAND objdump -p ${prefix}/${BINDIR}/korval OUTPUT_VARIABLE headers)
foreach(heavy vips poppler cairo microhttpd avahi sane gnutls)
  if(headers MATCHES "NEEDED +lib${heavy}[^\n]*")
    message(FATAL_ERROR "the installed korval links ${CMAKE_MATCH_0}: it is for one command, in a module")
  endif()
endforeach()

set(moved ${WORK_DIR}/moved-prefix)
file(COPY ${prefix}/ DESTINATION ${moved})
set(tool ${moved}/${BINDIR}/korval)
set(modules ${moved}/${LIBDIR}/korval)
run_plain(${tool} serve --help)

# The same command run with a module taken away: exit status 1 and the
# message, one line.
function(expect_missing module package)
  file(RENAME ${modules}/${module} ${WORK_DIR}/${module})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(RENAME ${WORK_DIR}/${module} ${modules}/${module})
  if(NOT status EQUAL 1 OR NOT err MATCHES "^korval [a-z]+: cannot [^\n]*: ${module} is not installed \\(looked in [^\n]*\\); install ${package}\n$")
    message(FATAL_ERROR "without ${module}: status ${status}, expected 1 and a message naming ${package}:\n${err}")
  endif()
  message(STATUS "ok: without ${module}: ${err}")
endfunction()
expect_missing(korval-serve.so korval ${tool} serve --help)
set(pdf_scan ${tool} scan --pages 1 --quiet --format pdf)
run_plain(${pdf_scan} --out ${WORK_DIR}/pdf-scans)
if(NOT EXISTS ${WORK_DIR}/pdf-scans/scan.pdf)
  message(FATAL_ERROR "the moved tool wrote no PDF")
endif()
expect_missing(korval-pdf.so korval ${pdf_scan} --out ${WORK_DIR}/no-pdf-scans)
if(EXISTS ${WORK_DIR}/no-pdf-scans/scan.pdf)
  message(FATAL_ERROR "without korval-pdf.so a PDF was written")
endif()

if(EXISTS ${modules}/korval-documents.so)
  # A 2 x 2 grey page (ASCII PGM) as the document.
  file(WRITE ${WORK_DIR}/document.pgm "P2\n2 2\n255\n0 255\n255 0\n")
  set(scan ${tool} scan --pages 1 --quiet --document ${WORK_DIR}/document.pgm)
  run_plain(${scan} --out ${WORK_DIR}/document-scans)
  if(NOT EXISTS ${WORK_DIR}/document-scans/page-001.bmp)
    message(FATAL_ERROR "the moved tool delivered no document page")
  endif()
  expect_missing(korval-documents.so korval-documents ${scan} --out ${WORK_DIR}/no-document-scans)
endif()
if(EXISTS ${modules}/korval-sane-source.so)
  expect_missing(korval-sane-source.so korval ${tool} scan --pages 1 --quiet --sane-device test:0
                 --out ${WORK_DIR}/sane-scans)
endif()
