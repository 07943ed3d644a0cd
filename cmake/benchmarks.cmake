# z512_add_benchmark(NAME SOURCES src... LIBS lib...): a Google Benchmark program in <build>/bench,
# which tools/run-benchmarks runs. Benchmarks measure; they never pass or fail a test.
find_package(benchmark REQUIRED)
function(z512_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  z512_warnings(${name})
endfunction()
