# Compiler settings shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Paths under the checkout become relative and the build folder stays out of the hash, so that a
  # clone in another folder (as CI makes) hits what earlier builds on the machine cached. Ninja runs
  # every compile from the build folder, whose name the debug information then leaves out too.
  # Compile definitions with paths of the checkout stay out of all but one small file per program
  # (tests/support/source_root.cpp, the build_paths.cpp of the tests).
  set(ccache_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1)
  # ccache takes compiles with a precompiled header (the tests') only when told that none of them
  # depends on macros of the command line or on the time of day.
  list(APPEND ccache_launcher CCACHE_SLOPPINESS=pch_defines,time_macros)
  # The cache holds the normal, the sanitizer and the thread-sanitizer build at once (about 1.5 GB
  # today), with room for the code to double and for several branches' objects: ccache's default of
  # 5 GB, as on a fresh machine, would soon evict one build's objects while another builds. A
  # larger size set for the machine stays.
  set(ORVIX_CCACHE_SIZE_MB 10000)
  execute_process(COMMAND ${CCACHE_PROGRAM} --get-config max_size OUTPUT_VARIABLE ccache_size
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE ccache_failed)
  if(NOT ccache_failed AND ccache_size MATCHES "^([0-9]+)(\\.([0-9]))?[0-9]*([kMGT]?)$")
    set(ccache_size_mb ${CMAKE_MATCH_1})
    set(ccache_tenths 0${CMAKE_MATCH_3})
    if(CMAKE_MATCH_4 STREQUAL "T")
      math(EXPR ccache_size_mb "${ccache_size_mb} * 1000000 + ${ccache_tenths} * 100000")
    elseif(CMAKE_MATCH_4 STREQUAL "G")
      math(EXPR ccache_size_mb "${ccache_size_mb} * 1000 + ${ccache_tenths} * 100")
    elseif(NOT CMAKE_MATCH_4 STREQUAL "M")
      set(ccache_size_mb 0)
    endif()
    if(NOT ccache_size STREQUAL "0" AND ccache_size_mb LESS ORVIX_CCACHE_SIZE_MB)  # 0: no limit
      list(APPEND ccache_launcher CCACHE_MAXSIZE=${ORVIX_CCACHE_SIZE_MB}M)
    endif()
  endif()
  list(APPEND ccache_launcher ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ccache_launcher})
  add_compile_options(-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.)
endif()

