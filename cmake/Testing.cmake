# The testing module: how a folder adds its GoogleTest suites, and the tests
# of the tree itself. Included once by the top-level CMakeLists.txt.
include(GoogleTest)

# Adds a GoogleTest executable made of the given sources, linked to the given
# libraries, with its tests registered in CTest. The tests that CONCURRENCY
# (a GoogleTest filter) matches carry the label "concurrency": the ones that
# run-tests --tsan runs under the thread sanitizer. The label is the one
# place that says which they are.
function(add_gtest name)
  cmake_parse_arguments(T "" "CONCURRENCY" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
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
