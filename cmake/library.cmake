# z512_add_library(NAME TYPE SOURCES src... [FACE folder] [PUBLIC_LIBS lib...] [PRIVATE_LIBS lib...])
# A library with a public face and private insides. The face is FACE (default: include/ beside the calling
# CMakeLists.txt), included as "z512/<library>/x.h" by whatever links NAME. The folder of the calling
# CMakeLists.txt is private: its headers are the library's own, so a program that includes one does not build.
# NAME_internals sees that folder as well; only the library's own tests, fuzzers and benchmarks link it.
function(z512_add_library name type)
  cmake_parse_arguments(ARG "" "FACE" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_FACE)
    set(ARG_FACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  add_library(${name} ${type} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ARG_FACE} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  z512_warnings(${name})

  # The private headers include what the library links privately, so its insides come with those libraries.
  add_library(${name}_internals INTERFACE)
  target_include_directories(${name}_internals INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_internals INTERFACE ${name} ${ARG_PRIVATE_LIBS})
endfunction()
