# Project-wide compile flags: strict warnings everywhere, optional sanitizers.
add_compile_options(-Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # glibc's _FORTIFY_SOURCE makes snprintf truncation a warning; truncation is intended here.
  add_compile_options(-Wno-format-truncation -Wno-stringop-truncation)
endif()

if(SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot share a process with AddressSanitizer: its own build.
if(TSAN)
  if(SANITIZE OR FUZZ)
    message(FATAL_ERROR "TSAN=ON needs SANITIZE=OFF and FUZZ=OFF (a build directory of its own)")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FUZZ=ON needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# add_program(name SOURCES...): an installed program linked with the shared code.
function(add_program name)
  add_executable(${name} ${ARGN})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
