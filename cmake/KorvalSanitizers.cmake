# Applies KORVAL_SANITIZE (a comma list such as "address,undefined" or
# "thread") to every target of this project.
if(KORVAL_SANITIZE)
  set(_korval_sanitize_flags -fsanitize=${KORVAL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_korval_sanitize_flags})
  add_link_options(${_korval_sanitize_flags})
  message(STATUS "korval: sanitizers ${KORVAL_SANITIZE}")
endif()
