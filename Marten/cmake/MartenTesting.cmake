# Helpers shared by marten's own tests and benchmarks and by those of a
# project that builds marten in its tree.
# A cross build finds no GoogleTest for its target; it builds one from the
# sources given in MARTEN_GTEST_SOURCE_DIR (Debian's googletest package).
set(MARTEN_GTEST_SOURCE_DIR "" CACHE PATH "GoogleTest sources to build when no installed GoogleTest fits the target")
if(MARTEN_GTEST_SOURCE_DIR)
  if(NOT TARGET gtest_main)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${MARTEN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
  # Newer GoogleTest sources name their targets this way themselves.
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# marten_add_test(NAME SOURCES file... LIBRARIES target...)
function(marten_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main GTest::gmock
      marten_build_options)
  # Cross-built tests cannot run on the build machine; the native tree runs
  # them under Wine (Tests/Wine).
  if(NOT CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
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
