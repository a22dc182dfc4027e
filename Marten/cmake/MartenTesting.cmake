# Helpers shared by marten's own tests and benchmarks and by those of a
# project that builds marten in its tree.
find_package(GTest REQUIRED)
include(GoogleTest)

# marten_add_test(NAME SOURCES file... LIBRARIES target...)
function(marten_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main GTest::gmock
      marten_build_options)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# marten_add_benchmark(NAME SOURCES file... LIBRARIES target...)
# Each benchmark also gets a short CTest smoke run so a broken benchmark fails the suite.
function(marten_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} benchmark::benchmark marten_build_options)
  if(BUILD_TESTING OR MARTEN_BUILD_TESTS)
    add_test(NAME ${name}.smoke COMMAND ${name} --benchmark_min_time=0.001)
  endif()
endfunction()
