# LUMORA_SANITIZE=address,undefined builds everything instrumented: the first
# report ends the process, so a test that meets one fails.
set(LUMORA_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
if(LUMORA_SANITIZE)
  add_compile_options(-fsanitize=${LUMORA_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${LUMORA_SANITIZE})
endif()
