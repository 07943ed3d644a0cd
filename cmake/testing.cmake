# GoogleTest from the machine's source tree serves the native and the Windows builds alike.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# Upper bound, in seconds, of any one test process; a hang fails the test instead of the run.
set(Z512_TEST_TIMEOUT 120 CACHE STRING "Timeout of one test process in seconds")

# z512_add_gtest(NAME src... LIBS lib...): a GoogleTest executable.
# Natively every case becomes a CTest test; under Wine one CTest test runs the whole executable,
# because each Wine process start is costly and discovery would need Wine at build time.
function(z512_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  z512_warnings(${name})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${Z512_TEST_TIMEOUT} LABELS wine)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${Z512_TEST_TIMEOUT})
  endif()
endfunction()
