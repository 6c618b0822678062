# Compiler settings shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Paths under the checkout become relative and the build folder stays out of the hash, so that a
  # clone in another folder (as CI makes) hits what earlier builds on the machine cached. Ninja runs
  # every compile from the build folder, whose name the debug information then leaves out too.
  set(ccache_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ccache_launcher})
  add_compile_options(-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.)
endif()

option(ORVIX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORVIX_TSAN "Build with ThreadSanitizer" OFF)
if(ORVIX_SANITIZE AND ORVIX_TSAN)
  message(FATAL_ERROR "ORVIX_SANITIZE and ORVIX_TSAN exclude each other: use two build folders")
endif()

# Game code must not fuse a*b+c behind our back: exact boundary tests depend on it.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-strict-aliasing)

if(ORVIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ORVIX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# One GoogleTest executable per area: orvix_add_test(NAME area SOURCES ... LIBS ...)
function(orvix_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} orvix_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  include(GoogleTest)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

function(orvix_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${B_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
endfunction()

# libFuzzer targets for parsers of outside input; built only with clang and ORVIX_FUZZ=ON
# (`make fuzz`). orvix_add_fuzzer(NAME x_fuzz SOURCES ... LIBS ...); the seeds of x_fuzz are in
# tools/fuzz/corpus/x_fuzz/. Everything of a fuzz build carries the coverage instrumentation and the
# sanitizers, so that a target sees the edges of the libraries it reaches, and an undefined-behaviour
# finding stops the run as a crash does.
option(ORVIX_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(ORVIX_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(orvix_fuzzers)
endif()
function(orvix_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET orvix_fuzzers)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  add_dependencies(orvix_fuzzers ${F_NAME})
endfunction()
