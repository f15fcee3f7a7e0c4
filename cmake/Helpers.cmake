# Helpers of the folders' CMakeLists.txt: test executables, their runs
# under valgrind, and the sanitizer build's leak suppressions.

# A test executable of the tests in tests/<folder>, discovered by CTest:
# SOURCES are its files (in that folder), LIBRARIES what it links with.
# FIXTURES makes its tests wait for those CTest fixtures (and fail when one
# cannot be set up). NO_MEMCHECK leaves the folder out of the valgrind run
# (tests of windows, whose software OpenGL takes valgrind hours).
function(tallyleaf_add_test_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_MEMCHECK" "" "SOURCES;LIBRARIES;FIXTURES")
  list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/)
  set(test_sources ${arg_SOURCES})
  string(REPLACE "/" "_" name "test_${folder}")
  add_executable(${name} ${test_sources})
  tallyleaf_add_sanitizer_suppressions(${name})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    TALLYLEAF_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TALLYLEAF_BINARY_DIR="${TALLYLEAF_OUTPUT_DIR}"
    TALLYLEAF_JET_SAMPLES_DIR="${TALLYLEAF_JET_SAMPLES}")
  set(fixtures)
  if(arg_FIXTURES)
    set(fixtures FIXTURES_REQUIRED "${arg_FIXTURES}")
  endif()
  # The engine's cache files go to a folder of the build, never the user's.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TALLYLEAF_BIN=${TALLYLEAF_OUTPUT_DIR}"
    ENVIRONMENT_MODIFICATION "PRINTWELL_CACHE_DIR=set:${CMAKE_BINARY_DIR}/test-cache" ${fixtures})
  if(NOT arg_NO_MEMCHECK)
    tallyleaf_add_memcheck(${name} "${arg_FIXTURES}")
  endif()
endfunction()

# The whole test executable once under valgrind's memcheck, label "memcheck"
# (ctest --preset memcheck). The commands the tests start (tallyleaf) are
# checked too. Suppressions are for third-party libraries only
# (tests/valgrind.supp).
function(tallyleaf_add_memcheck name fixtures)
  if(NOT TALLYLEAF_VALGRIND OR TALLYLEAF_SANITIZE)
    return()
  endif()
  set(options --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite
      --show-leak-kinds=definite --num-callers=30 --suppressions=${PROJECT_SOURCE_DIR}/tests/valgrind.supp)
  add_test(NAME memcheck_${name} COMMAND ${TALLYLEAF_VALGRIND} ${options} $<TARGET_FILE:${name}>)
  # Commands started through the shell get valgrind put in front of them
  # (tests/support/run_command.h); their reports go to files, so what the
  # tests read from standard error stays as it is, and an error shows as
  # exit status 99.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/memcheck)
  list(JOIN options " " wrapper)
  set(wrapper "${TALLYLEAF_VALGRIND} ${wrapper} -q --log-file=${CMAKE_BINARY_DIR}/memcheck/%p.log")
  set_tests_properties(memcheck_${name} PROPERTIES LABELS memcheck TIMEOUT 3600
    ENVIRONMENT
    "TALLYLEAF_BIN=${TALLYLEAF_OUTPUT_DIR};TALLYLEAF_COMMAND_WRAPPER=${wrapper};PRINTWELL_CACHE_DIR=${CMAKE_BINARY_DIR}/test-cache")
  if(fixtures)
    set_tests_properties(memcheck_${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
  endif()
endfunction()

# Executables of the sanitizer build carry the leak-checker suppressions of
# the libraries we use (see cmake/lsan_suppressions.cpp).
function(tallyleaf_add_sanitizer_suppressions target)
  if(TALLYLEAF_SANITIZE)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.cpp)
  endif()
endfunction()