# lld links the large test programs several times faster than the system's linker, and links are
# most of what a build spends once the compiler cache holds its objects.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORVIX_LINKER_LLD)
if(ORVIX_LINKER_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Debug information is nine tenths of what a build writes: every test program carries its own copy
# of its libraries'. Compressed in objects and programs, a build takes less than half the disk, and
# debuggers and symbolizers read it as before.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -gz)
check_cxx_source_compiles("int main() { return 0; }" ORVIX_COMPRESSED_DEBUG)
unset(CMAKE_REQUIRED_FLAGS)
if(ORVIX_COMPRESSED_DEBUG)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()

# A link holds its inputs' debug information unpacked in memory: up to 6 GB for a sanitizer test
# program. Links run at most as many at once as the machine's memory holds, so that the last
# links of a build, which come together, are not killed for want of memory.
# Several build folders linking at once on one machine set ORVIX_LINK_JOBS to share its memory.
if(NOT ORVIX_LINK_JOBS)
  cmake_host_system_information(RESULT ORVIX_MEMORY_MB QUERY TOTAL_PHYSICAL_MEMORY)
  math(EXPR ORVIX_LINK_JOBS "${ORVIX_MEMORY_MB} / 6000")
endif()
if(ORVIX_LINK_JOBS LESS 1)
  set(ORVIX_LINK_JOBS 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS orvix_link=${ORVIX_LINK_JOBS})
set(CMAKE_JOB_POOL_LINK orvix_link)

option(ORVIX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORVIX_TSAN "Build with ThreadSanitizer" OFF)
if(ORVIX_SANITIZE AND ORVIX_TSAN)
  message(FATAL_ERROR "ORVIX_SANITIZE and ORVIX_TSAN exclude each other: use two build folders")
endif()

# Game code must not fuse a*b+c behind our back: exact boundary tests depend on it.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-strict-aliasing)
# TARN_GUEST_ADDRESS declares a routine's address under its symbol name inside the function that
# takes it; in an unnamed namespace clang calls that declaration internal and never defined, though
# it refers to the global symbol, whose absence fails the link.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wno-undefined-internal)
endif()

# The sanitizer build runs the whole suite: at -O1 its tests take a fraction of their time at -O0,
# and line tables are all that its reports need, at a fraction of full debug information's cost
# to compile, link and store.
if(ORVIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                      -O1 -g1)
  add_link_options(-fsanitize=address,undefined)
endif()

# Its reports, too, need line tables only; full debug information filled the disk.
if(ORVIX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=thread)
endif()

# Benchmarks time the normal build and nothing runs them in a sanitizer build, which leaves them out.
if(ORVIX_SANITIZE OR ORVIX_TSAN)
  option(ORVIX_BENCH "Build the benchmarks" OFF)
else()
  option(ORVIX_BENCH "Build the benchmarks" ON)
endif()

# Test programs are compiled with line tables only: a failure's stack needs files and lines, and
# full debug information was about a third of a test file's compile time. Under clang (the
# sanitizer build's compiler) they also take GoogleTest and the common headers from one precompiled
# header, made by orvix_test_support, which leaves out its headers' times so that ccache hits it
# from a build folder made later. GCC 12 reports libstdc++'s inlined string copies through a
# precompiled header as out of bounds, which it does not for the same file without one, so GCC
# reads the headers.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(ORVIX_TEST_PCH ON)
  set(ORVIX_TEST_COMPILE_OPTIONS -g1 -Xclang -fno-pch-timestamp)
else()
  set(ORVIX_TEST_PCH OFF)
  set(ORVIX_TEST_COMPILE_OPTIONS -g1)
endif()

# One GoogleTest executable per area: orvix_add_test(NAME area SOURCES ... LIBS ... [PROCESSORS n]
# [HEAVY_TESTS filter HEAVY_PROCESSORS m]); PROCESSORS is what each of its tests takes of a parallel
# run's slots (tests that drive the software GPU device use several cores each, and a run full of
# them starves their GPU waits); the tests that HEAVY_TESTS (a test filter) picks take m instead.
function(orvix_add_test)
  cmake_parse_arguments(T "" "NAME;PROCESSORS;HEAVY_TESTS;HEAVY_PROCESSORS" "SOURCES;LIBS" ${ARGN})
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} orvix_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_options(${T_NAME} PRIVATE ${ORVIX_TEST_COMPILE_OPTIONS})
  if(ORVIX_TEST_PCH)
    target_precompile_headers(${T_NAME} REUSE_FROM orvix_test_support)
  endif()
  include(GoogleTest)
  # ThreadSanitizer runs the replays of seeds and their cuts some twenty times slower.
  set(timeout 300)
  if(ORVIX_TSAN)
    set(timeout 1200)
  endif()
  if(T_HEAVY_TESTS)
    gtest_discover_tests(${T_NAME} TEST_FILTER "-${T_HEAVY_TESTS}" DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT ${timeout} PROCESSORS ${T_PROCESSORS})
    gtest_discover_tests(${T_NAME} TEST_FILTER "${T_HEAVY_TESTS}" TEST_LIST ${T_NAME}_HEAVY_TESTS DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT ${timeout} PROCESSORS ${T_HEAVY_PROCESSORS})
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${timeout} PROCESSORS ${T_PROCESSORS})
  endif()
endfunction()

# A benchmark is profiled by its symbols, which stay; its own copy of its libraries' debug
# information was most of what a build wrote to disk, enough to fill it.
function(orvix_strip_debug target)
  target_link_options(${target} PRIVATE -Wl,--strip-debug)
endfunction()

# The test suite runs each benchmark briefly (its timed loops held to a millisecond, its report and
# its same-work checks in full, from the source folder as `make bench` runs it), so that a check
# that no longer passes fails `make test` instead of waiting for the next `make bench`.
function(orvix_add_bench_check target)
  add_test(NAME ${target}_checks COMMAND ${target} --benchmark_min_time=0.001
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${target}_checks PROPERTIES TIMEOUT 120 LABELS bench)
endfunction()

# NO_BRIEF_RUN leaves a benchmark out of the test suite's brief runs.
function(orvix_add_bench)
  cmake_parse_arguments(B "NO_BRIEF_RUN" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${B_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  orvix_strip_debug(${B_NAME})
  if(NOT B_NO_BRIEF_RUN)
    orvix_add_bench_check(${B_NAME})
  endif()
endfunction()

# libFuzzer targets for parsers of outside input; built only with clang and ORVIX_FUZZ=ON
# (`make fuzz`). orvix_add_fuzzer(NAME x_fuzz SOURCES ... LIBS ...); the seeds of x_fuzz are in
# tools/fuzz/corpus/x_fuzz/. Everything of a fuzz build carries the coverage instrumentation and the
# sanitizers, so that a target sees the edges of the libraries it reaches, and an undefined-behaviour
# finding stops the run as a crash does.
option(ORVIX_FUZZ "Build the libFuzzer targets (clang only)" OFF)
# Line tables only (-g1): each of the hundred targets carries the debug information of the
# libraries it links, which at full size filled a fuzz build's folder past 20 GB, and a finding's
# stack needs no more than files and lines.
if(ORVIX_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g1)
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
  # The same sanitizer settings as the test programs': the software Vulkan driver's own leaks are
  # not the target's findings.
  target_sources(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/lsan_suppressions.cpp)
  add_dependencies(orvix_fuzzers ${F_NAME})
endfunction()
