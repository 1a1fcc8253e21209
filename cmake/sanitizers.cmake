# Sanitizer builds: with -DPROZIFY_SANITIZE=ON every target of the project (the
# library, the program, the tests and the tools) is compiled and linked with
# AddressSanitizer and UndefinedBehaviorSanitizer, and any report ends the run:
#
#   cmake -S . -B build-asan -DPROZIFY_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++
#   cmake --build build-asan -j "$(nproc)" &&
#     ctest --test-dir build-asan --output-on-failure --no-tests=error
#
# Works with clang++ and g++. Included before any target is defined, so the
# options below reach every target.
option(PROZIFY_SANITIZE "Build everything with AddressSanitizer and UBSan" OFF)

set(PROZIFY_SANITIZER_FLAGS
  -fsanitize=address,undefined
  -fno-sanitize-recover=all
  -fno-omit-frame-pointer
)

if(PROZIFY_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang|GNU")
    message(FATAL_ERROR
      "PROZIFY_SANITIZE needs clang++ or g++, not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  message(STATUS "prozify: building with ${PROZIFY_SANITIZER_FLAGS}")
  add_compile_options(${PROZIFY_SANITIZER_FLAGS})
  add_link_options(${PROZIFY_SANITIZER_FLAGS})
endif()
