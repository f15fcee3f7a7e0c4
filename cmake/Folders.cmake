# Helpers that keep the top-level CMakeLists.txt short.

# Adds a folder that has a CMakeLists.txt of its own.
function(tallyleaf_add_folder folder)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${folder}/CMakeLists.txt)
    add_subdirectory(${folder})
  endif()
endfunction()

# The component: component/, builder/, data/ and settings/ form one shared
# library, libtallyleaf.so, over the platform and the database engine.
function(tallyleaf_component_library)
  set(sources)
  foreach(folder component builder data settings)
    file(GLOB folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(tallyleaf_component SHARED ${sources})
  set_target_properties(tallyleaf_component PROPERTIES OUTPUT_NAME tallyleaf)
  target_include_directories(tallyleaf_component PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(tallyleaf_component PUBLIC tallyleaf_platform)
  if(TARGET jetdb)
    target_link_libraries(tallyleaf_component PRIVATE jetdb)
  endif()
endfunction()

# A test executable from every .cpp in tests/<folder>, discovered by CTest,
# linked with the libraries that follow. "FIXTURES name..." makes its tests
# wait for those CTest fixtures (and fail when one cannot be set up).
function(tallyleaf_add_test_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FIXTURES")
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT test_sources)
    return()
  endif()
  string(REPLACE "/" "_" name "test_${folder}")
  add_executable(${name} ${test_sources})
  tallyleaf_add_sanitizer_suppressions(${name})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    TALLYLEAF_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TALLYLEAF_BINARY_DIR="${TALLYLEAF_OUTPUT_DIR}"
    TALLYLEAF_JET_SAMPLES_DIR="${TALLYLEAF_JET_SAMPLES}")
  set(fixtures)
  if(arg_FIXTURES)
    set(fixtures FIXTURES_REQUIRED "${arg_FIXTURES}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TALLYLEAF_BIN=${TALLYLEAF_OUTPUT_DIR}" ${fixtures})
  tallyleaf_add_memcheck(${name} "${arg_FIXTURES}")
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
    ENVIRONMENT "TALLYLEAF_BIN=${TALLYLEAF_OUTPUT_DIR};TALLYLEAF_COMMAND_WRAPPER=${wrapper}")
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
