# Shared compile settings and the small helpers every library folder uses.

# Floating-point order, NaN and -0.0 are part of the output: no contraction, no fast-math.
set(ORVEX_COMPILE_OPTIONS -Wall -Wextra -ffp-contract=off -fno-fast-math)
if(ORVEX_WERROR)
  list(APPEND ORVEX_COMPILE_OPTIONS -Werror)
endif()

# Source locations recorded in error reports are relative to the source root.
list(APPEND ORVEX_COMPILE_OPTIONS
     "-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/="
     "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=")

if(ORVEX_SANITIZE)
  list(APPEND ORVEX_COMPILE_OPTIONS -fsanitize=address,undefined -fno-omit-frame-pointer
       -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzzing tree: every library is instrumented for libFuzzer's coverage;
# only the targets of fuzz/ link libFuzzer's main.
if(ORVEX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVEX_FUZZ needs clang (CC=clang-16 CXX=clang++-16)")
  endif()
  list(APPEND ORVEX_COMPILE_OPTIONS -fsanitize=fuzzer-no-link,address,undefined
       -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# orvex_add_library(<name> SOURCES <files...> [PUBLIC_DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# A library with public headers in include/ and sources in src/.
function(orvex_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ORVEX_COMPILE_OPTIONS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# orvex_add_executable(<name> SOURCES <files...> [DEPS <targets...>])
# A program, test driver or benchmark with the shared compile settings.
function(orvex_add_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORVEX_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# orvex_add_test(<name> SOURCES <files...> DEPS <targets...>)
# One GoogleTest executable, registered with CTest test by test. Tests find the
# committed fixtures below tests/data of the source root through ORVEX_TEST_DATA_DIR.
function(orvex_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  orvex_add_executable(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ORVEX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
