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

# The Windows build whose programs the native program suites also run under Wine (the native presets name the
# windows preset's folder). Empty: the suites have no Wine variant.
set(Z512_WINDOWS_BUILD "" CACHE PATH "Windows build folder that the program suites run under Wine")

# z512_add_program_test(NAME SOURCES src... [LIBS lib...] [PROGRAM target] [NATIVE_CASES]
#                       [WINE_LABEL label WINE_TIMEOUT seconds [WINE_ENV VAR=value...]])
# A program suite: a Linux GoogleTest runner that starts a program as its user does (nothing in a Windows build).
#   PROGRAM       the program's native build: built first, its path given to the runner as <TARGET>_PATH
#                 (upper case, e.g. Z512FWTOOL_PATH).
#   NATIVE_CASES  every case a CTest test of its own, against the native program.
#   WINE_LABEL    one CTest test with this label (NAME_wine beside native cases, else NAME) that runs the whole
#                 suite against the Windows build of Z512_WINDOWS_BUILD, under Wine in its prefix: Z512_WINE_BUILD
#                 and WINEPREFIX name them, WINE_ENV comes on top.
function(z512_add_program_test name)
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  cmake_parse_arguments(ARG "NATIVE_CASES" "PROGRAM;WINE_LABEL;WINE_TIMEOUT" "SOURCES;LIBS;WINE_ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE z512_testing ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  z512_warnings(${name})
  if(ARG_PROGRAM)
    string(TOUPPER "${ARG_PROGRAM}_PATH" path_macro)
    target_compile_definitions(${name} PRIVATE ${path_macro}="$<TARGET_FILE:${ARG_PROGRAM}>")
    add_dependencies(${name} ${ARG_PROGRAM})
  endif()
  set(wine_test ${name})
  if(ARG_NATIVE_CASES)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${Z512_TEST_TIMEOUT})
    set(wine_test ${name}_wine)
  endif()
  if(ARG_WINE_LABEL AND Z512_WINDOWS_BUILD)
    set(environment Z512_WINE_BUILD=${Z512_WINDOWS_BUILD} WINEPREFIX=${Z512_WINDOWS_BUILD}/wineprefix ${ARG_WINE_ENV})
    add_test(NAME ${wine_test} COMMAND ${name})
    set_tests_properties(${wine_test} PROPERTIES
      LABELS ${ARG_WINE_LABEL} TIMEOUT ${ARG_WINE_TIMEOUT} ENVIRONMENT "${environment}")
  endif()
endfunction()
