# The testing module: how a folder adds its GoogleTest suites, and the tests
# of the tree itself. Included once by the top-level CMakeLists.txt.
include(GoogleTest)

# The sources among SOURCES that define a test CONCURRENCY matches, judged by
# the test names their TEST, TEST_F and TEST_P lines give (with each
# INSTANTIATE_TEST_SUITE_P prefix), so that the thread-sanitizer build
# compiles only what its tests need. A source whose test lines cannot all be
# read fails the configuration rather than lose a test silently.
function(concurrency_sources out filter)
  if(filter MATCHES "-")
    message(FATAL_ERROR "CONCURRENCY takes positive patterns only: ${filter}")
  endif()
  string(REPLACE ":" ";" patterns "${filter}")
  set(regexes)
  foreach(pattern ${patterns})
    string(REGEX REPLACE "([.+^$()|\\[\\]])" "\\\\\\1" regex "${pattern}")
    string(REPLACE "*" ".*" regex "${regex}")
    string(REPLACE "?" "." regex "${regex}")
    list(APPEND regexes "^${regex}$")
  endforeach()
  set(space "[ \t\r\n]*")
  set(name "[A-Za-z0-9_]+")
  set(selected)
  foreach(source ${ARGN})
    file(READ ${source} text)
    string(REGEX MATCHALL "\n[ \t]*(TEST|TEST_F|TEST_P|INSTANTIATE_TEST_SUITE_P)\\(" lines "\n${text}")
    string(REGEX MATCHALL "(TEST|TEST_F|TEST_P|INSTANTIATE_TEST_SUITE_P)\\(${space}${name}${space},${space}${name}"
           macros "${text}")
    list(LENGTH lines line_count)
    list(LENGTH macros macro_count)
    if(NOT line_count EQUAL macro_count)
      message(FATAL_ERROR "${source}: ${line_count} test lines but ${macro_count} could be read")
    endif()
    set(names)
    set(prefixes)
    foreach(macro ${macros})
      string(REGEX REPLACE "[ \t\r\n]" "" macro "${macro}")
      string(REGEX REPLACE "^([A-Z_]+)\\((${name}),(${name})$" "\\1;\\2;\\3" parts "${macro}")
      list(GET parts 0 kind)
      list(GET parts 1 first)
      list(GET parts 2 second)
      if(kind STREQUAL "INSTANTIATE_TEST_SUITE_P")
        list(APPEND prefixes "${second}:${first}")
      else()
        list(APPEND names "${first}.${second}")
      endif()
    endforeach()
    foreach(prefix ${prefixes})
      string(REPLACE ":" ";" prefix "${prefix}")
      list(GET prefix 0 suite)
      list(GET prefix 1 instance)
      foreach(test ${names})
        if(test MATCHES "^${suite}\\.")
          list(APPEND names "${instance}/${test}/0")
        endif()
      endforeach()
    endforeach()
    foreach(test ${names})
      foreach(regex ${regexes})
        if(test MATCHES "${regex}")
          list(APPEND selected ${source})
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES selected)
  set(${out} ${selected} PARENT_SCOPE)
endfunction()

# Every test source includes GoogleTest, so its header (with the common
# ones) is compiled once for all the suites, by an executable of its own: one
# like them (the same code generation flags) but defining no macros of its
# own, which a compiled header must match.
file(WRITE ${CMAKE_BINARY_DIR}/gtest_pch.cpp "")
add_executable(gtest_pch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/gtest_pch.cpp)
target_link_libraries(gtest_pch PRIVATE automation GTest::gtest GTest::gtest_main)
target_precompile_headers(gtest_pch PRIVATE <gtest/gtest.h> ${COMMON_PCH_HEADERS})

# Adds a GoogleTest executable made of the given sources, linked to the given
# libraries, with its tests registered in CTest. The tests that CONCURRENCY
# (a GoogleTest filter) matches carry the label "concurrency": the ones that
# run-tests --tsan runs under the thread sanitizer. The label is the one
# place that says which they are; under TSAN only the sources holding them
# are compiled.
function(add_gtest name)
  cmake_parse_arguments(T "" "CONCURRENCY" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  set(sources ${T_SOURCES})
  if(TSAN AND T_CONCURRENCY)
    concurrency_sources(sources "${T_CONCURRENCY}" ${T_SOURCES})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_precompile_headers(${name} REUSE_FROM gtest_pch)
  # Compiled in batches of sources, which share the work on the headers'
  # inline functions: a test suite builds in about half the time. A helper
  # with a namesake in another source of the suite fails to compile.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  if(T_CONCURRENCY)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_CONCURRENCY}"
                         PROPERTIES ${T_PROPERTIES})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_CONCURRENCY}"
                         PROPERTIES ${T_PROPERTIES} LABELS concurrency)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${T_PROPERTIES})
  endif()
endfunction()

# Who may include whom (docs/ARCHITECTURE.md), checked on every test run.
add_test(NAME include_rules COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check-includes
                                    ${CMAKE_SOURCE_DIR})
# …and the check itself catches a planted violation of each rule.
add_test(NAME include_rules.planted COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check-includes
                                            --self-test)
