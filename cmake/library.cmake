# z512_add_library(NAME TYPE [SOURCES src...] [FACE folder] [PUBLIC_LIBS lib...] [PRIVATE_LIBS lib...])
# A library with a public face and private insides. The face is FACE (default: include/ beside the calling
# CMakeLists.txt), included as "z512/<library>/x.h" by whatever links NAME. The folder of the calling
# CMakeLists.txt is private: its headers are the library's own, so a program that includes one does not build.
# NAME_internals sees that folder as well; only the library's own tests, fuzzers and benchmarks link it.
# A program's own libraries, whose headers sit beside their sources, name that folder as their FACE.
# TYPE is STATIC, OBJECT or INTERFACE; an INTERFACE library (headers only, or what a platform lacks) has no
# sources and no insides: it shows its face and passes on its PUBLIC_LIBS.
function(z512_add_library name type)
  cmake_parse_arguments(ARG "" "FACE" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_FACE)
    set(ARG_FACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  if(type STREQUAL "INTERFACE")
    if(ARG_SOURCES OR ARG_PRIVATE_LIBS)
      message(FATAL_ERROR "z512_add_library: the INTERFACE library ${name} has neither sources nor private libraries")
    endif()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ARG_FACE})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS})
    return()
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

# z512_add_face_test(LIBRARY PUBLIC_HEADER PRIVATE_HEADER): a native test that code linking LIBRARY, as a program
# does, reaches PUBLIC_HEADER of its face and not PRIVATE_HEADER of its private folder. It builds a file that
# includes both, and passes only when the compiler stops at the private header, not found.
function(z512_add_face_test library public_header private_header)
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  get_target_property(private_folder ${library} SOURCE_DIR)
  if(NOT EXISTS ${private_folder}/${private_header})
    message(FATAL_ERROR "z512_add_face_test: ${library} has no private header ${private_header}")
  endif()
  set(name ${library}_face)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${public_header}\"\n#include \"${private_header}\"\n")
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${name} PRIVATE ${library})
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${name})
  # gcc: "NAME: No such file or directory"; clang: "'NAME' file not found".
  string(REPLACE "." "\\." pattern ${private_header})
  set_tests_properties(${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "${pattern}: No such file or directory;'${pattern}' file not found"
    RESOURCE_LOCK z512_build_tree TIMEOUT 120)
endfunction()
