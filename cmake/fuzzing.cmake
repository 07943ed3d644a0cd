# libFuzzer programs beside the code they attack (clang only). Everything in a fuzzing build is compiled with
# coverage, AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz programs link libFuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "Z512_FUZZERS needs clang (libFuzzer); use the fuzz preset")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
add_link_options(-fsanitize=address,undefined)

# Length of the bounded fuzzing run of each fuzzer's test, in seconds.
set(Z512_FUZZ_SECONDS 15 CACHE STRING "Length of each fuzzer's bounded run in the test suite, in seconds")

# z512_add_fuzzer(NAME SOURCES src... LIBS lib... [LINK_OPTIONS opt...]): a libFuzzer program with the seed and
# regression inputs of <current folder>/corpus/NAME, and two tests labelled "fuzz": every corpus input once, and a
# bounded run from a fixed seed. New inputs of the bounded run go to a scratch folder in the build tree, never
# into the committed corpus; a crash leaves its input in <build>/fuzz-artifacts.
function(z512_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LINK_OPTIONS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${ARG_LINK_OPTIONS})
  z512_warnings(${name})

  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set(scratch ${CMAKE_BINARY_DIR}/fuzz-scratch/${name})
  set(artifacts ${CMAKE_BINARY_DIR}/fuzz-artifacts/)
  file(MAKE_DIRECTORY ${artifacts})
  add_test(NAME ${name}_corpus COMMAND ${name} -runs=0 -artifact_prefix=${artifacts} ${corpus})
  set_tests_properties(${name}_corpus PROPERTIES LABELS fuzz TIMEOUT 120)
  add_test(NAME ${name}_run
    COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && exec \"$0\" -seed=1 -max_total_time=${Z512_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix=\"$2\" \"$1\" \"$3\""
            $<TARGET_FILE:${name}> ${scratch} ${artifacts} ${corpus})
  math(EXPR run_timeout "${Z512_FUZZ_SECONDS} + 120")
  set_tests_properties(${name}_run PROPERTIES LABELS fuzz TIMEOUT ${run_timeout})
endfunction()
